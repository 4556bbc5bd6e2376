#include "app/HandOver.h"

#include "platform/runtime/SingleInstance.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>

#include <cstdio>

namespace kelvara {

int notAnswered()
{
    // A second program would show its own windows and write the same settings file. The
    // request stays queued on the bus, so a busy program still takes it once it is free.
    std::fputs("kelvara: the running Kelvara did not answer in time; it takes the documents once it is free\n",
               stderr);
    return 1;
}

std::optional<int> handOver(int argc, char** argv)
{
    // Options ("-platform xcb", "-style fusion") are the toolkit's, and only the application
    // object knows which of them take a value; such a launch hands over later, after it has
    // taken its options away.
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-')
            return std::nullopt;
    }
    QCoreApplication core(argc, argv);
    const QString name = QStringLiteral("kelvara-hand-over");
    std::optional<int> status;
    {
        // A connection of its own, closed before the program's session connection is made.
        const QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        const auto running = bus.isConnected() && bus.interface()
            ? bus.interface()->isServiceRegistered(SingleInstance::defaultService())
            : QDBusReply<bool>();
        if (running.isValid() && running.value()) {
            SingleInstance single(SingleInstance::defaultService(), bus);
            const QStringList documents = documentPaths(core.arguments().mid(1), QDir::currentPath());
            status = single.forward(documents) ? 0 : notAnswered();
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return status;
}

} // namespace kelvara
