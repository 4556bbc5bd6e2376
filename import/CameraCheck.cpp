/*
 * Hands the camera question to the platform's detector, answered at once or later through a
 * callback.
 */
#include "import/CameraCheck.h"

#include "platform/cameras/CameraDetector.h"

namespace kelvara::globals {

bool CheckForCamera()
{
    return cameraDetector().cameraConnected();
}

void CheckForCameraLater(QObject* context, std::function<void(bool)> answer)
{
    askCameraConnected(context, std::move(answer));
}

} // namespace kelvara::globals
