// Draws the browser's own pictures into the folder given as argument:
//   raw_icon.icns   the thumbnail camera-raw files show (a bundle file);
//   up.png          the icon of the toolbar button that goes up one folder (resource 128).
// Build the kelvara_draw_browser_pictures target and run it in resources/ to renew them.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

bool save(const QImage& image, const QString& path, const char* format)
{
    QImageWriter writer(path, format);
    if (writer.write(image))
        return true;
    std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(writer.errorString()));
    return false;
}

// A film frame with "RAW" across it: a camera's file that is shown, not decoded.
QImage rawIcon()
{
    QImage icon(128, 128, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    QPainter g(&icon);
    g.setRenderHint(QPainter::Antialiasing);
    QPainterPath body;
    body.addRoundedRect(QRectF(14, 24, 100, 80), 10, 10);
    g.fillPath(body, QColor(60, 64, 72));
    g.setBrush(QColor(235, 235, 235));
    g.setPen(Qt::NoPen);
    for (int x = 22; x < 110; x += 14) {
        g.drawRect(QRectF(x, 29, 7, 7));
        g.drawRect(QRectF(x, 92, 7, 7));
    }
    QFont font;
    font.setPixelSize(30);
    font.setBold(true);
    g.setFont(font);
    g.setPen(QColor(250, 250, 250));
    g.drawText(QRectF(14, 40, 100, 48), Qt::AlignCenter, QStringLiteral("RAW"));
    return icon;
}

// An arrow pointing up out of a folder line.
QImage upIcon()
{
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    QPainter g(&icon);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(QColor(40, 40, 40), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    g.drawLine(QPointF(8, 13), QPointF(8, 3));
    g.drawLine(QPointF(4, 7), QPointF(8, 3));
    g.drawLine(QPointF(12, 7), QPointF(8, 3));
    return icon;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());
    bool ok = save(rawIcon(), out.filePath(QStringLiteral("raw_icon.icns")), "icns");
    ok = save(upIcon(), out.filePath(QStringLiteral("icons/128.png")), "png") && ok;
    return ok ? 0 : 1;
}
