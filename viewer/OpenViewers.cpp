#include "viewer/OpenViewers.h"

#include "common/PictureScaler.h"
#include "common/QtPoolWork.h"
#include "platform/pictures/jpeg/JpegHeader.h"
#include "platform/pictures/LargeImage.h"
#include "platform/pictures/PictureFormat.h"
#include "platform/pictures/PictureImporter.h"
#include "platform/pictures/PictureSniffer.h"
#include "platform/runtime/DecodePool.h"
#include "platform/runtime/FailureGuard.h"
#include "platform/runtime/MachineMemory.h"
#include "platform/runtime/NilObjectError.h"
#include "shell/CustomIcons.h"
#include "shell/ErrorDialogs.h"
#include "shell/FileTests.h"
#include "shell/Menu.h"
#include "viewer/FullDecode.h"
#include "viewer/MyImporter.h"
#include "shell/WorkBehindSheet.h"
#include "viewer/ViewerLayout.h"
#include "viewer/prevWin.h"

#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>

#include <algorithm>
#include <memory>
#include <new>
#include <optional>

namespace kelvara::globals {

QList<QPointer<prevWin>> openPrevWins;
QPageLayout PageSetup;

QPageLayout defaultPageSetup()
{
    const bool letter = QLocale::system().measurementSystem() == QLocale::ImperialUSSystem;
    return QPageLayout(QPageSize(letter ? QPageSize::Letter : QPageSize::A4), QPageLayout::Portrait, QMarginsF());
}

QRect mainScreenArea()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

namespace {

// Sizes a viewer's area and places it on the screen less its menu bar.
void place(prevWin& viewer, const QRect& screen, QSize area)
{
    viewer.resizeArea(area);
    viewer.move(ViewerLayout::areaPlaceOn(screen, area) - QPoint(0, viewer.menuBarHeight()));
}

// Lists, sizes, places and shows a made viewer with its displayed picture; the viewer's
// picture and file are set by then.
void present(std::unique_ptr<prevWin> made, QPointer<prevWin>& viewer, const QRect& screen, const QImage& shown,
             PictureImporter* decodedBy)
{
    viewer = made.release();
    openPrevWins.append(viewer);
    viewer->myIndex = int(openPrevWins.size()) - 1;
    if (viewer->myIndex > 0)
        Menu::instance().addWindowItem();
    setWindowItemText(viewer->myIndex, viewer->windowTitle());
    viewer->SetImage(shown);
    viewer->GetInfo(viewer->file, decodedBy);

    const QSize size = ViewerLayout::windowSize(viewer->PreviewCanvas->size());
    place(*viewer, screen, size);
    viewer->show();
    // Laid out for its final size whether or not the window system reported the resize.
    if (viewer->areaSize() != size)
        viewer->resizeArea(size);
    viewer->PreviewCanvas->UpdatePosition();
}

// Sizes and places a viewer not yet shown for a picture of `shownSize`, as present() will,
// and makes its native window, so that showing it later only maps it.
void readyUnshown(prevWin& made, const QRect& screen, QSize shownSize)
{
    place(made, screen, ViewerLayout::windowSize(shownSize));
    made.winId();
}

// The whole picture of a viewer opened from a reduced decode: shown as an open of the
// whole picture shows it, or the viewer goes when it cannot be had.
void landWholePicture(const QPointer<prevWin>& viewer, const QImage& whole, const QImage& shown)
{
    if (!viewer)
        return;
    // A file that reads no further than its reduced picture is damaged, not short of memory,
    // unless another program wrote into it meanwhile.
    const bool changed = viewer->fullDecode && viewer->fullDecode->changed();
    const bool outOfMemory = !whole.isNull() || (viewer->fullDecode && viewer->fullDecode->outOfMemory());
    viewer->fullDecode.reset();
    if (whole.isNull() || shown.isNull()) {
        // Lands from the event loop, maybe inside a dialog's loop: reported once that has closed.
        // A changed file closes its viewer too: the picture on show may be half another
        // picture's, and reading the file again could meet the other program still writing.
        reportOncePerAction(changed ? 23 : outOfMemory ? 1 : 2)();
        viewer->close();
        return;
    }
    viewer->rpict = whole;
    if (!viewer->SetImage(shown))
        return;
    viewer->SetColorSyncProfile();
    makeCustomIcon(viewer->PreviewCanvas->Backdrop(), viewer->file);
}

// What a window costs beside the pictures it shows (its widgets, its native window), in the
// pixels the same memory would hold.
constexpr qint64 kWindowPixels = 64 * 1024;

qint64 area(QSize size)
{
    return qint64(std::max(0, size.width())) * std::max(0, size.height());
}

// What one viewer holds: its whole picture, the picture it shows and its window's backing
// store, both of the window's size.
qint64 heldBy(const prevWin& viewer)
{
    return area(viewer.rpict.size()) + 2 * area(viewer.areaSize()) + kWindowPixels;
}

// The whole picture it still waits for, which is not taken from the machine's memory yet.
qint64 comingTo(const prevWin& viewer)
{
    return viewer.fullDecode && !viewer.fullDecode->landed() ? viewer.fullDecode->pixels() : 0;
}

// Our own reduced decoders take the file (a baseline colour JPEG), so its reduced picture
// comes in a moment. Any other JPEG (progressive, arithmetic, 12-bit, grey) is decoded
// whole by libjpeg in every case, and opens as any big picture does.
bool ownDecoderTakes(QFile& file)
{
    // The header, EXIF block included, lies within the first span the decoders read.
    constexpr qint64 kHead = 256 * 1024;
    const QByteArray head = file.read(kHead);
    file.seek(0);
    JpegBaseline::Header header;
    return JpegBaseline::readHeader(reinterpret_cast<const std::uint8_t*>(head.constData()), std::size_t(head.size()),
                                    header);
}

} // namespace

bool viewerFits(QSize pictureSize)
{
    qint64 held = 0;
    qint64 coming = 0;
    for (const QPointer<prevWin>& viewer : openPrevWins) {
        if (viewer) {
            held += heldBy(*viewer);
            coming += comingTo(*viewer);
        }
    }
    const qint64 shown = std::min(area(pictureSize), area(mainScreenArea().size()));
    const qint64 needed = held + coming + area(pictureSize) + 2 * shown + kWindowPixels;
    if (needed <= pixelsForPictures(held))
        return true;
    // Pixels kept for a batch's next picture are the machine's to have again.
    if (keptPixelBytes() == 0)
        return false;
    giveBackKeptPixels();
    return needed <= pixelsForPictures(held);
}

void showPicture(const QImage& picture, const QString& file, PictureImporter* decodedBy,
                 std::shared_ptr<ViewerSource> source)
{
    QPointer<prevWin> viewer;
    try {
        QImage working = picture;
        std::optional<PictureImporter> reader;
        // A camera-raw file is developed, never written: nothing of it is kept.
        if (!source && !file.isEmpty() && !checkIfRaw(file))
            source = ViewerSource::open(file);
        if (working.isNull() && !file.isEmpty()) {
            reader.emplace();
            reader->openFile(file, source ? source->readPath() : QString());
            working = reader->makePicture();
            decodedBy = &*reader;
        }
        if (working.isNull())
            throw NilObjectError("no picture");
        // The window is made first, as the fit leaves room for its own menu bar; it is listed
        // and shown only once its picture is had, so a failed open leaves no empty viewer.
        std::unique_ptr<prevWin> made(new prevWin);
        const QRect screen = ViewerLayout::viewerScreen(mainScreenArea(), made->menuBarHeight());
        const int fit = ViewerLayout::fitSize(working.size(), screen.size());
        QImage shown = working;
        if (fit > 0) {
            // A camera picture takes a while to scale: not on the window's thread.
            workBehindSheet(nullptr, SheetWork{}, [&](const std::atomic<bool>&) {
                runInQtsPool([&] { shown = PictureScaler::RatioScaleInPixels(working, fit); });
            });
        }
        if (shown.isNull())
            throw std::bad_alloc();

        made->file = file;
        made->source = source;
        made->rpict = working;
        present(std::move(made), viewer, screen, shown, decodedBy);
        ViewerSource::keepInBackground(source);
        if (!file.isEmpty())
            makeCustomIcon(viewer->PreviewCanvas->Backdrop(), file);
    } catch (...) {
        rethrowIfUnwinding();
        // What was made so far stays open, as the user can then close it.
        if (viewer)
            viewer->show();
        showError(1);
    }
}

bool showPictureReducedFirst(MyImporter& importer, const std::shared_ptr<ViewerSource>& source)
{
    // Only a JPEG's codec reduces while it decodes.
    if (importer.error() != PictureImporter::NoError || importer.format() != PictureFormat::Jpeg)
        return false;
    // The file the importer read, through a descriptor of its own (the whole decode seeks it
    // on its own thread): the whole picture is read from it, also when the file is renamed or
    // moved meanwhile.
    auto held = std::make_shared<QFile>();
    if (!source || !PictureSniffer::openRegularFile(*held, source->readPath()) || !ownDecoderTakes(*held))
        return false;
    QPointer<prevWin> viewer;
    try {
        const QSize bounds = importer.bounds();
        std::unique_ptr<prevWin> made(new prevWin);
        const QRect screen = ViewerLayout::viewerScreen(mainScreenArea(), made->menuBarHeight());
        const int fit = ViewerLayout::fitSize(bounds, screen.size());
        const QSize shownSize = fit > 0 ? PictureScaler::SizeInPixels(bounds, fit) : QSize();
        if (shownSize.isEmpty())
            return false;
        // The window is readied for the picture first: sized, placed, its native window made.
        readyUnshown(*made, screen, shownSize);
        // The pool's idle threads share the decode's scan; busy ones leave it all to the
        // thread the work runs on.
        QImage reduced;
        SheetWork sheet;
        sheet.pixels = qint64(shownSize.width()) * shownSize.height() * 4;
        const bool finished = workBehindSheet(importer.sheetParent, sheet, [&](const std::atomic<bool>&) {
            const SpreadWork lent{[](int count, const std::function<void(int)>& task) {
                                      DecodePool::shared().spread(count, task);
                                  },
                                  [] { return 1 + DecodePool::shared().idleThreads(); }};
            try {
                reduced = importer.makeReducedPicture(shownSize, lent);
                // One that is the whole picture is shown as such: looked at as a whole decode is.
                if (reduced.size() == bounds && importer.unchanged && !importer.unchanged()) {
                    importer.changed = true;
                    reduced = QImage();
                }
            } catch (const std::bad_alloc&) {
                importer.outOfMemory = true;
            }
        });
        if (!finished) {
            importer.stoped = true;
            return true;
        }
        if (reduced.isNull())
            return false;
        if (reduced.size() == bounds) {
            // Shown a little smaller than it is: no reduced decode fills it, and this is the
            // whole picture.
            made.reset();
            showPicture(reduced, importer.path(), &importer, source);
            return true;
        }
        const QImage shown = PictureScaler::ScaleInPixels(reduced, shownSize.width(), shownSize.height());
        if (shown.isNull())
            return false;

        made->file = importer.path();
        // The whole picture comes from the file held open, whatever the path reaches later.
        made->source = source;
        // The zoom is the whole picture's, which the title tells from the first paint on.
        made->ZoomPercent = ViewerLayout::zoomPercent(shownSize.height(), bounds.height());
        present(std::move(made), viewer, screen, shown, &importer);
        ViewerSource::keepInBackground(source);
        const QPointer<prevWin> landingOn = viewer;
        viewer->fullDecode = FullDecode::start(
            held, qint64(bounds.width()) * bounds.height(), fit,
            [landingOn](const QImage& whole, const QImage& shown) { landWholePicture(landingOn, whole, shown); },
            viewer->PreviewCanvas, [source] { return source->readUnchanged(); });
    } catch (...) {
        rethrowIfUnwinding();
        if (viewer)
            viewer->show();
        showError(1);
    }
    return true;
}

void removePrevWin(int index)
{
    const int last = int(openPrevWins.size()) - 1;
    if (index < 0 || index > last)
        return;
    // No turns in here: this runs in a closing viewer's close step, and the list and the
    // menu change in one step.
    for (int j = index; j < last; ++j) {
        openPrevWins[j] = openPrevWins[j + 1];
        if (openPrevWins[j])
            openPrevWins[j]->myIndex = j;
        setWindowItemText(j, windowItemText(j + 1));
    }
    if (last != 0)
        Menu::instance().closeLastWindowItem();
    else
        setWindowItemText(0, QStringLiteral("None Open"));
    openPrevWins.removeLast();
    Menu::instance().update();
}

} // namespace kelvara::globals
