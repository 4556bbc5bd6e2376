#include "browser/BrowserCells.h"

#include "browser/CellPictures.h"
#include "browser/FileMoves.h"
#include "browser/FolderCount.h"
#include "browser/FolderListing.h"
#include "browser/GridMarks.h"
#include "common/ItemPipeline.h"
#include "browser/MarksFile.h"
#include "browser/ThumbnailSource.h"
#include "common/fartThread.h"
#include "platform/runtime/CoThread.h"
#include "platform/runtime/FailureGuard.h"
#include "platform/runtime/ModalUi.h"
#include "shell/ErrorDialogs.h"
#include "shell/FileTests.h"
#include "shell/globals.h"
#include "shell/proggWin.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace kelvara {

namespace {

// What the workers find out about one file of a folder, so that the loop adding the cells
// touches no file.
struct ItemFacts {
    bool picture = false;
    bool raw = false;
    QImage cellPicture; // preloaded: the cell's picture, or none when no thumbnail came
};

// Runs an item's file tests and, with preloading on, makes its cell picture, on a worker thread.
ItemFacts examine(const FolderEntry& item, bool preload, bool rawByName, const QImage& rawIcon)
{
    ItemFacts facts;
    const globals::FileType type = globals::fileType(item.path);
    facts.raw = type.raw;
    const bool rawPicture = rawByName && facts.raw;
    facts.picture = rawPicture || type.picture;
    if (facts.picture && preload) {
        const QImage thumbnail = thumbnailFor({item.path, rawPicture, rawIcon}).picture;
        if (!thumbnail.isNull())
            facts.cellPicture = CellPictures::cellPicture(thumbnail);
    }
    return facts;
}

// Closes the progress sheet however the load ends, an unwound one included.
struct ProgressCloser {
    ProgressJob& progress;
    ~ProgressCloser() { progress.close(); }
};

// How many items the workers examine at a time: a file test takes far less than waking a
// worker, a thumbnail far more.
int pipelineChunk(bool preload)
{
    return preload ? 1 : 32;
}

int pipelineDepth(bool preload)
{
    return std::max(4, DecodePool::shared().threadCount() * 2 * pipelineChunk(preload));
}

QString nameOf(const QString& file)
{
    return file.mid(file.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

BrowserCells::BrowserCells(View& view, QObject* parent) : QObject(parent), view_(view)
{
    fartThread1 = new fartThread(this);
    fartThread1->setBody([this] { fartThread1_Run(); });
    fartThread3 = new fartThread(this);
    fartThread3->setBody([this] { fartThread3_Run(); });
}

BrowserCells::~BrowserCells()
{
    // Unwound while the cells they fill are still here.
    fartThread1->cancel();
    fartThread3->cancel();
    DecodePool::shared().drop(thumbnails_);
}

void BrowserCells::setStatusCounts(int pictures, int folders)
{
    pictureCount_ = pictures;
    folderCount_ = folders;
    view_.countsChanged(pictures, folders);
}

void BrowserCells::openfolder(const QString& folder)
{
    // The last folder wins: a load still running is unwound first, and the marks it had not
    // read yet are left on disk as they were.
    stopLoads();
    SaveMarked(currentFolder_);
    currentFolder_ = folder;
    ClearUp();
    if (folder.isEmpty())
        return;
    if (globals::subdir) {
        fartThread3->stoppas = false;
        fartThread3->antalF = 0;
        fartThread3->current = 0;
        fartThread3->pixx = 0;
        fartThread3->Run();
    } else {
        fartThread1->Run();
    }
}

void BrowserCells::stopLoads()
{
    fartThread1->cancel();
    fartThread3->cancel();
    // Thumbnails still queued for these cells would be made for nothing.
    DecodePool::shared().drop(thumbnails_);
    thumbnails_ = DecodePool::shared().newBatch();
    inFlight_.clear();
    if (producing_ > 0) {
        producing_ = 0;
        view_.producingChanged(false);
    }
}

bool BrowserCells::loading() const
{
    return fartThread1->isRunning() || fartThread3->isRunning();
}

void BrowserCells::ClearUp()
{
    cells_.clear();
    ++generation_;
    marksReadIn_.clear();
    inFlight_.clear();
    view_.cellsCleared();
}

void BrowserCells::addCell(const QString& file, bool folder, bool raw, const QImage& cellPicture, bool preloaded)
{
    const int i = cells_.add();
    ImgItem& cell = pic(i);
    cell.file = file;
    cell.name = nameOf(file);
    cell.folder = folder;
    cell.isRaw = raw;
    if (folder) {
        cell.picture = getFolderIcon();
        cell.showed = true;
    } else {
        cell.picture = cellPicture.isNull() ? CellPictures::placeholder() : cellPicture;
        cell.showed = preloaded;
    }
}

void BrowserCells::addOnePicture(const QString& file, const QImage& picture)
{
    // A load under way lists the folder itself and finds the fresh icon in the cache; a cell
    // added now would stand twice.
    if (loading())
        return;
    const int i = cells_.add();
    ImgItem& cell = pic(i);
    cell.picture = picture;
    cell.showed = true;
    cell.file = file;
    cell.name = QFileInfo(file).fileName();
    setStatusCounts(pictureCount_ + 1, folderCount_);
}

void BrowserCells::setCellPicture(int i, const QImage& cellPicture)
{
    pic(i).picture = cellPicture;
    pic(i).showed = true;
    view_.cellChanged(i);
}

void BrowserCells::setCellName(int i, const QString& name)
{
    pic(i).name = name;
    view_.cellChanged(i);
}

void BrowserCells::removeCell(int i)
{
    if (i < 1 || i > bilder())
        return;
    int& count = pic(i).folder ? folderCount_ : pictureCount_;
    count = std::max(0, count - 1);
    cells_.remove(i);
    view_.cellRemoved(i);
    view_.countsChanged(pictureCount_, folderCount_);
}

void BrowserCells::moveCell(int i, const QString& newPath)
{
    if (i < 1 || i > bilder())
        return;
    ImgItem& cell = pic(i);
    // The thumbnail on its way is for a file no cell holds any more: the cell asks again.
    const bool waiting = inFlight_.contains(cell.file);
    cell.file = newPath;
    cell.name = nameOf(newPath);
    view_.cellChanged(i);
    if (waiting) {
        cell.showed = false;
        produce(i);
    }
}

void BrowserCells::shownFolderMoved(const QString& item, const QString& newPath)
{
    using FileMoves::isAtOrBelow;
    using FileMoves::rebased;
    currentFolder_ = rebased(currentFolder_, item, newPath);
    for (int i = 1; i <= bilder(); ++i) {
        if (isAtOrBelow(pic(i).file, item))
            moveCell(i, rebased(pic(i).file, item, newPath));
    }
    QSet<QString> read;
    for (const QString& folder : std::as_const(marksReadIn_))
        read.insert(isAtOrBelow(folder, item) ? rebased(folder, item, newPath) : folder);
    marksReadIn_ = read;
}

void BrowserCells::fartThread1_Run()
{
    const QString folder = currentFolder_;
    const quint64 generation = generation_;
    const auto entries = std::make_shared<const std::vector<FolderEntry>>(listFolder(folder));
    const int n = int(entries->size());
    ProgressJob progress;
    const ProgressCloser closer{progress};
    view_.showProgress(progress);
    progress.setMaximum(n);
    int folders = 0;
    int pictures = 0;

    // Hidden items and application bundles get no cell but count for the progress.
    auto taken = [](const FolderEntry& item) {
        return item.visible() && !item.name.endsWith(QLatin1String(".app"), Qt::CaseInsensitive);
    };
    const bool preload = globals::preload;
    const QImage rawIcon = preload ? getRawIcon() : QImage();
    ItemPipeline<ItemFacts> facts(
        n,
        [entries, preload, rawIcon, taken](int i) {
            const FolderEntry& item = (*entries)[std::size_t(i)];
            return taken(item) && item.isFile() ? examine(item, preload, true, rawIcon) : ItemFacts{};
        },
        pipelineDepth(preload), DecodePool::shared(), pipelineChunk(preload));

    try {
        for (int i = 0; i < n; ++i) {
            const FolderEntry& item = (*entries)[std::size_t(i)];
            if (taken(item) && item.isFolder()) {
                addCell(item.path, true, false, QImage(), false);
                ++folders;
            } else if (taken(item) && item.isFile()) {
                const auto found = facts.take(i, [&] { return progress.stoping(); });
                if (!found) {
                    modalUi().beep();
                    break;
                }
                if (found->picture) {
                    addCell(item.path, false, found->raw, found->cellPicture, preload);
                    ++pictures;
                    // The first screenful is made while the rest of the folder is examined,
                    // so it shows when the load ends rather than starting then.
                    if (!preload)
                        produceIfFirstScreen(bilder());
                }
            }
            progress.setText(QStringLiteral("%1 of %2").arg(i + 1).arg(n));
            progress.setValue(i + 1);
            if (progress.stoping()) {
                modalUi().beep();
                break;
            }
            turn();
        }
    } catch (...) {
        // A failure ends the load like a Stop, so what was loaded is shown with its marks.
        reportCurrentException("folder load");
    }
    progress.close();
    if (generation != generation_)
        return;
    loadMarked(folder);
    view_.loadEnded();
    setStatusCounts(pictures, folders);
}

std::optional<int> BrowserCells::ScanAll(const QString& folder, ProgressJob& progress)
{
    // A big tree takes seconds to walk: it is counted on a worker while this job turns, so
    // the window repaints and Stop is seen.
    const FolderCount count(folder);
    while (!count.done()) {
        if (progress.stoping())
            return std::nullopt;
        turn(5);
    }
    return count.result();
}

void BrowserCells::fartThread3_Run()
{
    ProgressJob progress;
    const ProgressCloser closer{progress};
    view_.showProgress(progress);
    const std::optional<int> count = ScanAll(currentFolder_, progress);
    if (!count) {
        // Stopped while counting: nothing is walked, and the load ends as after any Stop.
        modalUi().beep();
        fartThread3->stoppas = true;
        progress.close();
    }
    fartThread3->antalF = count.value_or(0);
    progress.setMaximum(fartThread3->antalF);
    loadfiles(currentFolder_, progress);
    progress.close();
    view_.loadEnded();
}

void BrowserCells::loadfiles(const QString& folder, ProgressJob& progress)
{
    try {
        loadLevel(folder, progress);
    } catch (...) {
        // The rest of this folder is passed over and its marks stay unread (and unwritten);
        // the enclosing folder goes on.
        reportCurrentException("folder load");
        return;
    }
    loadMarked(folder);
    setStatusCounts(fartThread3->pixx, 0);
}

void BrowserCells::loadLevel(const QString& folder, ProgressJob& progress)
{
    if (fartThread3->stoppas)
        return;
    const auto entries = std::make_shared<const std::vector<FolderEntry>>(listFolder(folder));
    const int n = int(entries->size());
    const bool preload = globals::preload;
    ItemPipeline<ItemFacts> facts(
        n,
        [entries, preload](int i) {
            const FolderEntry& item = (*entries)[std::size_t(i)];
            return item.visible() && item.isFile() ? examine(item, preload, false, QImage()) : ItemFacts{};
        },
        pipelineDepth(preload), DecodePool::shared(), pipelineChunk(preload));
    for (int i = 0; i < n; ++i) {
        const FolderEntry& item = (*entries)[std::size_t(i)];
        if (item.visible() && item.isFolder() && !item.symlink) {
            loadfiles(item.path, progress);
        } else if (item.visible() && item.kind != FolderEntry::Kind::Folder) {
            if (item.isFile()) {
                const auto found = facts.take(i, [&] { return progress.stoping() || fartThread3->stoppas; });
                if (!found) {
                    if (!fartThread3->stoppas)
                        modalUi().beep();
                    fartThread3->stoppas = true;
                    break;
                }
                if (found->picture) {
                    addCell(item.path, false, found->raw, found->cellPicture, preload);
                    ++fartThread3->pixx;
                }
            }
            ++fartThread3->current;
        }
        if (fartThread3->stoppas)
            break;
        progress.setText(QStringLiteral("%1 of %2").arg(fartThread3->current).arg(fartThread3->antalF));
        progress.setValue(fartThread3->current);
        if (progress.stoping()) {
            modalUi().beep();
            fartThread3->stoppas = true;
            break;
        }
        turn();
    }
}

void BrowserCells::SaveMarked(const QString& folder)
{
    if (bilder() == 0)
        return;
    std::vector<GridMarks::Cell> cells;
    cells.reserve(std::size_t(bilder()));
    for (int i = 1; i <= bilder(); ++i)
        cells.push_back({pic(i).file, pic(i).mark, pic(i).markChanged});
    // One message however many folders refused the marks set in them.
    if (!GridMarks::save(cells, folder, globals::subdir, marksReadIn_).isEmpty())
        globals::showError(21);
}

void BrowserCells::loadMarked(const QString& folder)
{
    const MarksFile::Stored stored = MarksFile::read(folder);
    // An unreadable file's marks are unknown: the folder is not counted as read, so that its
    // file is never rewritten from the blanks the cells hold.
    if (stored.state == MarksFile::Stored::State::Unreadable)
        return;
    marksReadIn_.insert(folder);
    for (int i = 1; i <= bilder(); ++i) {
        ImgItem& cell = pic(i);
        const QFileInfo info(cell.file);
        // A mark the user set while the folder loaded is newer than the stored one.
        if (cell.markChanged || info.absolutePath() != folder)
            continue;
        if (auto mark = stored.marks.of(info.fileName()))
            cell.mark = *mark;
    }
}

QImage BrowserCells::getFolderIcon()
{
    static const QImage folder = CellPictures::folderPicture();
    return folder;
}

QImage BrowserCells::getRawIcon()
{
    // Read once per browser: every camera-raw cell shows the same picture.
    if (!rawIconRead_) {
        rawIcon_ = CellPictures::rawIcon();
        rawIconRead_ = true;
    }
    return rawIcon_;
}

bool BrowserCells::produce(int i)
{
    if (i < 1 || i > bilder())
        return false;
    ImgItem& cell = pic(i);
    if (cell.showed || cell.folder)
        return false;
    cell.showed = true;
    produceThumbnail(i);
    return true;
}

void BrowserCells::produceIfFirstScreen(int i)
{
    // A new folder shows from its top, laid out in the columns that fit the grid now.
    const GridGeometry::Range first = view_.firstScreen(i);
    if (i >= first.first && i <= first.last)
        produce(i);
}

void BrowserCells::produceThumbnail(int i)
{
    if (producing_++ == 0)
        view_.producingChanged(true);
    const ImgItem& cell = pic(i);
    const ThumbnailRequest request{cell.file, cell.isRaw, cell.isRaw ? getRawIcon() : QImage()};
    ++inFlight_[request.file];
    const quint64 generation = generation_;
    QPointer<BrowserCells> self(this);
    DecodePool::shared().start(thumbnails_, [self, request, generation, i] {
        QImage picture;
        guarded("making a thumbnail", [&] {
            const Thumbnail thumbnail = thumbnailFor(request);
            if (!thumbnail.picture.isNull())
                picture = CellPictures::cellPicture(thumbnail.picture);
        });
        // The cells are looked at on the GUI thread only: the browser may be closing meanwhile.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, i, file = request.file, picture] {
                if (self)
                    self->thumbnailArrived(generation, i, file, picture);
            },
            Qt::QueuedConnection);
    });
}

void BrowserCells::thumbnailArrived(quint64 generation, int hint, const QString& file, const QImage& cellPicture)
{
    if (generation == generation_) {
        auto waiting = inFlight_.find(file);
        if (waiting != inFlight_.end() && --*waiting <= 0)
            inFlight_.erase(waiting);
        // By its file: the cell may have moved up since it was asked for, or be gone.
        const int i = cells_.find(file, hint);
        if (i > 0 && !cellPicture.isNull()) {
            pic(i).picture = cellPicture;
            view_.cellChanged(i);
        }
    }
    finishProducing();
}

void BrowserCells::finishProducing()
{
    if (producing_ == 0)
        return;
    if (--producing_ == 0)
        view_.producingChanged(false);
}

} // namespace kelvara
