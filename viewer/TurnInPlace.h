#pragma once

#include "viewer/Turns.h"

#include <QImage>

#include <cstdint>
#include <memory>
#include <vector>

namespace kelvara {

// A turn or mirror of a picture's own pixels where nothing else holds them: the turned picture
// lies in the same memory, so a large picture is never held twice. All it needs is had when it
// is made, before a pixel moves; once run() has begun the pixels move to the end of the turn,
// and undo() moves them back.
class TurnInPlace {
public:
    // Nothing moves yet. Not possible when the pixels are shared, are not four bytes each, have
    // padded lines, or the turn's bookkeeping cannot be had: Turns::applied copies then.
    TurnInPlace(QImage& picture, Turns::Turn turn);
    ~TurnInPlace();

    bool possible() const { return pixels_ != nullptr; }

    // Moves the pixels, on any thread; nothing may read them meanwhile.
    void run();
    // After run(): moves them back as they were.
    void undo();
    // After run(): the turned picture, over the same pixels, as Turns::applied makes it.
    // `picture` is the one given when this was made.
    QImage result(QImage&& picture);

private:
    void quarter(bool clockwise, int width, int height);
    void transpose(int width, int height);

    Turns::Turn turn_;
    quint32* pixels_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint64_t> visited_; // a quarter turn's moved pixels, one bit each
    // A quarter turn's picture: the other sides over the same pixels. Made beforehand, as is the
    // holder it hands them back to when it goes.
    QImage turned_;
    QImage* owner_ = nullptr;
};

// The picture turned: in place when its pixels are its own, by a copy otherwise.
QImage turnedInPlace(QImage picture, Turns::Turn turn);

} // namespace kelvara
