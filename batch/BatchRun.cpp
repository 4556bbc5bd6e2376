#include "batch/BatchRun.h"

#include "batch/BatchConvert.h"
#include "batch/BatchNaming.h"
#include "platform/export/FileCommit.h"
#include "platform/export/PictureExporter.h"
#include "platform/formats/ExportFormats.h"
#include "platform/runtime/CoThread.h"
#include "platform/runtime/ModalUi.h"
#include "shell/CustomIcons.h"
#include "shell/FileTests.h"
#include "platform/pictures/StoredPixels.h"

#include "common/ItemPipeline.h"
#include "common/PictureScaler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <memory>
#include <optional>

namespace kelvara {

namespace {

// Another program may take a free name between the look and the write: then the next one.
constexpr int kWriteAttempts = 100;
constexpr int kIconSize = 128;

// One item made ready for writing: everything that does not touch the destination.
struct Prepared {
    bool opened = false; // a picture was made of the item: it takes a running number
    QByteArray bytes;    // the file to write; empty when it could not be encoded
    QImage icon;         // the written picture fitted for its thumbnail
    WrittenCheck check;  // what the written file must be read back as
};

// Items that stand for no file: an empty cell, a folder.
bool holdsNoFile(const SourceItem& item)
{
    return item.file.isEmpty() || item.folder || QFileInfo(item.file).isDir();
}

Prepared prepare(const SourceItem& item, const batchSetting& s)
{
    Prepared prepared;
    if (holdsNoFile(item))
        return prepared;
    const auto opened = openPicture(item.file, s);
    if (!opened)
        return prepared;
    prepared.opened = true;
    QImage written;
    prepared.bytes = convertPicture(*opened, s, &written);
    if (!prepared.bytes.isEmpty()) {
        prepared.icon = PictureScaler::RatioScaleInPixels(written, kIconSize);
        if (const auto format = exportFormatAt(s.format))
            prepared.check = readBackCheck(*format, written.size());
    }
    return prepared;
}

const batchSetting& settingOf(const BatchJob& job, const SourceItem& item)
{
    const int mark = item.mark >= 0 && item.mark <= 9 ? item.mark : 0;
    return job.settings[std::size_t(mark)];
}

// Items prepared ahead on the decoding pool, taken in item order. What waits to be written is
// only encoded files; the decodes themselves stay within the pool's pixel budget.
class Preparer {
public:
    Preparer(const BatchJob& job, int workers, DecodePool& pool)
        : job_(std::make_shared<const BatchJob>(job))
    {
        if (workers > 1)
            pipeline_.emplace(int(job.items.size()), [job = job_](int k) {
                const SourceItem& item = job->items[std::size_t(k)];
                return prepare(item, settingOf(*job, item));
            }, workers + 1, pool);
    }

