#include "viewer/Turns.h"

#include "common/PictureScaler.h"
#include "common/QtPoolWork.h"
#include "platform/export/PictureTransforms.h"
#include "shell/ErrorDialogs.h"
#include "viewer/TurnInPlace.h"
#include "shell/WorkBehindSheet.h"
#include "viewer/prevWin.h"

#include <new>
#include <optional>

namespace kelvara {

namespace Turns {

std::optional<Turn> forMenuItem(const QString& name)
{
    static const struct {
        const char* item;
        Turn turn;
    } items[] = {
        {"RotateRotateCW", Turn::Clockwise},          {"RotateRotateCCW", Turn::CounterClockwise},
        {"RotateRotate180deg", Turn::Half},           {"FlipFlipVerticaly", Turn::FlipVertical},
        {"FlipFlipHorizontal", Turn::FlipHorizontal},
    };
    for (const auto& row : items) {
        if (name == QLatin1String(row.item))
            return row.turn;
    }
    return std::nullopt;
}

QImage applied(const QImage& picture, Turn turn)
{
    try {
        switch (turn) {
        case Turn::Clockwise: return mic_Rotate90(picture);
        case Turn::CounterClockwise: return mic_Rotate270(picture);
        case Turn::Half: return mic_Rotate180(picture);
        case Turn::FlipVertical: return mic_FlipV(picture);
        case Turn::FlipHorizontal: return mic_FlipH(picture);
        }
    } catch (const std::bad_alloc&) {
    }
    return {};
}

QSize shownSize(QSize shown, Turn turn)
{
    const bool quarter = turn == Turn::Clockwise || turn == Turn::CounterClockwise;
    return quarter ? shown.transposed() : shown;
}

} // namespace Turns

namespace {

Turns::Turn inverse(Turns::Turn turn)
{
    switch (turn) {
    case Turns::Turn::Clockwise: return Turns::Turn::CounterClockwise;
    case Turns::Turn::CounterClockwise: return Turns::Turn::Clockwise;
    default: return turn;
    }
}

// Turns a picture that was turned in place back as it was, in place again where it can.
void turnBack(QImage& picture, Turns::Turn turn)
{
    TurnInPlace back(picture, inverse(turn));
    if (back.possible()) {
        back.run();
        picture = back.result(std::move(picture));
        return;
    }
    if (QImage copied = Turns::applied(picture, inverse(turn)); !copied.isNull())
        picture = copied;
}

} // namespace

void prevWin::turnPicture(Turns::Turn turn)
{
    // The picture on show may still be a stand-in for the zoom's, on its way: it turns as
    // shown, and the zoom's is made anew from the turned picture.
    const bool redisplaying = redisplay_.waiting();
    // The zoom's picture still being made holds the picture too, which would have the turn copy
    // it: a large picture held twice. The turn waits behind its own sheet for that making to let
    // go of it; what it made is then made anew from the turned picture.
    const std::shared_ptr<Redisplay::Hold> held = redisplay_.runningHold();
    // A picture nothing else holds turns in its own memory: a large one is not held twice.
    std::optional<TurnInPlace> inPlace;
    if (!held)
        inPlace.emplace(rpict, turn);
    if (!(held || inPlace->possible()) || !turnPictureInPlace(inPlace, turn, held.get()))
        turnPictureByCopy(turn);
    if (held) {
        redisplay_.drop();
        showWorkingPicture();
        return;
    }
    // A turn that showed its picture let the one on its way go.
    if (redisplaying && !redisplay_.waiting())
        showWorkingPicture();
}

// Answers false, having changed nothing, when the picture turned out to be held elsewhere once
// the making it waited for had let go of it.
bool prevWin::turnPictureInPlace(std::optional<TurnInPlace>& inPlace, Turns::Turn turn, Redisplay::Hold* held)
{
    // Away from 100 % the picture on show turns first, as turnPictureByCopy turns it; when that
    // fails, nothing has moved.
    const bool unscaled = scale == ViewerLayout::kUnscaledStep;
    // With a making to wait for, what is on show may still change until the wait ends.
    QImage shown = unscaled || held ? QImage() : Turns::applied(PreviewCanvas->Backdrop(), turn);
    if (!unscaled && !held && shown.isNull()) {
        globals::showError(1);
        return true;
    }
    // Once the pixels begin to move they move to the end of the turn; a Stop meanwhile moves
    // them back, so Stop keeps the picture as it was.
    bool turned = false;
    bool possible = true;
    const bool done = workBehindSheet(this, QString(), [&](const std::atomic<bool>& stop) {
        if (held) {
            held->wait(stop);
            if (stop)
                return;
            // The window takes no command while this runs: the picture is this work's to look at.
            inPlace.emplace(rpict, turn);
            possible = inPlace->possible();
        }
        if (stop || !possible)
            return;
        inPlace->run();
        if (stop)
            inPlace->undo();
        else
            turned = true;
    });
    if (!possible)
        return false;
    if (!turned)
        return true;
    if (!done) {
        // Stop came as the turn ended.
        inPlace->undo();
        return true;
    }
    rpict = inPlace->result(std::move(rpict));
    if (!unscaled && held) {
        shown = Turns::applied(PreviewCanvas->Backdrop(), turn);
        if (shown.isNull()) {
            turnBack(rpict, turn);
            globals::showError(1);
            return true;
        }
    }
    if (!(unscaled ? SetImage(rpict) : SetImage(shown, Turns::shownSize(PreviewCanvas->size(), turn)))) {
        turnBack(rpict, turn);
        return true;
    }
    // Matched to the display off the window's thread; the unmatched picture shows meanwhile.
    if (unscaled)
        showAtZoom(100);
    edits_.turned(turn);
    if (turn == Turns::Turn::Clockwise || turn == Turns::Turn::CounterClockwise)
        info.turnedAQuarter();
    hasChanged = true;
    return true;
}

void prevWin::turnPictureByCopy(Turns::Turn turn)
{
    // Both pictures are made before either is kept, so a failure leaves the viewer as it was.
    // Turning a large picture takes long: the window answers meanwhile; Stop keeps it.
    QImage turned;
    const QImage source = rpict;
    if (!workBehindSheet(this, QString(), [&](const std::atomic<bool>&) { turned = Turns::applied(source, turn); }))
        return;
    if (turned.isNull()) {
        globals::showError(1);
        return;
    }
    if (scale == ViewerLayout::kUnscaledStep) {
        const QImage kept = rpict;
        rpict = turned;
        if (!SetImage(rpict)) {
            rpict = kept;
            return;
        }
        showAtZoom(100);
    } else {
        // Away from 100 % the picture on show, already scaled and matched, turns with it:
        // nothing is scaled or matched again. Above 100 % it is held at its own size.
        // Above 100 % an unmatched picture on show is rpict itself: it is turned once.
        const QImage& onShow = PreviewCanvas->Backdrop();
        const QImage shown = onShow.constBits() == rpict.constBits() ? turned : Turns::applied(onShow, turn);
        if (shown.isNull()) {
            globals::showError(1);
            return;
        }
        if (!SetImage(shown, Turns::shownSize(PreviewCanvas->size(), turn)))
            return;
        rpict = turned;
    }
    edits_.turned(turn);
    if (turn == Turns::Turn::Clockwise || turn == Turns::Turn::CounterClockwise)
        info.turnedAQuarter();
    hasChanged = true;
}

void prevWin::changeSize(int width, int height, int dpi)
{
    if (width != rpict.width() || height != rpict.height()) {
        // Scaling to a large size takes long: the window answers meanwhile; Stop keeps the
        // picture as it was. It scales on one thread of Qt's pool, whose other threads the
        // window's paints (the sheet's among them) need meanwhile.
        QImage resized;
        const QImage source = rpict;
        const bool done = workBehindSheet(this, QStringLiteral("Image Size"), [&](const std::atomic<bool>&) {
            runInQtsPool([&] { resized = PictureScaler::ScaleInPixels(source, width, height); });
        });
        if (!done || resized.isNull())
            return;
        const QImage kept = rpict;
        rpict = resized;
        if (!showWorkingPicture()) {
            rpict = kept;
            return;
        }
        edits_.resized(QSize(width, height));
        update();
    }
    info.HorizResolution = dpi;
    info.VertResolution = dpi;
    hasChanged = true;
}

} // namespace kelvara
