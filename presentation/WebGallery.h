#pragma once

#include "common/SourceGroup.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace kelvara {

// Gives each picture of a gallery run its name: the cleaned name when neither "thumbnails"
// nor "images" holds an item of that name, else the name numbered "NAME(k).jpg". The counter
// goes on while clashes concern the same cleaned name and starts again at another one; it
// counts on until the numbered name is free in both folders, so nothing already there is
// ever replaced.
class GalleryNames {
public:
    GalleryNames(const QString& thumbnails, const QString& images);
    QString take(const QString& cleaned);

private:
    bool taken(const QString& name) const;
    QString thumbnails_;
    QString images_;
    QString lastClash_;
    int counter_ = 0;
};

// What a gallery run works from, fixed when it starts.
struct WebGalleryJob {
    std::vector<SourceItem> items;
    QString destination;
    int thumbSize = 100;
    int imageSize = 640;
};

struct WebGalleryHooks {
    std::function<void(int n)> started;
    std::function<void(int i, int n)> itemDone;
    std::function<bool()> stopRequested; // polled after each item that is a file
};

struct WebGalleryResult {
    QStringList imageArray; // "NAME WIDTH HEIGHT" per picture written
    int failedWrites = 0;   // pictures whose thumbnail or image could not be written
    bool stopped = false;
};

// Writes a thumbnail into "thumbnails" and an image (reduced only when larger than the image
// size) into "images" for each picture of the job, as JPEG, with their custom-icon
// thumbnails. Folder and missing items are passed over; files that are no picture are passed
// over without a message. A stop beeps and ends the run after the current file. Gives the
// event loop a turn after each item. When either folder is a symbolic link, nothing is
// written and every picture counts as failed.
WebGalleryResult runWebGallery(const WebGalleryJob& job, const WebGalleryHooks& hooks);

// The gallery's own folder ("thumbnails" or "images") that is a symbolic link in the
// destination, or empty when there is none. A gallery is never written through one: its
// pictures would land wherever the link leads.
QString galleryFolderLeadingOut(const QString& destination);

// Writes the page into the destination as "index.html": an "index.html" of ours is replaced,
// any other file is left alone and the page goes to "index 1.html", "index 2.html", ...
// The path written, or empty when it could not be written.
QString writeGalleryPage(const QString& destination, const QByteArray& page);

} // namespace kelvara
