/*
 * Implements CameraAccess over libgphoto2. GPhotoCameras opens each given model and port with one
 * shared context and keeps the opened cameras in a vector, whose positions are the camera numbers
 * callers pass. list, download and remove look a camera up by that number, and return none or
 * false when the number is out of range or a libgphoto2 call fails. The free functions build a
 * GPhotoCameras from the detected cameras or from a single model and port, and openCameras prefers
 * an installed opener.
 */
#include "platform/cameras/CameraAccess.h"

#include "platform/cameras/GPhotoDetect.h"

#include <QFile>

#include <gphoto2/gphoto2-abilities-list.h>
#include <gphoto2/gphoto2-camera.h>
#include <gphoto2/gphoto2-context.h>
#include <gphoto2/gphoto2-file.h>
#include <gphoto2/gphoto2-list.h>
#include <gphoto2/gphoto2-port-info-list.h>
#include <gphoto2/gphoto2-port-result.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace kelvara {

namespace {

// Frees a libgphoto2 object however the function that made it is left.
template <typename T, int (*Free)(T*)>
struct GpHandle {
    // p stays null when the creating call fails, which is why the destructor frees only a non-null
    // pointer.
    T* p = nullptr;
    GpHandle() = default;
    // Copying is deleted so each object is freed by exactly one handle.
    GpHandle(const GpHandle&) = delete;
    GpHandle& operator=(const GpHandle&) = delete;
    ~GpHandle()
    {
        if (p)
            Free(p);
    }
};
using ListHandle = GpHandle<CameraList, gp_list_free>;
using FileHandle = GpHandle<CameraFile, gp_file_unref>;

QList<QByteArray> listNames(CameraList* list)
{
    QList<QByteArray> names;
    // An entry whose name cannot be read, or is null, is skipped rather than failing the whole
    // list.
    for (int i = 0; i < gp_list_count(list); ++i) {
        const char* name = nullptr;
        if (gp_list_get_name(list, i, &name) == GP_OK && name)
            names.append(QByteArray(name));
    }
    return names;
}

class GPhotoCameras : public CameraAccess {
public:
    // gp_context_new can give null; open then returns at once and no camera is ever opened.
    GPhotoCameras() : context_(gp_context_new()) {}

    ~GPhotoCameras() override
    {
        // Each camera is exited before its reference is dropped, under the same lock open takes.
        const std::lock_guard<std::mutex> lock(gphotoLock());
        for (Camera* camera : cameras_) {
            gp_camera_exit(camera, context_);
            gp_camera_unref(camera);
        }
        if (context_)
            gp_context_unref(context_);
    }

    // Opens every (model, port) pair; the ones that fail to open are left out.
    void open(const QList<std::pair<QByteArray, QByteArray>>& found)
    {
        if (!context_)
            return;
        const std::lock_guard<std::mutex> lock(gphotoLock());
        GpHandle<CameraAbilitiesList, gp_abilities_list_free> abilities;
        GpHandle<GPPortInfoList, gp_port_info_list_free> ports;
        // If either list cannot be made or loaded, no camera is opened and cameras_ is left as it
        // was.
        if (gp_abilities_list_new(&abilities.p) != GP_OK || gp_abilities_list_load(abilities.p, context_) < GP_OK
            || gp_port_info_list_new(&ports.p) != GP_OK || gp_port_info_list_load(ports.p) < GP_OK)
            return;
        // Pairs that fail to open are skipped, so camera numbers count only the opened cameras:
        // when the second of three pairs fails, the third becomes camera 1.
        for (const auto& [model, port] : found) {
            if (Camera* camera = openOne(abilities.p, ports.p, model, port))
                cameras_.push_back(camera);
        }
    }

    int cameraCount() override { return int(cameras_.size()); }

    std::optional<QList<CameraItem>> list(int camera, const QByteArray& folder) override
    {
        Camera* c = at(camera);
        ListHandle files;
        ListHandle folders;
        // The handles free both lists on every return path, including these early ones.
        if (!c || gp_list_new(&files.p) != GP_OK || gp_list_new(&folders.p) != GP_OK)
            return std::nullopt;
        if (gp_camera_folder_list_files(c, folder.constData(), files.p, context_) < GP_OK
            || gp_camera_folder_list_folders(c, folder.constData(), folders.p, context_) < GP_OK)
            return std::nullopt;
        QList<CameraItem> items;
        // Folders carry no file info: empty type, size -1 and mtime 0.
        for (const QByteArray& name : listNames(folders.p))
            items.append(CameraItem{name, true, QString(), -1, 0});
        for (const QByteArray& name : listNames(files.p))
            items.append(fileItem(c, folder, name));
        // The camera's own order is not stable across cameras; by name, as folders are listed.
        std::sort(items.begin(), items.end(), [](const CameraItem& a, const CameraItem& b) {
            const int folded = QString::fromUtf8(a.name).compare(QString::fromUtf8(b.name), Qt::CaseInsensitive);
            return folded != 0 ? folded < 0 : a.name < b.name;
        });
        return items;
    }

