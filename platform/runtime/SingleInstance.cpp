#include "platform/runtime/SingleInstance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QUrl>

#include <cstdio>

namespace kelvara {

namespace {

void refuse(const QString& item)
{
    std::fprintf(stderr, "kelvara: only local files can be opened: %s\n", qPrintable(item));
}

// A file URL names a file of this machine only without a host (or with "localhost").
bool isLocalFileUrl(const QUrl& url)
{
    return url.isLocalFile() && (url.host().isEmpty() || url.host() == QLatin1String("localhost"));
}

QString localPath(const QUrl& url)
{
    QUrl local = url;
    local.setHost(QString());
    return QDir::cleanPath(local.toLocalFile());
}

// The running program cannot know the folder a relative name was meant in.
bool refuseRelative(const QString& path, const QString& uri)
{
    if (QDir::isAbsolutePath(path))
        return false;
    std::fprintf(stderr, "kelvara: not an absolute file URI: %s\n", qPrintable(uri));
    return true;
}

// The object that answers org.freedesktop.Application calls for the owning process.
class ApplicationAdaptor : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    explicit ApplicationAdaptor(SingleInstance* owner) : QObject(owner), owner_(owner) {}

public slots:
    // Both answer at once: what the documents lead to (a dialog, a long decode) runs later
    // from the event loop, so the launch that called never waits for it.
    void Activate(const QVariantMap&)
    {
        QMetaObject::invokeMethod(owner_, &SingleInstance::activateRequested, Qt::QueuedConnection);
    }
    void Open(const QStringList& uris, const QVariantMap&)
    {
        const QStringList paths = localPathsFromUris(uris);
        // Documents bring their own windows to the front; only a launch without any raises
        // the program as it is.
        if (paths.isEmpty()) {
            Activate({});
            return;
        }
        QMetaObject::invokeMethod(
            owner_, [owner = owner_, paths] { emit owner->documentsReceived(paths); }, Qt::QueuedConnection);
    }
    void ActivateAction(const QString&, const QVariantList&, const QVariantMap&) {}

private:
    SingleInstance* owner_;
};

} // namespace

QStringList documentPaths(const QStringList& arguments, const QString& workingFolder)
{
    std::vector<std::string> given;
    for (const QString& argument : arguments)
        given.push_back(QFile::encodeName(argument).toStdString());
    QStringList paths;
    for (const std::string& path : commandLineDocuments(given, QFile::encodeName(workingFolder).toStdString()))
        paths << QFile::decodeName(QByteArray::fromStdString(path));
    return paths;
}

QStringList localPathsFromUris(const QStringList& uris)
{
    QStringList paths;
    for (const QString& uri : uris) {
        const QUrl url(uri);
        if (!isLocalFileUrl(url)) {
            refuse(uri);
            continue;
        }
        const QString path = localPath(url);
        if (!refuseRelative(path, uri))
            paths << path;
    }
    return paths;
}

QString SingleInstance::objectPath(const QString& service)
{
    return QString::fromStdString(serviceObjectPath(service.toStdString()));
}

SingleInstance::SingleInstance(const QString& service, QDBusConnection bus, QObject* parent)
    : QObject(parent), service_(service), bus_(bus)
{
}

SingleInstance::~SingleInstance()
{
    if (owner_) {
        bus_.unregisterObject(objectPath(service_));
        bus_.unregisterService(service_);
    }
}

SingleInstance::Role SingleInstance::claim()
{
    if (!bus_.isConnected() || !bus_.interface())
        return Role::Alone;
    auto* adaptor = new ApplicationAdaptor(this);
    if (!bus_.registerObject(objectPath(service_), adaptor, QDBusConnection::ExportAllSlots)) {
        delete adaptor;
        return Role::Alone;
    }
    const auto reply = bus_.interface()->registerService(service_, QDBusConnectionInterface::DontQueueService,
                                                         QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        owner_ = true;
        return Role::First;
    }
    bus_.unregisterObject(objectPath(service_));
    delete adaptor;
    const auto owned = bus_.interface()->isServiceRegistered(service_);
    return owned.isValid() && owned.value() ? Role::Another : Role::Alone;
}

} // namespace kelvara

#include "SingleInstance.moc"
