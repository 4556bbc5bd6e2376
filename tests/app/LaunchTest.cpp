#include "tests/support/TempHome.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <string>

using kelvara::test::TempHomeTest;

namespace {

// Generous bounds for a slow machine; a working launch needs a fraction of them.
constexpr int kPatienceMs = 30000;

// A session bus of the test's own, so no other program's name is in the way.
class PrivateBus {
public:
    PrivateBus()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            return;
        process_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                QStringLiteral("--print-address=1")});
        if (!process_.waitForStarted(kPatienceMs))
            return;
        while (!process_.canReadLine() && process_.waitForReadyRead(kPatienceMs)) {
        }
        address_ = QString::fromUtf8(process_.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        process_.kill();
        process_.waitForFinished();
    }
    QString address() const { return address_; }

private:
    QProcess process_;
    QString address_;
};

// One run of the launch helper: a Kelvara whose dialogs print themselves and wait for stdin.
class Launch {
public:
    Launch(const QString& bus, const QString& folder, const QStringList& arguments,
           const QString& platform = QStringLiteral("offscreen"),
           const QString& program = QStringLiteral(KELVARA_LAUNCH_HELPER), const QStringList& settings = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString& setting : settings)
            environment.insert(setting, QStringLiteral("1"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(folder);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(program, arguments);
    }
    ~Launch()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

    // The next line the program prints, or "<none>" when it ends first.
    std::string nextLine()
    {
        while (!process.canReadLine()) {
            if (!process.waitForReadyRead(kPatienceMs))
                return "<none>";
        }
        return process.readLine().trimmed().toStdString();
    }
    // Answers the dialog that is up.
    void answer() { process.write("\n"); }

    QProcess process;
};

void writeJpeg(const QString& path)
{
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(path, "JPEG"));
}

void writeText(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture\n");
}

// Whether a program owns Kelvara's name on the bus at `address` within the patience.
bool nameTaken(const QString& address)
{
    const QString connection = QStringLiteral("launch-test");
    bool taken = false;
    {
        const QDBusConnection bus = QDBusConnection::connectToBus(address, connection);
        const QDeadlineTimer patience(kPatienceMs);
        while (bus.isConnected() && !patience.hasExpired()) {
            const auto owned = bus.interface()->isServiceRegistered(QStringLiteral("org.kelvara.Kelvara"));
            if ((taken = owned.isValid() && owned.value()))
                break;
            QThread::msleep(20);
        }
    }
    QDBusConnection::disconnectFromBus(connection);
    return taken;
}

// Whether the program that owns Kelvara's name answers a call from its event loop within the
// patience: started, it takes the name before it has built its windows.
bool programAnswers(const QString& address)
{
    const QString connection = QStringLiteral("launch-test-call");
    bool answered = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address, connection);
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.kelvara.Kelvara"), QStringLiteral("/org/kelvara/Kelvara"),
            QStringLiteral("org.freedesktop.Application"), QStringLiteral("Activate"));
        call << QVariantMap();
        answered = bus.call(call, QDBus::Block, kPatienceMs).type() == QDBusMessage::ReplyMessage;
    }
    QDBusConnection::disconnectFromBus(connection);
    return answered;
}

// Takes Kelvara's name and every call made to it, and answers none.
class SilentOwner : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return QString(); }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        if (message.member() == QLatin1String("Open"))
            called = true;
        return true;
    }
    std::atomic<bool> called{false};
};

} // namespace

class LaunchTest : public TempHomeTest {};

