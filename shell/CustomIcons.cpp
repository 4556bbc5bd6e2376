#include "shell/CustomIcons.h"

#include "common/PictureScaler.h"
#include "platform/thumbnails/ThumbnailCache.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>

#include <cmath>

namespace kelvara::globals {

namespace {

constexpr int kIconSize = 128;

CustomIconBrowser& browserAccessor()
{
    static CustomIconBrowser accessor;
    return accessor;
}

// Where a picture of the given size sits centred in the icon square: the halves are
// computed in floating point and cut toward zero (a width of 85 gives 21).
QPoint centred(const QSize& size)
{
    return QPoint(static_cast<int>(std::trunc(64 - size.width() / 2.0)),
                  static_cast<int>(std::trunc(64 - size.height() / 2.0)));
}

} // namespace

void setCustomIconBrowser(CustomIconBrowser accessor)
{
    browserAccessor() = std::move(accessor);
}

QImage putIcon(const QImage& picture, const QString& file)
{
    const QImage scaled = PictureScaler::RatioScaleInPixels(picture, kIconSize);
    if (scaled.isNull())
        return QImage();
    // Transparent white outside the picture: it shows as a fresh picture's white wherever
    // the alpha is dropped.
    QImage icon(kIconSize, kIconSize, QImage::Format_ARGB32);
    icon.fill(QColor(255, 255, 255, 0));
    {
        QPainter painter(&icon);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(centred(scaled.size()), scaled);
    }
    // A file that cannot take a thumbnail keeps the one it had, without a word.
    ThumbnailCache::write(file, scaled);
    return icon;
}

void makeCustomIcon(const QImage& picture, const QString& file, const QString& replaced)
{
    const QImage icon = putIcon(picture, file);
    if (icon.isNull() || !browserAccessor())
        return;
    CustomIconCells* browser = browserAccessor()();
    if (!browser)
        return;
    const QString shown = browser->currentFolder();
    if (shown.isEmpty())
        return;
    const QFileInfo info(file);
    const QString path = QDir::cleanPath(info.absoluteFilePath());
    if (QDir::cleanPath(shown) != QDir::cleanPath(info.absolutePath()))
        return; // the browser shows another folder
    const QImage cellPicture = makeCellPicture(icon);
    const QString gone = replaced.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(replaced).absoluteFilePath());
    bool found = false;
    for (int i = 1; i <= browser->bilder(); ++i) {
        const QString cellFile = browser->cellFile(i);
        if (!gone.isEmpty() && cellFile == gone && gone != path)
            browser->setCellFile(i, path);
        else if (cellFile != path)
            continue;
        browser->setCellPicture(i, cellPicture);
        browser->setCellName(i, info.fileName());
        found = true;
    }
    if (!found)
        browser->addOnePicture(path, cellPicture);
}

QImage makeCellPicture(const QImage& icon)
{
    QImage cell(kIconSize, 148, QImage::Format_RGB32);
    cell.fill(Qt::white);
    QPainter painter(&cell);
    painter.fillRect(QRect(0, 0, kIconSize, kIconSize), QColor(180, 180, 180));
    if (!icon.isNull())
        painter.drawImage(centred(icon.size()), icon);
    return cell;
}

} // namespace kelvara::globals