    std::optional<QByteArray> download(int camera, const QByteArray& folder, const QByteArray& name) override
    {
        Camera* c = at(camera);
        FileHandle file;
        if (!c || gp_file_new(&file.p) != GP_OK)
            return std::nullopt;
        if (gp_camera_file_get(c, folder.constData(), name.constData(), GP_FILE_TYPE_NORMAL, file.p, context_) < GP_OK)
            return std::nullopt;
        const char* data = nullptr;
        unsigned long size = 0;
        // Null data with a nonzero size is refused; null data with size 0 becomes an empty array.
        if (gp_file_get_data_and_size(file.p, &data, &size) < GP_OK || (!data && size > 0))
            return std::nullopt;
        // The bytes are copied here, before the handle drops the file that owns them.
        return QByteArray(data, qsizetype(size));
    }

    bool remove(int camera, const QByteArray& folder, const QByteArray& name) override
    {
        Camera* c = at(camera);
        return c && gp_camera_file_delete(c, folder.constData(), name.constData(), context_) >= GP_OK;
    }

private:
    Camera* at(int camera) const
    {
        // An out-of-range number gives null, which every caller turns into none or false.
        return camera >= 0 && camera < int(cameras_.size()) ? cameras_[size_t(camera)] : nullptr;
    }

    Camera* openOne(CameraAbilitiesList* abilitiesList, GPPortInfoList* ports, const QByteArray& model,
                    const QByteArray& port)
    {
        // An unknown model or port gives a negative index, and the call returns before any camera
        // is made.
        const int modelIndex = gp_abilities_list_lookup_model(abilitiesList, model.constData());
        const int portIndex = gp_port_info_list_lookup_path(ports, port.constData());
        CameraAbilities abilities;
        GPPortInfo portInfo;
        if (modelIndex < GP_OK || portIndex < GP_OK
            || gp_abilities_list_get_abilities(abilitiesList, modelIndex, &abilities) < GP_OK
            || gp_port_info_list_get_info(ports, portIndex, &portInfo) < GP_OK)
            return nullptr;
        Camera* camera = nullptr;
        if (gp_camera_new(&camera) < GP_OK)
            return nullptr;
        if (gp_camera_set_abilities(camera, abilities) < GP_OK || gp_camera_set_port_info(camera, portInfo) < GP_OK
            || gp_camera_init(camera, context_) < GP_OK) {
            // A camera that was made but failed set-up or init is released here, because it never
            // reaches cameras_.
            gp_camera_unref(camera);
            return nullptr;
        }
        return camera;
    }

    CameraItem fileItem(Camera* camera, const QByteArray& folder, const QByteArray& name)
    {
        // These defaults stand when the info query fails; each field below is copied only when its
        // bit in fields is set.
        CameraItem item{name, false, QString(), -1, 0};
        CameraFileInfo info;
        if (gp_camera_file_get_info(camera, folder.constData(), name.constData(), &info, context_) < GP_OK)
            return item;
        if (info.file.fields & GP_FILE_INFO_TYPE)
            item.mimeType = QString::fromLatin1(info.file.type);
        if (info.file.fields & GP_FILE_INFO_SIZE)
            item.size = qint64(info.file.size);
        if (info.file.fields & GP_FILE_INFO_MTIME)
            item.mtime = qint64(info.file.mtime);
        return item;
    }

    GPContext* context_;
    std::vector<Camera*> cameras_;
};

// Installed by a test on the GUI thread, read by the camera worker.
std::mutex g_openerLock;
CameraOpener g_opener;

} // namespace

QByteArray cameraChildPath(const QByteArray& folder, const QByteArray& name)
{
    // "/" and "DCIM" give "/DCIM"; "/DCIM" and "A" give "/DCIM/A".
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

std::unique_ptr<CameraAccess> openConnectedCameras()
{
    QList<std::pair<QByteArray, QByteArray>> found;
    for (const DetectedCamera& camera : detectCameras())
        found.append({camera.model, camera.port});
    auto cameras = std::make_unique<GPhotoCameras>();
    cameras->open(found);
    return cameras;
}

std::unique_ptr<CameraAccess> openCameraAt(const QString& model, const QString& port)
{
    auto cameras = std::make_unique<GPhotoCameras>();
    // The port may be a local folder, so it is encoded as a file name; the model is sent as UTF-8.
    cameras->open({{model.toUtf8(), QFile::encodeName(port)}});
    return cameras;
}

void setCameraOpener(CameraOpener opener)
{
    const std::lock_guard<std::mutex> lock(g_openerLock);
    g_opener = std::move(opener);
}

std::unique_ptr<CameraAccess> openCameras()
{
    // The opener is copied under the lock and called outside it, so a slow opener never blocks
    // setCameraOpener.
    CameraOpener opener;
    {
        const std::lock_guard<std::mutex> lock(g_openerLock);
        opener = g_opener;
    }
    return opener ? opener() : openConnectedCameras();
}

} // namespace kelvara