TEST_F(LaunchTest, SecondLaunchEndsAtOnceWhileTheFirstWaitsInADialog)
{
    PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "no dbus-daemon";
    // The two launches run in different folders and name their files relatively.
    const QString firstFolder = home.file(QStringLiteral("first"));
    const QString secondFolder = home.file(QStringLiteral("second"));
    ASSERT_TRUE(QDir().mkpath(firstFolder));
    ASSERT_TRUE(QDir().mkpath(secondFolder));
    writeText(secondFolder + QStringLiteral("/notes.txt"));
    writeText(secondFolder + QStringLiteral("/more notes.txt"));
    const std::string failed = "message: Filesystem error.";

    Launch first(bus.address(), firstFolder, {});
    ASSERT_EQ(first.nextLine(), "ready");

    // A text file leads to an error dialog in the first program, which stays up.
    Launch second(bus.address(), secondFolder, {QStringLiteral("notes.txt")});
    ASSERT_TRUE(second.process.waitForFinished(kPatienceMs));
    EXPECT_EQ(second.process.exitCode(), 0);
    EXPECT_EQ(first.nextLine(), failed);

    // While that dialog is up, another launch is answered too, and starts no program of its own.
    // It hands over before it opens any display: one it could not open would end it.
    Launch third(bus.address(), secondFolder, {QStringLiteral("file:more notes.txt")},
                 QStringLiteral("no-such-platform"));
    ASSERT_TRUE(third.process.waitForFinished(kPatienceMs));
    EXPECT_EQ(third.process.exitCode(), 0);
    EXPECT_TRUE(third.process.readAllStandardOutput().isEmpty()) << "a second program started";
    EXPECT_EQ(first.process.state(), QProcess::Running);

    // Its document waited in the queue and, named absolutely, is found after the first dialog.
    first.answer();
    EXPECT_EQ(first.nextLine(), failed);
    first.answer();
}

TEST_F(LaunchTest, TheToolkitsOwnOptionsAreNoDocuments)
{
    PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "no dbus-daemon";
    // A file named like an option's value sits beside the document: only the document goes.
    const QString folder = home.file(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkpath(folder));
    writeText(folder + QStringLiteral("/notes.txt"));
    {
        QFile damaged(folder + QStringLiteral("/offscreen"));
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write(QByteArray::fromHex("ffd8ffe000104a464946"));
    }

    Launch first(bus.address(), folder, {});
    ASSERT_EQ(first.nextLine(), "ready");
    Launch second(bus.address(), folder,
                  {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("notes.txt")});
    ASSERT_TRUE(second.process.waitForFinished(kPatienceMs));
    EXPECT_EQ(second.process.exitCode(), 0);
    EXPECT_EQ(first.nextLine(), "message: Filesystem error.");
    first.answer();
}

// Ctrl+W typed into the viewer of a handed-over picture went down and never came up (the
// tool that typed it ended as the window it was typing into closed): the window system
// repeats the key into each window that takes the keyboard after. Every picture handed over
// later still opens in a viewer that stays, and every launch ends with success.
TEST_F(LaunchTest, AKeyHeldDownSinceAnEarlierViewerClosesNoViewerHandedOverLater)
{
    PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "no dbus-daemon";
    const QString folder = home.file(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const char* name : {"h1.jpg", "h2.jpg", "h3.jpg", "h4.jpg"})
        writeJpeg(folder + u'/' + QLatin1String(name));

    Launch program(bus.address(), folder, {folder}, QStringLiteral("offscreen"),
                   QStringLiteral(KELVARA_LAUNCH_HELPER), {QStringLiteral("KELVARA_HELPER_HOLDS_CTRL_W")});
    ASSERT_EQ(program.nextLine(), "ready");
    Launch first(bus.address(), folder, {QStringLiteral("h1.jpg")});
    ASSERT_TRUE(first.process.waitForFinished(kPatienceMs));
    EXPECT_EQ(first.process.exitCode(), 0);
    ASSERT_EQ(program.nextLine(), "pressed: h1.jpg");

    for (const char* name : {"h2.jpg", "h3.jpg", "h4.jpg"}) {
        SCOPED_TRACE(name);
        Launch later(bus.address(), folder, {QString::fromLatin1(name)});
        ASSERT_TRUE(later.process.waitForFinished(kPatienceMs));
        EXPECT_EQ(later.process.exitCode(), 0);
        EXPECT_EQ(program.nextLine(), std::string("kept: ") + name);
    }
    EXPECT_EQ(program.process.state(), QProcess::Running);
}

