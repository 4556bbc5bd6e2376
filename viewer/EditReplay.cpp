#include "viewer/EditReplay.h"

#include "common/PictureScaler.h"
#include "common/QtPoolWork.h"
#include "platform/pictures/PictureImporter.h"
#include "shell/ExportDialog.h"

#include <QTransform>

#include <iterator>
#include <new>

namespace kelvara {

namespace {

// An import that ends as soon as the one waiting for it is told to stop.
class StoppableImport : public PictureImporter {
public:
    StoppableImport(const QString& path, const std::atomic<bool>& stop) : PictureImporter(path), stop_(stop)
    {
        setReportsProgress(true);
    }

protected:
    bool progressUpdatePercent(double) override { return stop_; }

private:
    const std::atomic<bool>& stop_;
};

QImage cut(const QImage& picture, const QRect& source)
{
    // The viewer's frame stays on its picture; a part beyond it would come out transparent.
    QImage part = picture.copy(source);
    if (part.isNull())
        return part;
    part.setDotsPerMeterX(picture.dotsPerMeterX());
    part.setDotsPerMeterY(picture.dotsPerMeterY());
    return part;
}

} // namespace

void EditReplay::turned(Turns::Turn turn)
{
    edits_.push_back({Kind::Turn, turn, {}, {}});
    // Turns that bring the picture back to where it lay leave every pixel as it was: they go,
    // so a picture turned back is on its file's grid again.
    QTransform together;
    for (auto edit = edits_.rbegin(); edit != edits_.rend() && edit->kind == Kind::Turn; ++edit) {
        together = Turns::onUnitSquare(edit->turn) * together;
        if (together.isIdentity()) {
            edits_.erase(std::prev(edit.base()), edits_.end());
            return;
        }
    }
}

void EditReplay::cropped(const QRect& source)
{
    edits_.push_back({Kind::Crop, Turns::Turn::Half, source, {}});
}

void EditReplay::resized(QSize size)
{
    edits_.push_back({Kind::Resize, Turns::Turn::Half, {}, size});
}

QImage EditReplay::replayedOn(QImage picture, const std::atomic<bool>* stop) const
{
    try {
        for (const Edit& edit : edits_) {
            if (picture.isNull() || (stop && *stop))
                return QImage();
            switch (edit.kind) {
            case Kind::Turn: picture = Turns::applied(picture, edit.turn); break;
            case Kind::Crop: picture = cut(picture, edit.source); break;
            case Kind::Resize:
                // On one thread of Qt's pool: the window's paints need the others meanwhile.
                runInQtsPool([&] {
                    picture = PictureScaler::ScaleInPixels(picture, edit.size.width(), edit.size.height(),
                                                           PictureScaler::Samples::AsStored);
                });
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        return QImage();
    }
    if (stop && *stop)
        return QImage();
    return picture;
}

RemadePicture storedPictureWithEdits(const QString& file, const EditReplay& edits, QSize edited,
                                     const std::atomic<bool>& stop, const std::function<bool()>& unchanged)
{
    StoppableImport importer(file, stop);
    if (importer.error() != PictureImporter::NoError)
        return {};
    importer.setKeepsStoredPixels(true);
    const QImage stored = importer.makePicture();
    if (stored.isNull() || stop)
        return {};
    if (unchanged && !unchanged())
        return {QImage(), true};
    QImage made = edits.replayedOn(stored, &stop);
    return {made.size() == edited ? made : QImage()};
}

} // namespace kelvara