    Prepared take(int index, const std::function<bool()>& stopped)
    {
        if (!pipeline_) {
            const SourceItem& item = job_->items[std::size_t(index)];
            return prepare(item, settingOf(*job_, item));
        }
        const std::function<bool()> never = [] { return false; };
        if (auto prepared = pipeline_->take(index, stopped ? stopped : never))
            return std::move(*prepared);
        // Stop: the picture under way is finished and written, nothing behind it is started.
        pipeline_->finishOnly(index);
        return pipeline_->take(index);
    }

private:
    // Shared with the workers: a run that ends early leaves them to finish on their own copy.
    std::shared_ptr<const BatchJob> job_;
    std::optional<ItemPipeline<Prepared>> pipeline_;
};

} // namespace

StoredPixels lostByRun(const BatchJob& job, const std::atomic<bool>& stop, StoredPixels* byFormat)
{
    // What a file keeps beside its pixels: any setting may lose it, by its format or by a grid
    // it changes; some of it (`uncarried`) by every setting.
    struct Beside {
        bool StoredPixels::*item;
        OwnSegments BesidePixels::*fate;
        bool StoredPixels::*uncarried;
        bool possibleByFormat = false;
        bool lostByFormat = false;
    };
    Beside besides[] = {
        {&StoredPixels::ownSegments, &BesidePixels::ownSegments, &StoredPixels::uncarriedSegments},
        {&StoredPixels::imageResources, &BesidePixels::imageResources, nullptr},
        {&StoredPixels::unreadIptc, &BesidePixels::unreadIptc, nullptr},
        {&StoredPixels::trailer, &BesidePixels::trailer, &StoredPixels::uncarriedTrailer},
        {&StoredPixels::furtherPictures, &BesidePixels::furtherPictures, &StoredPixels::furtherPictures},
    };
    StoredPixels possible;
    for (const SourceItem& item : job.items) {
        const StoredPixels can = losableBy(settingOf(job, item));
        possible = possible | can;
        for (Beside& beside : besides)
            beside.possibleByFormat = beside.possibleByFormat || can.*beside.item;
    }
    StoredPixels looked; // the items beside the pixels, looked for file by file
    StoredPixels uncarried;
    for (const Beside& beside : besides) {
        possible.*beside.item = !job.items.empty();
        looked.*beside.item = true;
        if (beside.uncarried && beside.uncarried != beside.item) {
            possible.*beside.uncarried = false;
            looked.*beside.uncarried = true;
            uncarried.*beside.uncarried = true;
        }
    }
    StoredPixels lost;
    // Once one is lost, a file can add only that its format loses it (said first).
    const auto found = [&](const Beside& beside) {
        return lost.*beside.item && (beside.lostByFormat || !beside.possibleByFormat);
    };
    const auto allFound = [&] {
        return std::all_of(std::begin(besides), std::end(besides), found);
    };
    for (const SourceItem& item : job.items) {
        if (stop || (lost.without(uncarried) == possible && allFound()))
            break;
        if (item.file.isEmpty() || item.folder || QFileInfo(item.file).isDir() || globals::checkIfRaw(item.file))
            continue;
        const batchSetting& setting = settingOf(job, item);
        if (!allFound()) {
            const BesidePixels fates = besidePixelsIn(item.file, setting);
            for (Beside& beside : besides) {
                const OwnSegments fate = fates.*beside.fate;
                lost.*beside.item = lost.*beside.item || fate == OwnSegments::LostByFormat
                    || fate == OwnSegments::LostByChange;
                beside.lostByFormat = beside.lostByFormat || fate == OwnSegments::LostByFormat;
                if (beside.uncarried && fate == OwnSegments::Uncarried)
                    lost.*beside.uncarried = true;
            }
        }
        // Nothing else this file could add to what is found: its pixels are not looked at.
        const StoredPixels wanted = losableBy(setting).without(lost).without(looked);
        if (!wanted.any())
            continue;
        lost = lost | (wanted & storedPixelsOf(item.file, wanted));
    }
    if (byFormat) {
        *byFormat = StoredPixels();
        for (const Beside& beside : besides)
            byFormat->*beside.item = lost.*beside.item && beside.lostByFormat;
    }
    return lost;
}

QList<std::pair<QString, QString>> profilesLostByRun(const BatchJob& job)
{
    QList<std::pair<QString, QString>> lost;
    for (const SourceItem& item : job.items) {
        if (item.file.isEmpty() || item.folder)
            continue;
        const batchSetting& s = settingOf(job, item);
        const QString profile = profileLostBy(s);
        const std::pair<QString, QString> pair{exportFormatMenuText(s.format), profile};
        if (!profile.isEmpty() && !lost.contains(pair))
            lost.append(pair);
    }
    return lost;
}

int batchWorkers()
{
    return std::max(1, QThread::idealThreadCount());
}

QString writeNewFile(const QString& folder, const QString& name, const QByteArray& bytes, const WrittenCheck& check)
{
    const QString wanted = QDir(folder).filePath(name);
    for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
        const QString path = globals::getNewFile(wanted);
        if (commitFile(path, bytes, ExistingFile::Keep, nullptr, check))
            return path;
        if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
            return QString(); // not a taken name: the folder cannot be written
    }
    return QString();
}

QString writePicture(const QString& folder, const QString& name, QByteArray bytes, QImage icon, WrittenCheck check)
{
    // The buffers are given back where they were written: a worker made them in its own heap,
    // and giving them back on the window's thread waited there for workers busy in that heap.
    auto held = std::make_shared<std::pair<QByteArray, QImage>>(std::move(bytes), std::move(icon));
    return awaitOnPool<QString>([folder, name, held, check = std::move(check)] {
        const QString path = writeNewFile(folder, name, held->first, check);
        if (!path.isEmpty())
            globals::putIcon(held->second, path);
        *held = {};
        return path;
    });
}

BatchRunResult runBatch(const BatchJob& job, const BatchRunHooks& hooks, int workers, DecodePool& pool)
{
    BatchRunResult result;
    const int n = int(job.items.size());
    if (hooks.started)
        hooks.started(n);
    Preparer preparer(job, workers, pool);
    int serial = 0;
    for (int i = 1; i <= n; ++i) {
        const SourceItem& item = job.items[std::size_t(i - 1)];
        const batchSetting& s = settingOf(job, item);
        Prepared prepared = preparer.take(i - 1, hooks.stopRequested);
        if (prepared.opened) {
            ++serial;
            const QString name = setName(baseName(item.file), exportFormatExtension(s.format), serial, s, job.date);
            const bool unmade = prepared.bytes.isEmpty();
            const QString path = unmade ? QString()
                                        : writePicture(job.destination, name, std::move(prepared.bytes), std::move(prepared.icon),
                                                       std::move(prepared.check));
            if (unmade)
                ++result.unmade;
            else if (path.isEmpty())
                ++result.failedWrites;
            else
                ++result.written;
            if (hooks.stopRequested && hooks.stopRequested()) {
                modalUi().beep();
                result.stopped = true;
                return result;
            }
        } else if (!holdsNoFile(item)) {
            result.unread << item.file;
        }
        if (hooks.itemDone)
            hooks.itemDone(i, n);
        turn();
    }
    return result;
}

} // namespace kelvara
