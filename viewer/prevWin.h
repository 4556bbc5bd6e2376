#pragma once

#include "common/MovableCanvas.h"
#include "platform/pictures/ColorProfile.h"
#include "shell/Menu.h"
#include "platform/pictures/StoredPixels.h"
#include "viewer/EditReplay.h"
#include "viewer/ImageInfo.h"
#include "viewer/Redisplay.h"
#include "viewer/Turns.h"
#include "viewer/ViewerLayout.h"
#include "viewer/ViewerSaving.h"
#include "viewer/ViewerSource.h"
#include "viewer/cropCanvas.h"

#include <QHash>
#include <QImage>
#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>
#include <utility>
#include <memory>

class QScrollBar;

namespace kelvara {

class FullDecode;
class PictureImporter;
class TurnInPlace;

// The viewer window: one per open picture, made only by globals::showPicture. It shows a
// displayed picture, a copy of its working picture rpict scaled to the zoom and, when the
// file carries a profile, matched to the display; rpict itself is never matched.
//
// The window's area below its menu bar is what the viewer's arithmetic calls the window:
// 300 x 300 by design, its picture area that less the 15-pixel scroll-bar strips.
class prevWin : public QMainWindow, public MenuHandler {
    Q_OBJECT
public:
    prevWin();
    ~prevWin() override;

    // How a viewer shows its picture full screen (the application installs the full-screen
    // window, which lives above the viewer).
    using FullScreenShow =
        std::function<void(const QImage& picture, const ColorProfile& from, const ColorProfile& to, bool matched)>;
    static void setFullScreen(FullScreenShow show);

    ViewerLayout::ZoomTable Zoom{}; // the zoom steps, at indices 1 to 8
    int scale = 0;                  // index in Zoom of the zoom, -1 between steps
    QImage rpict;                   // the full-size working picture
    QString file;                   // the picture's file; empty for a picture never saved
    ImageInfo info;
    ColorProfile CSprofile;         // the profile embedded in the file
    ColorProfile genericRGBprofile; // the profile the display is matched to
    bool hasChanged = false;
    bool HasProfile = false;
    int ZoomPercent = 0;
    int myIndex = -1;               // position in globals::openPrevWins and Window-menu entry
    bool theOneToSave = false;
    bool SaveItAs = false;
    // The file as it was when the picture was read from it or last written into it: all a
    // save carries of a file comes from here, and a Save with nothing changed leaves that
    // file as it is. None for a picture without a file.
    std::shared_ptr<ViewerSource> source;

    MovableCanvas* PreviewCanvas;
    cropCanvas* cCanvas;
    QScrollBar* HorizontalScrollBar;
    QScrollBar* VertcalScrollBar;

    // A viewer opened from a reduced decode shows it until its whole picture lands; rpict is
    // null until then. Anything that needs rpict (a zoom, an edit, a save) lands it first.
    std::shared_ptr<FullDecode> fullDecode;
    // Lands the whole picture when it is still being decoded: made or awaited now.
    void awaitFullPicture();

    void initZoom();
    void checkScale(bool down);
    // Reads the file's information (defaults without a file) and matches the display to the
    // file's profile. An importer that has just decoded the file gives it without reading the
    // file's pixels again.
    void GetInfo(const QString& file, PictureImporter* decodedBy = nullptr);
    // Matches the displayed picture from the file's profile to the display's, in place.
    void SetColorSyncProfile();
    void ZoomIn();
    void ZoomOut();
    // Shows a displayed picture; the title, the Window-menu entry and scale follow. False when
    // the canvas could not take it (reported as error 1); nothing changed then.
    bool SetImage(const QImage& picture);
    // The same for a picture shown stretched to `shownSize`, drawn at that size only where it
    // is in view: how zooms above 100 % show rpict without making a picture of that size.
    bool SetImage(const QImage& picture, QSize shownSize);
    // Shows rpict at the current zoom, matched to the display, after an edit.
    bool showWorkingPicture();

