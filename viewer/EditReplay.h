#pragma once

#include "viewer/Turns.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <atomic>
#include <functional>
#include <vector>

namespace kelvara {

// The edits made to a viewer's picture since its file was opened or last saved, in their
// order. The picture shown is opaque 8-bit colour; a copy written in a format that holds the
// file's transparency or 16-bit samples takes its pixels from the file instead, and these
// edits are made again on them.
class EditReplay {
public:
    void turned(Turns::Turn turn);
    // The part kept, in the pixels of the picture as it was then.
    void cropped(const QRect& source);
    void resized(QSize size);
    // The file now is what the picture shows: nothing to make again.
    void clear() { edits_.clear(); }
    bool isEmpty() const { return edits_.empty(); }

    // The edits made on `picture` in order, keeping its kind of pixels (alpha, 16 bits). Null
    // when one could not be made or `stop` was set meanwhile.
    QImage replayedOn(QImage picture, const std::atomic<bool>* stop = nullptr) const;

private:
    enum class Kind { Turn, Crop, Resize };
    struct Edit {
        Kind kind;
        Turns::Turn turn = Turns::Turn::Half;
        QRect source;
        QSize size;
    };
    std::vector<Edit> edits_;
};

struct RemadePicture;

// The picture of `file` decoded with its transparency and 16-bit samples kept, `edits` made
// on it. Null when it cannot be had, when it does not come out at `edited` (the file changed
// since it was opened, and the edits would not fit it), when `unchanged` finds after the
// decode that the file no longer holds what the viewer read (another program wrote into it,
// maybe while it was decoded: `changed` is set then), or when `stop` was set meanwhile (the
// decode too ends then).
RemadePicture storedPictureWithEdits(const QString& file, const EditReplay& edits, QSize edited,
                                     const std::atomic<bool>& stop, const std::function<bool()>& unchanged = {});

} // namespace kelvara
