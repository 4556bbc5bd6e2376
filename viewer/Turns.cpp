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

QTransform onUnitSquare(Turn turn)
{
    switch (turn) {
    case Turn::Clockwise: return QTransform(0, 1, -1, 0, 1, 0);
    case Turn::CounterClockwise: return QTransform(0, -1, 1, 0, 0, 1);
    case Turn::Half: return QTransform(-1, 0, 0, -1, 1, 1);
    case Turn::FlipVertical: return QTransform(1, 0, 0, -1, 0, 1);
    case Turn::FlipHorizontal: return QTransform(-1, 0, 0, 1, 1, 0);
    }
    return QTransform();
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
    // The picture on show may still be a stand-in for the zoom's, on its way: the zoom's is
    // then made anew from the turned picture. A request waiting behind the running making
    // holds the picture too, which would have the turn copy it: it is let go now.
    const bool standIn = redisplay_.waiting();
    redisplay_.drop();
    // Above 100 % an unmatched picture on show is rpict itself.
    const bool showsItself = PreviewCanvas->Backdrop().constBits() == rpict.constBits();
    // The zoom's picture still being made may hold the picture as well. The turn waits behind
    // its own sheet for that making to let go of it rather than hold a large picture twice.
    const std::shared_ptr<Redisplay::Hold> held = rpict.isDetached() ? nullptr : redisplay_.runningHold();
    // A picture nothing else holds turns in its own memory: a large one is not held twice.
    std::optional<TurnInPlace> inPlace;
    if (!held)
        inPlace.emplace(rpict, turn);
    TurnOutcome outcome = TurnOutcome::Shared;
    if (held || inPlace->possible())
        outcome = turnPictureInPlace(inPlace, turn, held.get());
    const bool inItsOwnMemory = outcome != TurnOutcome::Shared;
    QImage kept;
    if (!inItsOwnMemory) {
        kept = rpict;
        outcome = turnPictureByCopy(turn) ? TurnOutcome::Turned : TurnOutcome::Kept;
    }
    if (outcome == TurnOutcome::Turned && !showTurned(turn, standIn, showsItself)) {
        if (inItsOwnMemory)
            turnBack(rpict, turn);
        else
            rpict = kept;
        outcome = TurnOutcome::Kept;
    }
    if (outcome != TurnOutcome::Turned) {
        // What was on its way for the picture as it is was let go above.
        if (standIn)
            showWorkingPicture();
        return;
    }
    edits_.turned(turn);
    if (turn == Turns::Turn::Clockwise || turn == Turns::Turn::CounterClockwise)
        info.turnedAQuarter();
    hasChanged = true;
}

prevWin::TurnOutcome prevWin::turnPictureInPlace(std::optional<TurnInPlace>& inPlace, Turns::Turn turn,
                                                 Redisplay::Hold* held)
{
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
        return TurnOutcome::Shared;
    if (!turned)
        return TurnOutcome::Kept;
    if (!done) {
        // Stop came as the turn ended.
        inPlace->undo();
        return TurnOutcome::Kept;
    }
    rpict = inPlace->result(std::move(rpict));
    return TurnOutcome::Turned;
}

bool prevWin::turnPictureByCopy(Turns::Turn turn)
{
    // Turning a large picture takes long: the window answers meanwhile; Stop keeps it.
    QImage turned;
    const QImage source = rpict;
    if (!workBehindSheet(this, QString(), [&](const std::atomic<bool>&) { turned = Turns::applied(source, turn); }))
        return false;
    if (turned.isNull()) {
        globals::showError(1);
        return false;
    }
    rpict = turned;
    return true;
}

bool prevWin::showTurned(Turns::Turn turn, bool standIn, bool showsItself)
{
    const QSize shownSize = Turns::shownSize(PreviewCanvas->size(), turn);
    // Shown as it is held, so nothing is made: above 100 % at its own size.
    if (showsItself)
        return SetImage(rpict, shownSize);
    // Until the turned picture on show has been made off the window's thread, the one on show
    // stands in for it, drawn turned.
    const QImage onShow = PreviewCanvas->Backdrop();
    const QTransform standInAs = PreviewCanvas->drawnAs() * Turns::onUnitSquare(turn);
    if (standIn) {
        // A stand-in already: the zoom's picture is made from the turned picture.
        if (!setShown(onShow, shownSize, true, standInAs))
            return false;
        return showWorkingPicture();
    }
    // The picture on show, already scaled and matched, turns with it: nothing is scaled or
    // matched again.
    Redisplay::Make make = [onShow, turn] { return Turns::applied(onShow, turn); };
    return showMade(ZoomPercent, shownSize, qint64(onShow.width()) * onShow.height(), std::move(make), standInAs);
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
