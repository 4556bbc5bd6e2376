#include "presentation/IndexSheet.h"

#include "common/Injected.h"
#include "common/ItemPipeline.h"
#include "common/PictureScaler.h"
#include "common/QtPoolWork.h"
#include "platform/runtime/CoThread.h"
#include "platform/runtime/ModalUi.h"
#include "presentation/SourcePicture.h"

#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <memory>
#include <new>

namespace kelvara::IndexSheet {

namespace {

// Beyond this a sheet cannot be held as one picture (4 bytes a pixel, 2 GiB at most).
constexpr qint64 kMaxSheetBytes = qint64(1) << 31;
constexpr int kIconSide = 32;

// A 4 x 4 ordered dither: unlike error diffusion it leaves a plain backdrop plain, and its
// pattern stays put where pictures meet the backdrop.
constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
constexpr int kCubeLevels = 6;
constexpr int kCubeStart = 2; // after the backdrop and the text colour

int cubeLevel(int value, int threshold)
{
    // value / 51 levels apart, the fraction compared with the dither threshold
    const int scaled = value * (kCubeLevels - 1);
    const int level = scaled / 255;
    const int fraction = (scaled % 255) * 16 / 255;
    return std::min(level + (fraction > threshold ? 1 : 0), kCubeLevels - 1);
}

QImage toIndexed8(const QImage& sheet, const Colours& colours)
{
    const QImage source = sheet.convertToFormat(QImage::Format_RGB32);
    QImage indexed(source.size(), QImage::Format_Indexed8);
    if (indexed.isNull())
        throw std::bad_alloc();
    QList<QRgb> table = {colours.backdrop.rgb(), colours.text.rgb()};
    for (int r = 0; r < kCubeLevels; ++r)
        for (int g = 0; g < kCubeLevels; ++g)
            for (int b = 0; b < kCubeLevels; ++b)
                table.append(qRgb(r * 51, g * 51, b * 51));
    indexed.setColorTable(table);
    const QRgb backdrop = colours.backdrop.rgb() & RGB_MASK;
    const QRgb text = colours.text.rgb() & RGB_MASK;
    for (int y = 0; y < source.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        uchar* out = indexed.scanLine(y);
        for (int x = 0; x < source.width(); ++x) {
            const QRgb pixel = in[x] & RGB_MASK;
            if (pixel == backdrop) {
                out[x] = 0;
            } else if (pixel == text) {
                out[x] = 1;
            } else {
                const int t = kBayer[y & 3][x & 3];
                out[x] = uchar(kCubeStart + cubeLevel(qRed(pixel), t) * 36 + cubeLevel(qGreen(pixel), t) * 6 +
                               cubeLevel(qBlue(pixel), t));
            }
        }
    }
    indexed.setDotsPerMeterX(sheet.dotsPerMeterX());
    indexed.setDotsPerMeterY(sheet.dotsPerMeterY());
    return indexed;
}

Injected<DrawingRunner>& drawingRunner()
{
    static Injected<DrawingRunner> installed([](std::function<void()> job) {
        DecodePool& pool = DecodePool::awaited();
        pool.start(pool.newBatch(), std::move(job));
    });
    return installed;
}

// The sheet being drawn and its painter, held by the one step that runs: each step is awaited
// before the next is sent.
struct Canvas {
    QImage sheet;
    std::unique_ptr<QPainter> painter;
};

// Runs `step` where the sheet is drawn and waits for it, the event loop turning; what it threw
// is thrown here. A run unwound meanwhile leaves the step to end on its own with what it holds.
void awaitStep(std::function<void()> step)
{
    struct Outcome {
        std::atomic<bool> ended{false};
        std::exception_ptr failure;
    };
    const auto outcome = std::make_shared<Outcome>();
    Wakeup landed;
    drawingRunner().get()([outcome, step = std::move(step), wake = landed.waker()] {
        try {
            step();
        } catch (...) {
            outcome->failure = std::current_exception();
        }
        outcome->ended = true;
        wake();
    });
    while (!outcome->ended)
        landed.wait(50);
    if (outcome->failure)
        std::rethrow_exception(outcome->failure);
}

} // namespace

void setDrawingRunner(DrawingRunner runner)
{
    drawingRunner().set(std::move(runner));
}

int rows(int places, int cols)
{
    if (places <= 0 || cols <= 0)
        return 0;
    return int((qint64(places) + cols - 1) / cols);
}

std::optional<QSize> sheetSize(int size, int cols, int rows)
{
    if (size < 1 || cols < 1 || rows < 0)
        return std::nullopt;
    const qint64 width = (qint64(size) + 10) * cols + 10;
    const qint64 height = (qint64(size) + 40) * rows + 20;
    if (width > std::numeric_limits<int>::max() / 4 || height > std::numeric_limits<int>::max() ||
        width * height * 4 > kMaxSheetBytes)
        return std::nullopt;
    return QSize(int(width), int(height));
}

QPoint placeOrigin(int size, int row, int col)
{
    return QPoint((size + 10) * col + 10, 30 + (size + 40) * row);
}

QPoint nameBaseline(const QPoint& origin, int pictureHeight, int textSize)
{
    return QPoint(origin.x() + 10, origin.y() + pictureHeight + (textSize < 12 ? 20 : 23));
}

int placeholderIconOffset(int size)
{
    return size / 2 - 18;
}

QString headerText(const QString& topText, int pictures)
{
    const QString count = QString::number(pictures) + QStringLiteral(" images");
    return topText.isEmpty() ? count : topText + QStringLiteral(", ") + count;
}

Colours coloursForBackdrop(int row)
{
    switch (row) {
    case 0:
        return {QColor(255, 255, 255), QColor(0, 0, 0)};
    case 1:
        return {QColor(150, 150, 150), QColor(0, 0, 0)};
    default:
        return {QColor(0, 0, 0), QColor(255, 255, 255)};
    }
}

QImage atDepth(const QImage& sheet, int depth, const Colours& colours)
{
    switch (depth) {
    case 8:
        return toIndexed8(sheet, colours);
    case 16:
        return sheet.convertToFormat(QImage::Format_RGB555);
    default:
        return sheet.convertToFormat(QImage::Format_RGB32);
    }
}

QImage documentIcon()
{
    QImage icon(kIconSide, kIconSide, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // A sheet of paper with its top right corner folded down.
    QPainterPath page;
    page.moveTo(6.5, 1.5);
    page.lineTo(19.5, 1.5);
    page.lineTo(26.5, 8.5);
    page.lineTo(26.5, 30.5);
    page.lineTo(6.5, 30.5);
    page.closeSubpath();
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::white);
    painter.drawPath(page);
    QPainterPath fold;
    fold.moveTo(19.5, 1.5);
    fold.lineTo(19.5, 8.5);
    fold.lineTo(26.5, 8.5);
    painter.setBrush(QColor(200, 200, 200));
    painter.drawPath(fold);
    painter.setPen(QPen(QColor(150, 150, 150), 1));
    for (int y = 13; y <= 25; y += 3)
        painter.drawLine(10, y, 22, y);
    return icon;
}

QImage placeholder(int size)
{
    QImage picture(size, size, QImage::Format_RGB32);
    if (picture.isNull())
        throw std::bad_alloc();
    picture.fill(Qt::white);
    QPainter painter(&picture);
    const int x = placeholderIconOffset(size);
    painter.drawImage(QPoint(x, x), documentIcon());
    return picture;
}

std::optional<Sheet> draw(const Job& job, const Hooks& hooks)
{
    const int n = int(job.items.size());
    const int rowTotal = rows(n, job.cols);
    const auto size = sheetSize(job.size, job.cols, rowTotal);
    if (!size)
        throw std::bad_alloc();
    // A sheet of a few hundred places is tens of megabytes to fill, draw on and convert.
    const auto canvas = std::make_shared<Canvas>();
    awaitStep([canvas, size = *size, colours = job.colours, tfont = job.tfont, tsize = job.tsize] {
        canvas->sheet = QImage(size, QImage::Format_RGB32);
        if (canvas->sheet.isNull())
            throw std::bad_alloc();
        canvas->sheet.fill(colours.backdrop);
        canvas->painter = std::make_unique<QPainter>(&canvas->sheet);
        canvas->painter->setPen(colours.text);
        QFont font(tfont);
        font.setPixelSize(std::max(tsize, 1));
        canvas->painter->setFont(font);
    });

    if (hooks.started)
        hooks.started(n);
    // The pictures are decoded, reduced and fitted a few ahead on the decoding pool; they are
    // placed in order.
    const auto isPicture = [](const SourceItem& item) {
        return !item.file.isEmpty() && !item.folder && !QFileInfo(item.file).isDir();
    };
    DecodePool& pool = DecodePool::shared();
    // Shared, not copied: the work is copied for every item handed to the pool.
    const auto items = std::make_shared<const std::vector<SourceItem>>(job.items);
    ItemPipeline<QImage> fitted(
        n,
        [items, size = job.size, isPicture](int k) {
            const SourceItem& item = (*items)[std::size_t(k)];
            return isPicture(item) ? openSourcePictureFitted(item.file, size) : QImage();
        },
        pool.threadCount() + 1, pool);
    const std::function<bool()> stopped = hooks.stopRequested ? hooks.stopRequested : [] { return false; };
    int pictures = 0;
    int j = 1;
    for (int r = 0; r < rowTotal && j <= n; ++r) {
        for (int c = 0; c < job.cols && j <= n; ++c) {
            const SourceItem& item = job.items[std::size_t(j - 1)];
            std::optional<QImage> taken = fitted.take(j - 1, stopped);
            if (!taken) {
                // Stop ends the sheet after this row: nothing beyond it is started.
                fitted.finishOnly(std::min(n, j - c + job.cols - 1) - 1);
                taken = fitted.take(j - 1);
            }
            if (isPicture(item)) {
                if (!taken->isNull())
                    ++pictures;
                awaitStep([canvas, thumbnail = std::move(*taken), side = job.size, tsize = job.tsize,
                           origin = placeOrigin(job.size, r, c), name = QFileInfo(item.file).fileName()]() mutable {
                    if (thumbnail.isNull())
                        thumbnail = PictureScaler::RatioScaleInPixels(placeholder(side), side);
                    if (thumbnail.isNull())
                        throw std::bad_alloc();
                    canvas->painter->drawImage(origin, thumbnail);
                    canvas->painter->drawText(nameBaseline(origin, thumbnail.height(), tsize), name);
                });
            }
            ++j;
            if (hooks.placeDone)
                hooks.placeDone(j - 1, n);
            if (j <= n)
                turn();
        }
        if (j > n)
            break;
        if (hooks.stopRequested && hooks.stopRequested()) {
            modalUi().beep();
            return std::nullopt;
        }
        turn();
    }
    awaitStep([canvas, header = headerText(job.ttext, pictures), depth = job.pdepth, colours = job.colours] {
        canvas->painter->drawText(QPoint(13, 18), header);
        canvas->painter.reset();
        // Qt spreads a big conversion over its own pool, which the window's paints wait for.
        runInQtsPool([&] { canvas->sheet = atDepth(canvas->sheet, depth, colours); });
        if (canvas->sheet.isNull())
            throw std::bad_alloc();
    });
    return Sheet{canvas->sheet, pictures};
}

} // namespace kelvara::IndexSheet
