// Draws the nine mark badges and their shared mask into the folder given as argument:
// mark1.tif ... mark9.tif (RGB) and mark_mask.tif (grey: black shows, white hides).
// Build the kelvara_draw_marks target and run it in this folder to renew the files.
#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <cstdio>

namespace {

// Small enough to sit in the 32 pixels the grid keeps at a cell's top right corner.
constexpr int kSide = 26;

const QColor kColours[9] = {
    QColor(214, 48, 49),  QColor(230, 126, 34), QColor(196, 160, 0),
    QColor(46, 160, 67),  QColor(0, 150, 160),  QColor(41, 98, 209),
    QColor(94, 72, 196),  QColor(150, 60, 180), QColor(205, 60, 130),
};

bool save(const QImage& image, const QString& path)
{
    QImageWriter writer(path, "tiff");
    writer.setCompression(1); // LZW
    if (writer.write(image))
        return true;
    std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(writer.errorString()));
    return false;
}

QImage mask()
{
    QImage image(kSide, kSide, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawEllipse(QRectF(0, 0, kSide, kSide));
    return image;
}

QImage badge(int n)
{
    QImage image(kSide, kSide, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // A white rim keeps the badge apart from any thumbnail under it.
    painter.setPen(Qt::NoPen);
    painter.setBrush(kColours[n - 1]);
    painter.drawEllipse(QRectF(2, 2, kSide - 4, kSide - 4));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(16);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, kSide, kSide), Qt::AlignCenter, QString::number(n));
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: kelvara_draw_marks <folder>\n", stderr);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    bool ok = save(mask(), folder + QStringLiteral("/mark_mask.tif"));
    for (int n = 1; n <= 9; ++n)
        ok = save(badge(n), folder + QStringLiteral("/mark%1.tif").arg(n)) && ok;
    return ok ? 0 : 1;
}
