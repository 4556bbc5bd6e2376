#pragma once

#include "platform/cameras/CameraAccess.h"
#include "platform/pictures/MetadataItems.h"

#include <QImage>
#include <QString>

namespace kelvara {

// The download options of a camera import, as numbers that add up.
namespace DownloadOption {
constexpr int DeleteFromCamera = 1;
constexpr int Thumbnail = 2;       // the custom-icon thumbnail
constexpr int MetadataComment = 4; // the picture's camera data as the file's comment
constexpr int PictureDate = 8;     // the file's modification time is the picture's date
constexpr int EmbedProfile = 32;   // a JPEG without a profile gets the one its EXIF names
} // namespace DownloadOption

// Whether a camera file is a picture: an image type, camera raw included. A file whose type
// the camera does not know is judged by its name.
bool isCameraPicture(const CameraItem& item);

// The local file name for a camera's file name, which is outside input: one name (no "/" or
// NUL), never "." or "..", invalid UTF-8 replaced, short enough for any file system.
QString localFileName(const QByteArray& cameraName);

// The text the file's comment gets: the camera and date items of the picture's metadata, one
// "Label: value" line each; empty when it has none.
QString metadataComment(const MetadataItems& items);

struct CameraFileRef {
    int camera = 0;
    QByteArray folder;
    CameraItem item;
};

struct DownloadResult {
    enum Outcome {
        Written,      // the file is complete in the destination
        CameraFailed, // the camera gave no file, or not all of it; nothing was written
        WriteFailed,  // the file could not be written; the picture stays on the camera
    };
    Outcome outcome = CameraFailed;
    QString path;  // the new file
    QImage thumb;  // its 128 x 128 icon; null when the picture could not be read
    bool deletedFromCamera = false;
};

// Downloads one picture into `folder` under a free name, never replacing a file, and applies
// the options. The picture is deleted from the camera only once its file is written whole.
// Runs on the camera worker.
DownloadResult downloadPicture(CameraAccess& cameras, const CameraFileRef& file, const QString& folder,
                               int options);

} // namespace kelvara
