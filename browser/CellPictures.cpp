#include "browser/CellPictures.h"

#include "shell/BundleResources.h"
#include "shell/CustomIcons.h"

#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

namespace kelvara::CellPictures {

namespace {

constexpr int kWidth = 128;
constexpr int kHeight = 148;

QImage emptyCell()
{
    QImage cell(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    cell.fill(Qt::transparent);
    return cell;
}

// A plain folder drawn for the program, for desktops whose icon theme has none.
QImage drawnFolder()
{
    QImage icon(128, 128, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter g(&icon);
    g.setRenderHint(QPainter::Antialiasing);
    QPainterPath tab;
    tab.addRoundedRect(QRectF(10, 22, 46, 20), 5, 5);
    g.fillPath(tab, QColor(222, 170, 70));
    QPainterPath body;
    body.addRoundedRect(QRectF(8, 32, 112, 80), 7, 7);
    g.fillPath(body, QColor(240, 190, 80));
    g.setPen(QPen(QColor(180, 130, 40), 2));
    g.drawPath(body);
    return icon;
}

QImage systemFolder()
{
    const QIcon themed = QIcon::fromTheme(QStringLiteral("folder"));
    if (!themed.isNull()) {
        const QImage picture = themed.pixmap(128, 128).toImage();
        if (!picture.isNull())
            return picture;
    }
    return drawnFolder();
}

} // namespace

// Cells keep their pictures at 16 bits per pixel: a folder of thousands of thumbnails holds
// one per cell.
static QImage compact(const QImage& cell)
{
    return cell.convertToFormat(QImage::Format_RGB16);
}

QImage placeholder()
{
    // One picture shared by every waiting cell.
    static const QImage shared = compact(globals::makeCellPicture(QImage()));
    return shared;
}

QImage cellPicture(const QImage& thumbnail)
{
    if (thumbnail.isNull())
        return placeholder();
    // Scaled with its transparency (a thumbnail cached by another program may be smaller
    // than 128), so the grey shows through where the thumbnail has none.
    const QImage scaled = thumbnail.width() >= thumbnail.height()
        ? thumbnail.scaledToWidth(128, Qt::SmoothTransformation)
        : thumbnail.scaledToHeight(128, Qt::SmoothTransformation);
    return compact(globals::makeCellPicture(scaled));
}

QImage folderPicture()
{
    const QImage icon = systemFolder();
    QImage cell = emptyCell();
    QPainter g(&cell);
    g.setRenderHint(QPainter::SmoothPixmapTransform);
    const int w = icon.width() / 2;
    const int h = icon.height() / 2;
    g.drawImage(QRect(int(128 / 2 - icon.width() / 4.0), int(148 / 2 - icon.height() / 4.0 - 10), w, h), icon);
    return cell;
}

QImage rawIcon()
{
    const QString name = QStringLiteral("raw_icon.icns");
    QString path = QDir(globals::bundleResourceFolder()).filePath(name);
    if (!QFileInfo::exists(path))
        path = QDir(globals::applicationFolder()).filePath(name);
    QImageReader reader(path);
    reader.setFormat("icns");
    const QImage icon = reader.read();
    if (icon.isNull())
        return QImage();
    QImage picture(128, 128, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter g(&picture);
    const QImage fitted = icon.width() > 128 || icon.height() > 128
        ? icon.scaled(128, 128, Qt::KeepAspectRatio, Qt::SmoothTransformation)
        : icon;
    g.drawImage(QPoint(int(64 - fitted.width() / 2.0), int(64 - fitted.height() / 2.0)), fitted);
    return picture;
}

} // namespace kelvara::CellPictures
