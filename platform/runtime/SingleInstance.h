#pragma once

#include "platform/runtime/HandOverCall.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace kelvara {

// commandLineDocuments (HandOverCall.h) for the program's own command line, once the
// toolkit has taken its options away.
QStringList documentPaths(const QStringList& arguments, const QString& workingFolder);

// The same for URIs received from another instance; a relative one is refused, since the
// folder it was meant in is unknown here.
QStringList localPathsFromUris(const QStringList& uris);

// One running program per session: the first launch owns a well-known name on the session
// bus with an org.freedesktop.Application object; a later launch hands its documents to it
// (handOverTo in HandOverCall.h) and leaves.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        Alone,   // no session bus: run without forwarding
        First,   // this process owns the name; documents from later launches arrive here
        Another, // another process owns the name: forward() to it
    };

    static QString defaultService() { return QString::fromLatin1(kServiceName); }
    static QString objectPath(const QString& service);

    explicit SingleInstance(const QString& service = defaultService(),
                            QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~SingleInstance() override;

    Role claim();

signals:
    // Both are emitted from the event loop after the later launch had its answer.
    // Documents handed over by a later launch, as absolute local paths.
    void documentsReceived(const QStringList& paths);
    // A later launch without documents: bring the program to the front.
    void activateRequested();

private:
    QString service_;
    QDBusConnection bus_;
    bool owner_ = false;
};

} // namespace kelvara
