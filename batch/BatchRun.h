#pragma once

#include "batch/batchSetting.h"
#include "common/SourceGroup.h"
#include "platform/export/FileCommit.h"
#include "platform/pictures/StoredPixels.h"
#include "platform/runtime/DecodePool.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <functional>
#include <utility>
#include <vector>

namespace kelvara {

// Everything a run works from, fixed when it starts: later changes of the window or of the
// browser do not reach it.
struct BatchJob {
    std::vector<SourceItem> items;
    std::array<batchSetting, 10> settings; // 0 for unmarked pictures, k for mark k
    QString destination;
    QString date; // the date part of names, see runDate()
};

// What the run tells and asks its surroundings.
struct BatchRunHooks {
    std::function<void(int n)> started;          // before the first item
    std::function<void(int i, int n)> itemDone;  // after item i (1 to n), not after a stop
    std::function<bool()> stopRequested;         // polled after each written picture and while waiting
};

// What came of a run.
struct BatchRunResult {
    int written = 0;      // files written
    int failedWrites = 0; // pictures that could not be written
    int unmade = 0;       // pictures whose converted image could not be made (too large at the chosen size)
    QStringList unread;   // files that could not be read as pictures, in item order
    bool stopped = false;
};

// Converts every picture of the job in item order: opened, scaled, flipped then rotated,
// stamped, written under its built name in the destination (never over an existing file) and
// given its thumbnail. Items that are folders or empty are passed over; files that are
// missing or cannot be read as a picture are passed over too, and listed in `unread`. Neither
// takes a running number. A stop beeps after the picture being written. Gives the event loop a
// turn after each item.
//
// With more than one worker, pictures are decoded, converted and encoded a few ahead on the
// decoding pool, within its pixel budget; numbers, names, progress and Stop still happen here,
// one item after another, so the files are those of a run without workers. Each file and its
// thumbnail are written on the pool of awaited work, one at a time in item order, while the
// event loop goes on. A Stop seen while the next picture is under way lets that one be written and
// starts none of the pictures queued behind it.
BatchRunResult runBatch(const BatchJob& job, const BatchRunHooks& hooks, int workers = 1,
                        DecodePool& pool = DecodePool::shared());

// What the job's files would not keep of the transparency, 16-bit samples and inks their
// sources hold, each by its own setting's format. Only sources whose format can lose something are
// looked at: by their header, and by their pixels only where the header says alpha may be
// there. The look ends once everything the formats can lose is found, or at `stop`.
// Camera-raw files are developed into 8-bit colour and count for nothing. What a file keeps
// beside its pixels (a JPEG's own segments and trailer, Photoshop resources and the IPTC only
// they hold; see besidePixelsIn) is lost by a setting whose format cannot hold it (`byFormat`
// then has it too) or whose file is not on the source's pixel grid; segments or a trailer
// that cannot be carried (damaged, or past the bound) by every setting.
StoredPixels lostByRun(const BatchJob& job, const std::atomic<bool>& stop, StoredPixels* byFormat = nullptr);

// The formats of the job's settings (as their menu names them) that cannot carry the
// installed profile chosen for them, with that profile's name: each pair once, in the order
// of the first item it meets. Their files get sRGB colours.
QList<std::pair<QString, QString>> profilesLostByRun(const BatchJob& job);

// The number of workers a run uses on this machine.
int batchWorkers();

// Writes the bytes under `name` in `folder`, or under the first free variant of it, never
// replacing anything; a file `check` finds fault with takes no name. The path written, or
// empty when nothing could be written.
QString writeNewFile(const QString& folder, const QString& name, const QByteArray& bytes,
                     const WrittenCheck& check = {});

// The picture's file under its free name, then its thumbnail: off the window's thread, since a
// file synced to a busy disk can hold it for a good part of a second. One at a time, in item
// order, so each name is looked for after the file before it has taken its own. The bytes and
// the thumbnail are let go of there too. The path written, or empty.
// `check` as writeNewFile takes it.
QString writePicture(const QString& folder, const QString& name, QByteArray bytes, QImage icon,
                     WrittenCheck check = {});

} // namespace kelvara
