#pragma once

#include "browser/GridGeometry.h"
#include "browser/ImgItem.h"
#include "platform/runtime/DecodePool.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace kelvara {

class ProgressJob;
class fartThread;

// What the browser shows: the cells of its folder, the folder loads that fill them and the
// thumbnails that give them their pictures. No widget lives here; whoever shows the cells
// (the browser window, or a test) is told through a View what changed.
//
// Thumbnails are made on the decoding pool and find their cell by its file when they come
// back: cells trashed, moved or renamed meanwhile shift the others without losing theirs.
class BrowserCells : public QObject {
    Q_OBJECT
public:
    class View {
    public:
        virtual ~View() = default;
        // A load shows its progress sheet over the view.
        virtual void showProgress(ProgressJob& progress) = 0;
        // The cells of a freshly laid out first screen, for a grid of `count` cells.
        virtual GridGeometry::Range firstScreen(int count) const = 0;
        virtual void cellChanged(int i) = 0;
        // Cells went: all of them after cellsCleared, one (the later ones moved up) after cellRemoved.
        virtual void cellsCleared() = 0;
        virtual void cellRemoved(int i) = 0;
        // A load ended (or stopped): lay the cells out and make what is on screen.
        virtual void loadEnded() = 0;
        virtual void countsChanged(int pictures, int folders) = 0;
        // Thumbnails are being made, or the last one came back.
        virtual void producingChanged(bool producing) = 0;
    };

    explicit BrowserCells(View& view, QObject* parent = nullptr);
    ~BrowserCells() override;

    CellList& list() { return cells_; }
    int bilder() const { return cells_.bilder(); }
    ImgItem& pic(int i) { return cells_.pic(i); }
    const ImgItem& pic(int i) const { return cells_.pic(i); }

    const QString& currentFolder() const { return currentFolder_; }
    int pictureCount() const { return pictureCount_; }
    int folderCount() const { return folderCount_; }
    void setStatusCounts(int pictures, int folders);

    // Leaves the shown folder (its marks written) and starts loading `folder`; an empty one
    // leaves the grid empty. A load still running is unwound first: the last folder wins.
    void openfolder(const QString& folder);
    // Stops the loads and drops the thumbnails still queued; the copy of selected files runs on.
    void stopLoads();
    bool loading() const;
    // Empties the grid: thumbnails still to come are for cells that are gone.
    void ClearUp();

    void addCell(const QString& file, bool folder, bool raw, const QImage& cellPicture, bool preloaded);
    // A picture written into the shown folder: a cell with its picture, counted.
    void addOnePicture(const QString& file, const QImage& picture);
    // Cell i shows a fresh thumbnail (made elsewhere), or a new name.
    void setCellPicture(int i, const QImage& cellPicture);
    void setCellName(int i, const QString& name);
    // Takes cell i away (the later cells move up) and uncounts it.
    void removeCell(int i);
    // Cell i's item now lives at `newPath` (renamed or moved with its folder). A thumbnail
    // still being made under the old path is made again under the new one.
    void moveCell(int i, const QString& newPath);
    // The shown folder itself moved: the cells below it and the marks read in follow.
    void shownFolderMoved(const QString& item, const QString& newPath);

    // Makes cell i's thumbnail when it has none yet; true when one was started.
    bool produce(int i);
    // Thumbnails being made for cells.
    int producing() const { return producing_; }

    void SaveMarked(const QString& folder);
    void loadMarked(const QString& folder);

    QImage getFolderIcon();
    QImage getRawIcon();

    // The files below a folder, counted while the job turns; none when Stop was pressed.
    std::optional<int> ScanAll(const QString& folder, ProgressJob& progress);

    // The two folder loads, flat and with every sub-folder.
    fartThread* fartThread1 = nullptr;
    fartThread* fartThread3 = nullptr;

private:
    void fartThread1_Run();
    void fartThread3_Run();
    void loadfiles(const QString& folder, ProgressJob& progress);
    void loadLevel(const QString& folder, ProgressJob& progress);
    // Starts cell i's thumbnail during a load when the cell will be on the first screen.
    void produceIfFirstScreen(int i);
    void produceThumbnail(int i);
    void thumbnailArrived(quint64 generation, int hint, const QString& file, const QImage& cellPicture);
    void finishProducing();

    View& view_;
    CellList cells_;
    QString currentFolder_;
    int pictureCount_ = 0;
    int folderCount_ = 0;
    // The grid's contents change generation each time it is emptied: thumbnails made for an
    // earlier generation are dropped.
    quint64 generation_ = 0;
    // Folders whose marks were read into the grid; only those may have their marks rewritten
    // from every cell.
    QSet<QString> marksReadIn_;
    int producing_ = 0;
    // The files whose thumbnails are being made, each with its count of requests.
    QHash<QString, int> inFlight_;
    std::shared_ptr<DecodePool::Batch> thumbnails_ = DecodePool::shared().newBatch();
    QImage rawIcon_;
    bool rawIconRead_ = false;
};

} // namespace kelvara
