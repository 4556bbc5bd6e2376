#pragma once

#include "platform/cameras/CameraDetector.h"
#include "platform/runtime/DecodePool.h"

#include <QThreadPool>

namespace kelvara::test {

// No camera attached, for the browser's start-up check; installed for its lifetime. It goes
// only once the work that the browser's checks and thumbnails left running has ended.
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
