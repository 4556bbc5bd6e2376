/*
 * Answers the cameras libgphoto2 autodetects as model and port pairs, holding the one process-wide
 * mutex gphotoLock returns so detection never overlaps another caller's driver loading.
 */
#include "platform/cameras/GPhotoDetect.h"

#include <gphoto2/gphoto2-camera.h>
#include <gphoto2/gphoto2-context.h>
#include <gphoto2/gphoto2-list.h>

namespace kelvara {

std::mutex& gphotoLock()
{
    static std::mutex lock;
    return lock;
}

QList<DetectedCamera> detectCameras()
{
    const std::lock_guard<std::mutex> lock(gphotoLock());
    QList<DetectedCamera> found;
    GPContext* context = gp_context_new();
    CameraList* list = nullptr;
    if (context && gp_list_new(&list) == GP_OK) {
        // A negative count, libgphoto2's error code, runs the loop zero times and answers an empty
        // list.
        const int count = gp_camera_autodetect(list, context);
        for (int i = 0; i < count; ++i) {
            const char* model = nullptr;
            const char* port = nullptr;
            // An entry whose name or port cannot be read is skipped.
            if (gp_list_get_name(list, i, &model) == GP_OK && gp_list_get_value(list, i, &port) == GP_OK && model
                && port)
                found.append({QByteArray(model), QByteArray(port)});
        }
        gp_list_free(list);
    }
    if (context)
        gp_context_unref(context);
    return found;
}

} // namespace kelvara
