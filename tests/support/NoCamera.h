#pragma once

#include "platform/cameras/CameraDetector.h"
#include "platform/runtime/DecodePool.h"

#include <QThreadPool>

namespace kelvara::test {

// Stands in for the camera check for its lifetime, always answering "no camera", so a browser
// made in a test never looks for real hardware. It goes only once the detection and the
// thumbnails started meanwhile have finished.
class NoCamera : public CameraDetector {
public:
    NoCamera() { setCameraDetector(this); }
    ~NoCamera() override
    {
        QThreadPool::globalInstance()->waitForDone();
        DecodePool::shared().waitForDone();
        setCameraDetector(nullptr);
    }
    bool cameraConnected() override { return false; }
};

} // namespace kelvara::test
