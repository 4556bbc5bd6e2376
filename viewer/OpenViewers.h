#pragma once

#include <QImage>
#include <QList>
#include <QPageLayout>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

#include <memory>

namespace kelvara {
class MyImporter;
class PictureImporter;
class prevWin;
class ViewerSource;
}

// The open-viewer list and the one place that makes viewers.
namespace kelvara::globals {

// The open viewers in opening order; viewer i has myIndex i and Window-menu entry i.
extern QList<QPointer<prevWin>> openPrevWins;

// The page setup all viewers share; every viewer that opens replaces it with a default one.
extern QPageLayout PageSetup;
QPageLayout defaultPageSetup();

// Opens a new viewer for a picture (read from the file when the picture is null), fitted to
// the screen, sized, placed and listed; a viewer with a file gives the file a fresh
// thumbnail. Reports any failure itself (error 1). No viewer is made for a picture that
// cannot be had or shown. `decodedBy`, the importer that made the picture from the file,
// gives the file's information and profile without a second decode. `source`: the file as
// the decoder read it (held open before the decode); opened here when none is given.
void showPicture(const QImage& picture, const QString& file, PictureImporter* decodedBy = nullptr,
                 std::shared_ptr<ViewerSource> source = nullptr);
// Opens a new viewer for the importer's file as showPicture does, first showing it from the
// smallest reduced decode that fills its fitted size while the whole picture is decoded on a
// worker; the whole picture then takes its place (see prevWin::awaitFullPicture). Both
// decodes run off the window's thread, the reduced one behind the importer's sheet, and the
// whole one reads the file the reduced one was made from. False, with nothing made, when the
// picture is shown unfitted or our own reduced decoders do not take it: the caller then
// decodes it whole. True with the importer's stoped set when the user stopped it.
// `source`: the file the importer reads (see MyImporter::openFileBehindSheet).
bool showPictureReducedFirst(MyImporter& importer, const std::shared_ptr<ViewerSource>& source);
// Whether one more viewer, for a picture of `pictureSize`, fits in the machine's memory
// beside the open ones: what they hold and the whole pictures still on their way to them,
// with the new one's whole picture, what it shows and its window, within the share of the
// memory pictures may take (pixelsForPictures), read now.
bool viewerFits(QSize pictureSize);
// Takes viewer `index` out of the list and the Window menu; the later viewers and their
// entries' texts move down one place.
void removePrevWin(int index);

// The main screen's available area (panels left out). Viewers are fitted to it and placed on
// it less the height of their own menu bars (ViewerLayout::viewerScreen).
QRect mainScreenArea();

} // namespace kelvara::globals
