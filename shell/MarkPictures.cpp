/*
 * Loads the nine mark badges and their shared mask from a "mark" folder, trying the resource
 * folder before the folder beside the program for each file, and turns the mask's grey into each
 * badge's alpha. loadMarks supplies the two folders to loadMarksFrom, which refills the globals
 * mark and markmask, so a later call replaces what an earlier one loaded.
 */
#include "shell/MarkPictures.h"

#include "shell/BundleResources.h"
#include "platform/pictures/PictureImporter.h"

#include <QFileInfo>
#include <QPainter>

namespace kelvara::globals {

std::array<QImage, 10> mark;
QImage markmask;

namespace {

QImage openPicture(const QString& name, const QString& resourceFolder, const QString& besideFolder)
{
    // A file in the resource folder hides one of the same name beside the program; only a missing
    // file falls through.
    for (const QString& folder : {resourceFolder, besideFolder}) {
        const QString path = folder + QStringLiteral("/mark/") + name;
        if (!QFileInfo(path).isFile())
            continue;
        PictureImporter importer(path);
        return importer.makePicture(); // a file that does not decode leaves the badge empty
    }
    return QImage();
}

// The mask's grey becomes the badge's alpha over the mask's area, as a mask picture drawn
// into the badge's own mask at (0, 0): black shows, white hides.
QImage withMask(const QImage& badge, const QImage& mask)
{
    QImage result = badge.convertToFormat(QImage::Format_ARGB32);
    if (mask.isNull() || result.isNull())
        return result;
    // The mask is drawn over white, so its transparent areas count as white and hide the badge.
    QImage grey(mask.size(), QImage::Format_RGB32);
    grey.fill(Qt::white);
    {
        QPainter painter(&grey);
        painter.drawImage(0, 0, mask);
    }
    // Badge pixels outside the mask's size keep the alpha they had after the ARGB32 conversion.
    const int width = qMin(result.width(), grey.width());
    const int height = qMin(result.height(), grey.height());
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        const auto* maskLine = reinterpret_cast<const QRgb*>(grey.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            const QRgb p = line[x];
            // Alpha is 255 minus the grey: black (0) gives 255 and shows, white gives 0; a grey of
            // 128 gives 127.
            line[x] = qRgba(qRed(p), qGreen(p), qBlue(p), 255 - qGray(maskLine[x]));
        }
    }
    return result;
}

} // namespace

void loadMarksFrom(const QString& resourceFolder, const QString& besideFolder)
{
    // The mask is read first because each badge takes its alpha from it; with no mask, the badges
    // keep their own alpha.
    markmask = openPicture(QStringLiteral("mark_mask.tif"), resourceFolder, besideFolder);
    mark[0] = QImage();
    for (int n = 1; n <= 9; ++n) {
        const QImage badge = openPicture(QStringLiteral("mark%1.tif").arg(n), resourceFolder, besideFolder);
        mark[n] = withMask(badge, markmask);
    }
}

void loadMarks()
{
    loadMarksFrom(bundleResourceFolder(), applicationFolder());
}

} // namespace kelvara::globals
