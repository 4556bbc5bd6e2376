#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace kelvara {

// Local paths of the documents named on a command line: plain paths and file: URIs of this
// machine, made absolute against `workingFolder` (a relative "file:a.jpg" included), cleaned,
// links left as they are. Other URIs are refused, each with one line on stderr.
QStringList documentPaths(const QStringList& arguments, const QString& workingFolder);

// The same for URIs received from another instance; a relative one is refused, since the
// folder it was meant in is unknown here.
QStringList localPathsFromUris(const QStringList& uris);

// One running program per session: the first launch owns a well-known name on the session
// bus with an org.freedesktop.Application object; a later launch hands its documents to it
// and leaves.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        Alone,   // no session bus: run without forwarding
        First,   // this process owns the name; documents from later launches arrive here
        Another, // another process owns the name: forward() to it
    };

    static QString defaultService() { return QStringLiteral("org.kelvara.Kelvara"); }
    static QString objectPath(const QString& service);

    explicit SingleInstance(const QString& service = defaultService(),
                            QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~SingleInstance() override;

    Role claim();
    // Hands local paths to the process that owns the name; answers whether it took them
    // within a second.
    bool forward(const QStringList& paths);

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
