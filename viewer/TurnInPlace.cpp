#include "viewer/TurnInPlace.h"

#include <QColorSpace>

#include <algorithm>
#include <new>

namespace kelvara {

namespace {

using Turns::Turn;

bool isQuarter(Turn turn)
{
    return turn == Turn::Clockwise || turn == Turn::CounterClockwise;
}

// The formats whose turn by Turns::applied moves whole four-byte pixels and keeps the format.
bool fourBytesEach(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
           format == QImage::Format_ARGB32_Premultiplied;
}

void deleteHolder(void* holder)
{
    delete static_cast<QImage*>(holder);
}

// x mod m without a division in the transpose's inner loop: the quotient from a reciprocal, then
// put right, as a double's rounding leaves it off by one at most for the sizes a picture has.
class Modulo {
public:
    explicit Modulo(std::uint64_t m) : m_(m), inverse_(1.0 / double(m)) {}
    std::uint64_t of(std::uint64_t x) const
    {
        const auto quotient = std::uint64_t(double(x) * inverse_);
        auto rest = std::int64_t(x - quotient * m_);
        while (rest < 0)
            rest += std::int64_t(m_);
        while (rest >= std::int64_t(m_))
            rest -= std::int64_t(m_);
        return std::uint64_t(rest);
    }

private:
    std::uint64_t m_;
    double inverse_;
};

} // namespace

TurnInPlace::TurnInPlace(QImage& picture, Turns::Turn turn) : turn_(turn)
{
    if (picture.isNull() || !picture.isDetached() || !fourBytesEach(picture.format()) ||
        picture.bytesPerLine() != qsizetype(picture.width()) * 4)
        return;
    try {
        if (isQuarter(turn)) {
            const auto count = std::uint64_t(picture.width()) * std::uint64_t(picture.height());
            visited_.assign((count + 63) / 64, 0);
        }
        // Not shared, so this is the picture's own memory: no copy is made.
        uchar* bits = picture.bits();
        if (isQuarter(turn)) {
            owner_ = new QImage;
            turned_ = QImage(bits, picture.height(), picture.width(), qsizetype(picture.height()) * 4,
                             picture.format(), deleteHolder, owner_);
            if (turned_.isNull()) {
                delete owner_;
                owner_ = nullptr;
                return;
            }
            // As Turns::applied's quarter turns leave it: the other sides' resolutions, the text
            // and pixel ratio kept, no offset and no colour space (Qt's turns drop them).
            turned_.setDevicePixelRatio(picture.devicePixelRatio());
            turned_.setDotsPerMeterX(picture.dotsPerMeterY());
            turned_.setDotsPerMeterY(picture.dotsPerMeterX());
            for (const QString& key : picture.textKeys())
                turned_.setText(key, picture.text(key));
        }
        width_ = picture.width();
        height_ = picture.height();
        pixels_ = reinterpret_cast<quint32*>(bits);
    } catch (const std::bad_alloc&) {
        pixels_ = nullptr;
    }
}

TurnInPlace::~TurnInPlace() = default;

void TurnInPlace::run()
{
    const qsizetype width = width_;
    switch (turn_) {
    case Turn::Clockwise: quarter(true, width_, height_); break;
    case Turn::CounterClockwise: quarter(false, width_, height_); break;
    case Turn::Half: std::reverse(pixels_, pixels_ + width * height_); break;
    case Turn::FlipHorizontal:
        for (int y = 0; y < height_; ++y)
            std::reverse(pixels_ + y * width, pixels_ + (y + 1) * width);
        break;
    case Turn::FlipVertical:
        for (int y = 0; y < height_ / 2; ++y)
            std::swap_ranges(pixels_ + y * width, pixels_ + (y + 1) * width, pixels_ + (height_ - 1 - y) * width);
        break;
    }
}

void TurnInPlace::undo()
{
    // A quarter turn is undone by the other quarter turn of the turned picture; the rest by
    // themselves.
    if (turn_ == Turn::Clockwise)
        quarter(false, height_, width_);
    else if (turn_ == Turn::CounterClockwise)
        quarter(true, height_, width_);
    else
        run();
}

QImage TurnInPlace::result(QImage&& picture)
{
    if (!isQuarter(turn_)) {
        // Its pixels changed beneath it: a new cache key, as after any change (no copy, as
        // nothing shares them).
        picture.bits();
        // As Turns::applied leaves it: Qt's mirrors drop the offset (but of a single pixel),
        // its half turn the colour space too.
        if (turn_ == Turn::Half) {
            picture.setColorSpace(QColorSpace());
            picture.setOffset(QPoint());
        } else if (width_ > 1 || height_ > 1) {
            picture.setOffset(QPoint());
        }
        return std::move(picture);
    }
    *owner_ = std::move(picture);
    return std::move(turned_);
}

void TurnInPlace::quarter(bool clockwise, int width, int height)
{
    transpose(width, height);
    // The transposed picture is `height` wide and `width` tall; mirrored left to right it is
    // turned clockwise, top to bottom counter-clockwise.
    const qsizetype line = height;
    if (clockwise) {
        for (int y = 0; y < width; ++y)
            std::reverse(pixels_ + y * line, pixels_ + (y + 1) * line);
    } else {
        for (int y = 0; y < width / 2; ++y)
            std::swap_ranges(pixels_ + y * line, pixels_ + (y + 1) * line, pixels_ + (width - 1 - y) * line);
    }
}

// The width x height pixels become height x width, each line a former column. The pixel at
// index i (other than the first and last) comes from index i * width mod (count - 1): each
// cycle of that permutation moves with one pixel held aside, the bitmap telling which pixels
// have moved. The next indices of a cycle do not depend on the pixels, so those a few steps
// ahead are fetched early: the moves then wait on memory together, not one by one.
void TurnInPlace::transpose(int width, int height)
{
    if (width == 1 || height == 1)
        return;
    const std::uint64_t count = std::uint64_t(width) * std::uint64_t(height);
    const std::uint64_t last = count - 1;
    const Modulo modulo(last);
    std::fill(visited_.begin(), visited_.end(), 0);
    auto moved = [this](std::uint64_t i) { return (visited_[i / 64] >> (i % 64)) & 1; };
    constexpr int kAhead = 24;
    for (std::uint64_t start = 1; start < last; ++start) {
        if (visited_[start / 64] == ~std::uint64_t(0)) {
            start |= 63;
            continue;
        }
        if (moved(start))
            continue;
        std::uint64_t ahead = start;
        bool aheadEnded = false;
        for (int i = 0; i < kAhead && !aheadEnded; ++i) {
            ahead = modulo.of(ahead * std::uint64_t(width));
            aheadEnded = ahead == start;
            __builtin_prefetch(pixels_ + ahead, 1);
        }
        const quint32 held = pixels_[start];
        std::uint64_t at = start;
        for (;;) {
            if (!aheadEnded) {
                ahead = modulo.of(ahead * std::uint64_t(width));
                aheadEnded = ahead == start;
                __builtin_prefetch(pixels_ + ahead, 1);
                __builtin_prefetch(&visited_[ahead / 64], 1);
            }
            visited_[at / 64] |= std::uint64_t(1) << (at % 64);
            const std::uint64_t from = modulo.of(at * std::uint64_t(width));
            if (from == start) {
                pixels_[at] = held;
                break;
            }
            pixels_[at] = pixels_[from];
            at = from;
        }
    }
}

QImage turnedInPlace(QImage picture, Turns::Turn turn)
{
    TurnInPlace inPlace(picture, turn);
    if (!inPlace.possible())
        return Turns::applied(picture, turn);
    inPlace.run();
    return inPlace.result(std::move(picture));
}

} // namespace kelvara