// What the dynamic loader would bring in for the launch a user starts (it lists the libraries
// and runs nothing): a hand-over loads libdbus, nothing of Qt or of the program.
TEST_F(LaunchTest, TheLaunchAUserStartsLoadsNothingOfTheProgramBeforeItHandsOver)
{
    QProcess loader;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_TRACE_LOADED_OBJECTS"), QStringLiteral("1"));
    loader.setProcessEnvironment(environment);
    loader.start(QStringLiteral(KELVARA_LAUNCHER));
    ASSERT_TRUE(loader.waitForFinished(kPatienceMs));
    const QString loaded = QString::fromLocal8Bit(loader.readAllStandardOutput());
    ASSERT_TRUE(loaded.contains(QLatin1String("libdbus-1"))) << loaded.toStdString();
    const char* programs[] = {"libQt6",   "libicu",     "libglib",  "libMagick", "libraw",
                              "libexiv2", "libgphoto2", "liblcms2", "libtiff",   "libjpeg",
                              "libpng",   "libboost_context"};
    for (const char* library : programs)
        EXPECT_FALSE(loaded.contains(QLatin1String(library))) << library;
}

TEST_F(LaunchTest, TheLaunchAUserStartsBecomesTheProgramOrHandsOver)
{
    PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "no dbus-daemon";
    const QString folder = home.file(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkpath(folder));
    writeText(folder + QStringLiteral("/notes.txt"));

    // No Kelvara runs: the launch goes on as the program, which takes the session's name.
    Launch first(bus.address(), folder, {}, QStringLiteral("offscreen"), QStringLiteral(KELVARA_LAUNCHER));
    ASSERT_TRUE(first.process.waitForStarted(kPatienceMs));
    ASSERT_TRUE(nameTaken(bus.address()));
    EXPECT_EQ(first.process.state(), QProcess::Running);

    // Now a launch hands its document over without opening any display: one it could not
    // open would end it with a failure. The program takes the name before it can answer;
    // however long it takes to start, the launch is only made once it answers.
    ASSERT_TRUE(programAnswers(bus.address()));
    Launch second(bus.address(), folder, {QStringLiteral("notes.txt")}, QStringLiteral("no-such-platform"),
                  QStringLiteral(KELVARA_LAUNCHER));
    ASSERT_TRUE(second.process.waitForFinished(kPatienceMs));
    EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process.exitCode(), 0);
    EXPECT_EQ(first.process.state(), QProcess::Running);
}

// A running program that never answers (here one whose connection ends while the call is under
// way) leaves the launch to end with a sentence saying so, not without a word.
TEST_F(LaunchTest, ALaunchThatGetsNoAnswerSaysSo)
{
    PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "no dbus-daemon";
    const QString folder = home.file(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkpath(folder));
    writeText(folder + QStringLiteral("/notes.txt"));
    const QString connection = QStringLiteral("silent-owner");
    SilentOwner owner;
    {
        QDBusConnection ownerBus = QDBusConnection::connectToBus(bus.address(), connection);
        ASSERT_TRUE(ownerBus.registerService(QStringLiteral("org.kelvara.Kelvara")));
        ASSERT_TRUE(ownerBus.registerVirtualObject(QStringLiteral("/org/kelvara/Kelvara"), &owner));
    }
    Launch launch(bus.address(), folder, {QStringLiteral("notes.txt")}, QStringLiteral("no-such-platform"),
                  QStringLiteral(KELVARA_LAUNCHER));
    const QDeadlineTimer patience(kPatienceMs);
    while (!owner.called && !patience.hasExpired()) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    ASSERT_TRUE(owner.called);
    QDBusConnection::disconnectFromBus(connection);
    ASSERT_TRUE(launch.process.waitForFinished(kPatienceMs));
    EXPECT_EQ(launch.process.exitCode(), 1);
    const QString said = QString::fromLocal8Bit(launch.process.readAllStandardError());
    EXPECT_TRUE(said.contains(QLatin1String("gave no answer"))) << said.toStdString();
    EXPECT_TRUE(launch.process.readAllStandardOutput().isEmpty()) << "a second program started";
}