    // The edits (viewer/Turns.cpp, viewer/cropCanvas.cpp). Each replaces rpict whole or
    // leaves it as it was.
    void turnPicture(Turns::Turn turn);
    void changeSize(int width, int height, int dpi);
    void cropIt();
    void ImageCrop_Action();

    // The size of the area below the menu bar, and setting it.
    QSize areaSize() const;
    // The height of the window's own menu bar, above the area.
    int menuBarHeight() const;
    void resizeArea(const QSize& size);

    bool handlesMenuItem(const QString& name) const override;
    void EnableMenuItems() override;
    void MenuAction(const QString& name, int index) override;
    // The commands MenuAction runs, by menu item name; the turns and flips are Turns' own.
    using MenuCommand = void (*)(prevWin&);
    static const QHash<QString, MenuCommand>& menuCommands();
    void ImageZoomIn_Action();
    void ImageZoomOut_Action();
    void FileClose_Action();
    // Saving, export and printing (prevWinSaving.cpp). Each save answers whether the picture
    // was written; a failure has been reported by then.
    bool Save();
    bool SaveAs();
    bool SaveTheFile(const QString& type, int quality, const QString& newName);
    bool SaveTheFileAs(const QString& type, int quality, const QString& defaultName);
    bool FileSave2_Action();
    void FileSaveAs_Action();
    void FileSave_Action();
    void FilePageSetup_Action();
    void FilePrint_Action();
    void HorizontalScrollBar_ValueChanged();
    void VertcalScrollBar_ValueChanged();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Open();
    void Activate();
    void Close();
    void Resized();
    // Asks before a viewer with unsaved changes (or without a file) closes; true keeps it.
    bool CancelClose();
    void endCropMode();
    void cropKeysFollow();
    bool showAtZoom(int percent);
    // Shows what `make` makes at `percent`, stretched to `shownSize`: off the window's thread
    // when it works on more than a few pixels (`work`), the picture on show standing in
    // meanwhile, drawn as `standInAs` (MovableCanvas::SetPicture).
    bool showMade(int percent, QSize shownSize, qint64 work, Redisplay::Make make, const QTransform& standInAs);
    // Shows a displayed picture as SetImage does, leaving a picture being made for the
    // display on its way; a stand-in for that one is drawn sampled, not resampled.
    bool setShown(const QImage& picture, QSize shownSize, bool standIn = false,
                  const QTransform& standInAs = QTransform());
    // The turns' steps (viewer/Turns.cpp). Shared: rpict is held elsewhere, nothing changed.
    enum class TurnOutcome { Turned, Kept, Shared };
    TurnOutcome turnPictureInPlace(std::optional<TurnInPlace>& inPlace, Turns::Turn turn, Redisplay::Hold* held);
    bool turnPictureByCopy(Turns::Turn turn);
    // Shows rpict once turned: `standIn` when what was on show stood in for a picture on its
    // way, `showsItself` when it was rpict itself.
    bool showTurned(Turns::Turn turn, bool standIn, bool showsItself);
    // The file's profile is matched to the display's.
    bool matchesDisplay() const;
    void frameFollowsCanvas();
    void keepFrameInsideCanvas();
    void zoomTo(const ViewerLayout::ZoomMove& move);
    void enableZoomItems();
    bool showFormatWindow(bool saveAs);
    bool writePicture(const QString& type, int quality, const QString& path, bool replace);
    // What a save carries of the picture's file, as it was read: nothing for a picture
    // without a file, or developed from a camera-raw file. None after a Stop. Checked once
    // for each save, however many of its steps ask (OneSourceCheck).
    std::optional<SaveSource> sourceForSave();
    struct OneSourceCheck;
    int savesUnderWay_ = 0;
    std::optional<SaveSource> checked_;
    void showNewName();

    QWidget* area_;
    QWidget* sizeGrip_;
    EditReplay edits_; // since the file was opened or last saved
    bool closed_ = false;
    Redisplay redisplay_; // the shown picture being made off the window's thread
};

} // namespace kelvara
