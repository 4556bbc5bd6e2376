/*
 * Holds the full-screen window's arithmetic as free functions with no shared state: fitting and
 * centring a picture, placing and colouring the caption, mapping backdrop names to colours,
 * parsing the timer period, and stepping through positions while passing over folders.
 */
#include "presentation/slideWinLayout.h"

#include <QRegularExpression>

#include <algorithm>
#include <climits>
#include <cmath>

namespace kelvara::slideLayout {

int fitSide(QSize picture, QSize window)
{
    const int w = picture.width();
    const int h = picture.height();
    const int W = window.width();
    const int H = window.height();
    // Both sides must be strictly smaller; a picture exactly as wide as the window is scaled.
    if (w < W && h < H)
        return 0;
    if (w < h)
        return H - 100;
    // Example: 4000x1000 in 1920x1080 gives 1820 / 4000 * 1000 = 455, under 980, so the side is
    // 1820 and fitSize answers 1820x455.
    if (double(W - 100) / w * h < H - 100)
        return W - 100;
    return H - 100;
}

QSize fitSize(QSize picture, QSize window)
{
    const int side = fitSide(picture, window);
    const int w = picture.width();
    const int h = picture.height();
    // Empty or negative sizes come back unchanged, which also keeps the divisions below off zero.
    if (side == 0 || w <= 0 || h <= 0)
        return picture;
    // The same order of operations as PictureScaler::RatioScaleInPixels, which keeps at least
    // one pixel of a sliver's short side.
    if (w >= h)
        return QSize(side, std::max(1, int(std::trunc(h / double(w) * side))));
    return QSize(std::max(1, int(std::trunc(w / double(h) * side))), side);
}

QRect place(QSize shown, QSize window)
{
    // Example: 1820x455 in 1920x1080 sits at left 50, top trunc(540 - 227.5) = 312.
    const int left = int(std::trunc(window.width() / 2.0 - shown.width() / 2.0));
    const int top = int(std::trunc(window.height() / 2.0 - shown.height() / 2.0));
    return QRect(QPoint(left, top), shown);
}

int captionTop(const QRect& picture, int windowHeight)
{
    const int bottom = picture.top() + picture.height();
    return picture.height() < windowHeight - 80 ? bottom : bottom - 50;
}

QColor captionColor(const QColor& back)
{
    // Alpha is ignored; only pure black gives a white caption.
    return back.rgb() == qRgb(0, 0, 0) ? QColor(255, 255, 255) : QColor(0, 0, 0);
}

QColor backdropColor(const QString& name)
{
    if (name == QLatin1String("Grey"))
        return QColor(150, 150, 150);
    if (name == QLatin1String("White"))
        return QColor(255, 255, 255);
    return QColor(0, 0, 0);
}

int timerPeriod(const QString& text)
{
    // Accepts a leading number such as "10", "2.5", ".5" or "+3"; anything after it is ignored.
    static const QRegularExpression number(QStringLiteral("^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)"));
    const QRegularExpressionMatch match = number.match(text);
    if (!match.hasMatch())
        return 0;
    // Example: "2.5 s" gives 2500; "1.0009" gives 1000.
    const double ms = std::trunc(match.captured(0).trimmed().toDouble() * 1000.0);
    if (!(ms > 0))
        return 0;
    return ms >= double(INT_MAX) ? INT_MAX : int(ms);
}

int stepPosition(int current, int count, bool loop, bool forward, const std::function<bool(int)>& isFolder)
{
    if (count <= 0)
        return 0;
    const int last = forward ? count : 1;
    int position = current;
    // The first move may wrap; the moves over folders that follow never do, so a run of
    // folders ends at the last position at the latest.
    if (forward ? position < count : position > 1)
        position += forward ? 1 : -1;
    else if (loop)
        position = forward ? 1 : count;
    else
        return 0;
    // Pulls a current position beyond count back into range, e.g. 7 of 5 stepping back becomes 5.
    position = std::clamp(position, 1, count);
    while (isFolder(position)) {
        if (position == last)
            return 0;
        position += forward ? 1 : -1;
    }
    return position;
}

} // namespace kelvara::slideLayout
