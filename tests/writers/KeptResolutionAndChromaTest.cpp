#include "tests/support/FileBytes.h"
#include "tests/platform/pictures/PictureFixtures.h"
#include "tests/viewer/ViewerFixtures.h"
#include "tests/support/NoisePicture.h"
#include "tests/support/PdfPictures.h"

#include "batch/BatchConvert.h"
#include "platform/export/PictureExporter.h"
#include "platform/pictures/PictureImporter.h"
#include "viewer/ViewerSaving.h"

#include <QBuffer>
#include <QDir>
#include <QImageWriter>
#include <QPrinter>
#include <QtEndian>

#include <exiv2/exiv2.hpp>

#include <cmath>

namespace kelvara::test {

namespace {

// The resolutions a file states, each where a reader such as exiftool finds it: JFIF's
// density with a unit, PNG's pHYs in metres, and the XResolution and YResolution of EXIF or
// of a TIFF's own directory, in pixels per inch.
struct Stated {
    std::string where;
    double x = 0;
    double y = 0;
};

std::vector<Stated> statedResolutions(const QString& path)
{
    std::vector<Stated> stated;
    const QByteArray bytes = readFile(path);
    auto be16 = [&](qsizetype at) { return qFromBigEndian<quint16>(bytes.constData() + at); };
    auto be32 = [&](qsizetype at) { return qFromBigEndian<quint32>(bytes.constData() + at); };
    if (bytes.startsWith("\xFF\xD8")) {
        for (qsizetype at = 2; at + 4 <= bytes.size() && quint8(bytes[at]) == 0xFF && quint8(bytes[at + 1]) != 0xDA;
             at += 2 + be16(at + 2)) {
            if (quint8(bytes[at + 1]) != 0xE0 || bytes.mid(at + 4, 5) != QByteArray("JFIF\0", 5))
                continue;
            const int unit = quint8(bytes[at + 11]);
            const double perUnit = unit == 2 ? 2.54 : 1;
            if (unit == 1 || unit == 2)
                stated.push_back({"JFIF", be16(at + 12) * perUnit, be16(at + 14) * perUnit});
        }
    } else if (bytes.startsWith("\x89PNG")) {
        for (qsizetype at = 8; at + 8 <= bytes.size(); at += 12 + be32(at)) {
            if (bytes.mid(at + 4, 4) == "pHYs" && quint8(bytes[at + 16]) == 1)
                stated.push_back({"pHYs", be32(at + 8) * 0.0254, be32(at + 12) * 0.0254});
        }
    } else if (bytes.mid(4, 4) == "jP  ") {
        // JP2 boxes: the header box holds the resolution box, which holds the capture and
        // display resolutions in grid points per metre (vertical first).
        for (qsizetype at = 0; at + 8 <= bytes.size();) {
            const qsizetype length = be32(at) == 0 ? bytes.size() - at : be32(at);
            const QByteArray type = bytes.mid(at + 4, 4);
            if (type == "jp2c" || length < 8)
                break;
            if (type == "jp2h" || type == "res ") {
                at += 8;
                continue;
            }
            if ((type == "resc" || type == "resd") && length >= 18) {
                const double vertical = be16(at + 8) / double(be16(at + 10)) * std::pow(10.0, qint8(bytes[at + 16]));
                const double horizontal = be16(at + 12) / double(be16(at + 14)) * std::pow(10.0, qint8(bytes[at + 17]));
                stated.push_back({type.toStdString(), horizontal * 0.0254, vertical * 0.0254});
            }
            at += length;
        }
    }
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    image->readMetadata();
    const Exiv2::ExifData& exif = image->exifData();
    const auto x = exif.findKey(Exiv2::ExifKey("Exif.Image.XResolution"));
    const auto y = exif.findKey(Exiv2::ExifKey("Exif.Image.YResolution"));
    if (x != exif.end() && y != exif.end()) {
        const auto unit = exif.findKey(Exiv2::ExifKey("Exif.Image.ResolutionUnit"));
        const double perUnit = unit != exif.end() && unit->toLong() == 3 ? 2.54 : 1;
        stated.push_back({bytes.startsWith("II") || bytes.startsWith("MM") ? "TIFF" : "EXIF",
                          x->toFloat() * perUnit, y->toFloat() * perUnit});
    }
    return stated;
}

// Every resolution the file states is `dpi`, and it states one.
void expectStates(const QString& path, double dpi)
{
    const std::vector<Stated> stated = statedResolutions(path);
    EXPECT_FALSE(stated.empty()) << path.toStdString();
    for (const Stated& s : stated) {
        EXPECT_NEAR(s.x, dpi, 0.05) << s.where;
        EXPECT_NEAR(s.y, dpi, 0.05) << s.where;
    }
}

QImage at(QImage picture, int dotsPerMeter)
{
    picture.setDotsPerMeterX(dotsPerMeter);
    picture.setDotsPerMeterY(dotsPerMeter);
    return picture;
}

// A JPEG whose JFIF header states `unit` and `density`, and EXIF 300 pixels per inch.
QByteArray jpegWithExif300(const QString& path, quint8 unit, quint16 density)
{
    QByteArray bytes = qtBytes(at(quadrantPicture(600, 300), 2835), "jpeg");
    EXPECT_EQ(bytes.mid(6, 5), QByteArray("JFIF\0", 5));
    bytes[13] = char(unit);
    qToBigEndian(density, bytes.data() + 14);
    qToBigEndian(density, bytes.data() + 16);
    EXPECT_TRUE(writeFile(path, bytes));
    EXPECT_TRUE(addMetadata(path, {{QStringLiteral("Exif.Image.XResolution"), QStringLiteral("300/1")},
                                   {QStringLiteral("Exif.Image.YResolution"), QStringLiteral("300/1")},
                                   {QStringLiteral("Exif.Image.ResolutionUnit"), QStringLiteral("2")}}));
    return readFile(path);
}

// How many luma samples a JPEG frame's chroma sample covers across and down, from its frame
// header; empty when the file has no three-component frame.
QSize chromaSampling(const QString& path)
{
    const QByteArray bytes = readFile(path);
    for (qsizetype at = 2; at + 4 <= bytes.size() && quint8(bytes[at]) == 0xFF;
         at += 2 + qFromBigEndian<quint16>(bytes.constData() + at + 2)) {
        const int code = quint8(bytes[at + 1]);
        if (code != 0xC0 && code != 0xC1 && code != 0xC2)
            continue;
        if (quint8(bytes[at + 9]) != 3)
            return QSize();
        const int luma = quint8(bytes[at + 11]);
        const int chroma = quint8(bytes[at + 14]);
        return QSize((luma >> 4) / (chroma >> 4), (luma & 15) / (chroma & 15));
    }
    return QSize();
}

class WrittenResolution : public ViewerTest {
protected:
    void SetUp() override
    {
        ViewerTest::SetUp();
        QDir().mkpath(home.file(QStringLiteral("sources")));
        QDir().mkpath(home.file(QStringLiteral("out")));
        const QImage picture = quadrantPicture(600, 300);
        // Sources of 300 pixels per inch, each stating it its own way.
        sources = {
            {QStringLiteral("jfif-aspect-exif.jpg"), jpegWithExif300(source("jfif-aspect-exif.jpg"), 0, 1)},
            {QStringLiteral("jfif72-exif.jpg"), jpegWithExif300(source("jfif72-exif.jpg"), 1, 72)},
            {QStringLiteral("phys.png"), qtBytes(at(picture, 11811), "png")},
            {QStringLiteral("tags.tif"), tiffBytes(picture, 300)},
        };
        for (const auto& [name, bytes] : sources)
            ASSERT_TRUE(writeFile(source(name), bytes));
    }

    QString source(const QString& name) const { return home.file(QStringLiteral("sources/") + name); }
    QString out(const QString& name) const { return home.file(QStringLiteral("out/") + name); }

    // The PDF the viewer prints of the picture, written as a PNG and opened.
    QByteArray printedAsPdf(const QImage& picture)
    {
        const QString pdf = out(QStringLiteral("print.pdf"));
        ui.printerScript = [pdf](QPrinter& printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
        };
        const QString path = out(QStringLiteral("printed.png"));
        EXPECT_TRUE(writeFile(path, qtBytes(picture, "png")));
        EXPECT_TRUE(program->OpenImage(path));
        if (globals::openPrevWins.isEmpty())
            return {};
        prevWin* viewer = globals::openPrevWins.last().data();
        ui.printAnswers.push_back(true);
        viewer->FilePrint_Action();
        viewer->close();
        return readFile(pdf);
    }

    std::vector<std::pair<QString, QByteArray>> sources;
    // The formats a photograph is usually written in.
    const std::vector<ExportFormat> formats = {ExportFormat::Jpeg, ExportFormat::Tiff, ExportFormat::Png};
};

} // namespace

TEST_F(WrittenResolution, EveryWriterKeepsTheResolutionTheFileStates)
{
    for (const auto& [name, bytes] : sources) {
        SCOPED_TRACE(name.toStdString());
        PictureImporter importer(source(name));
        const auto description = importer.imageDescription();
        ASSERT_TRUE(description.has_value());
        EXPECT_DOUBLE_EQ(description->horizontalResolution, 300);

        for (const ExportFormat format : formats) {
            const QString extension = QLatin1String(exportFormatRow(format).extension);
            SCOPED_TRACE(extension.toStdString());

            // Export Picture and Convert Image: the picture at its own resolution.
            const QString exported = out(QStringLiteral("exported.") + extension);
            PictureExporter exporter;
            exporter.OpenExporter(format);
            exporter.setInputPicture(importer.makePicture());
            exporter.setOutputFile(exported, ExistingFile::Replace);
            exporter.setExifEnabled(true);
            exporter.setMetaDataString(importer.metadataBlock());
            ASSERT_TRUE(exporter.Export());
            expectStates(exported, 300);

            // The batch.
            batchSetting s;
            s.format = exportFormatIndex(format);
            s.quality = 768;
            const auto opened = openPicture(source(name), s);
            ASSERT_TRUE(opened.has_value());
            const QString batched = out(QStringLiteral("batched.") + extension);
            ASSERT_TRUE(writeFile(batched, convertPicture(*opened, s, nullptr)));
            expectStates(batched, 300);
        }
    }
}

TEST_F(WrittenResolution, TheViewerSavesExportsAndPrintsAtTheFilesResolution)
{
    const QSizeF letter(612, 792);
    for (const auto& [name, bytes] : sources) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(writeFile(source(name), bytes));
        ASSERT_TRUE(program->OpenImage(source(name)));
        prevWin* viewer = globals::openPrevWins.last().data();

        // Printed at 24 % of its pixels in points: 600 x 300 pixels are 2 x 1 inches.
        const PrintPlacement place = printPlacement(viewer->rpict.size(), viewer->info.HorizResolution, letter);
        EXPECT_DOUBLE_EQ(place.width, 144);
        EXPECT_DOUBLE_EQ(place.height, 72);

        // Export Picture..., in each format.
        for (const ExportFormat format : formats) {
            const QString exported = out(QStringLiteral("viewer-export.") + QLatin1String(exportFormatRow(format).extension));
            ui.fileAnswers.push_back(exported);
            viewer->FileSave_Action();
            expectStates(exported, 300);
        }

        // Save As, in each format.
        for (const ExportFormat format : formats) {
            const QString saved = out(QStringLiteral("saved-as.") + QLatin1String(exportFormatRow(format).extension));
            ui.fileAnswers.push_back(saved);
            ASSERT_TRUE(viewer->SaveTheFileAs(QLatin1String(exportFormatRow(format).type), 768, QFileInfo(saved).fileName()));
            expectStates(saved, 300);
        }
        viewer->close();

        // Save in place, the picture turned half round.
        ASSERT_TRUE(writeFile(source(name), bytes));
        ASSERT_TRUE(program->OpenImage(source(name)));
        viewer = globals::openPrevWins.last().data();
        viewer->turnPicture(Turns::Turn::Half);
        ASSERT_TRUE(viewer->Save());
        expectStates(source(name), 300);
        viewer->close();
    }
}

// A WebP states its resolution in its EXIF, a JP2 file in its resolution box: each is read,
// and written again by every writer, a JP2 file's own box included.
TEST_F(WrittenResolution, WebPAndJpeg2000ResolutionsAreReadAndWritten)
{
    const QImage picture = quadrantPicture(600, 300);
    QByteArray jfif200PerCm = qtBytes(at(picture, 2835), "jpeg");
    ASSERT_EQ(jfif200PerCm.mid(6, 5), QByteArray("JFIF\0", 5));
    jfif200PerCm[13] = 2;
    qToBigEndian(quint16(200), jfif200PerCm.data() + 14);
    qToBigEndian(quint16(200), jfif200PerCm.data() + 16);
    ASSERT_TRUE(writeFile(source("exif180.webp"), qtBytes(at(picture, 2835), "webp")));
    ASSERT_TRUE(addMetadata(source("exif180.webp"), {{QStringLiteral("Exif.Image.XResolution"), QStringLiteral("180/1")},
                                                      {QStringLiteral("Exif.Image.YResolution"), QStringLiteral("180/1")},
                                                      {QStringLiteral("Exif.Image.ResolutionUnit"), QStringLiteral("2")}}));
    const struct {
        const char* name;
        QByteArray bytes; // empty: written by the test already
        double dpi;
    } rows[] = {
        {"exif180.webp", {}, 180},
        {"phys350.png", qtBytes(at(picture, 13780), "png"), 350},
        {"jfif200-per-cm.jpg", jfif200PerCm, 508},
    };
    const std::vector<ExportFormat> targets = {ExportFormat::Jpeg, ExportFormat::Tiff, ExportFormat::Png,
                                               ExportFormat::Jpeg2000};
    auto exportAs = [&](const QString& from, ExportFormat format, const QString& to) {
        PictureImporter importer(from);
        PictureExporter exporter;
        exporter.OpenExporter(format);
        exporter.setInputPicture(importer.makePicture());
        exporter.setOutputFile(to, ExistingFile::Replace);
        exporter.setExifEnabled(true);
        exporter.setMetaDataString(importer.metadataBlock());
        return exporter.Export();
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString name = QLatin1String(row.name);
        if (!row.bytes.isEmpty())
            ASSERT_TRUE(writeFile(source(name), row.bytes));
        const auto description = PictureImporter(source(name)).imageDescription();
        ASSERT_TRUE(description.has_value());
        EXPECT_DOUBLE_EQ(description->horizontalResolution, row.dpi);
        EXPECT_DOUBLE_EQ(description->verticalResolution, row.dpi);
        for (const ExportFormat format : targets) {
            const QString extension = QLatin1String(exportFormatRow(format).extension);
            SCOPED_TRACE(extension.toStdString());
            const QString written = out(QStringLiteral("written.") + extension);
            ASSERT_TRUE(exportAs(source(name), format, written));
            expectStates(written, row.dpi);
        }

        // The JP2 file read back states it, and hands it on to the next file.
        const QString jp2 = out(QStringLiteral("written.jp2"));
        const auto jp2Description = PictureImporter(jp2).imageDescription();
        ASSERT_TRUE(jp2Description.has_value());
        EXPECT_DOUBLE_EQ(jp2Description->horizontalResolution, row.dpi);
        for (const ExportFormat format : {ExportFormat::Jpeg, ExportFormat::Jpeg2000}) {
            const QString again = out(QStringLiteral("again.") + QLatin1String(exportFormatRow(format).extension));
            ASSERT_TRUE(exportAs(jp2, format, again));
            expectStates(again, row.dpi);
        }
    }
}

// Above 7200 pixels per inch the whole per cent of the print scale is 0: the page still gets
// the picture, at its exact size.
TEST_F(WrittenResolution, AScanOfMoreThan7200PixelsPerInchPrintsItsPicture)
{
    // 9600 pixels per inch: 960 x 640 pixels are 7.2 x 4.8 points.
    const QImage picture = at(noisePicture(960, 640), 377953);
    EXPECT_EQ(firstPdfPicture(printedAsPdf(picture)), picture.convertToFormat(QImage::Format_RGB32));
}

} // namespace kelvara::test

namespace kelvara::test {

// Saved in place at its own quality, a JPEG keeps how finely it stores colour; a quarter turn
// turns the sampling with the picture.
TEST_F(WrittenResolution, SaveInPlaceKeepsTheChromaSampling)
{
    const struct {
        const char* name;
        QSize sampling;
        Turns::Turn turn;
        QSize saved;
    } rows[] = {
        {"444.jpg", QSize(1, 1), Turns::Turn::Half, QSize(1, 1)},
        {"420.jpg", QSize(2, 2), Turns::Turn::Half, QSize(2, 2)},
        {"422.jpg", QSize(2, 1), Turns::Turn::FlipHorizontal, QSize(2, 1)},
        {"422-turned.jpg", QSize(2, 1), Turns::Turn::Clockwise, QSize(1, 2)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = out(QLatin1String(row.name));
        JpegLayout layout;
        layout.lumaH = row.sampling.width();
        layout.lumaV = row.sampling.height();
        ASSERT_TRUE(writeFile(path, libjpegBytes(quadrantPicture(64, 48), layout)));
        ASSERT_EQ(chromaSampling(path), row.sampling);
        ASSERT_TRUE(program->OpenImage(path));
        prevWin* viewer = globals::openPrevWins.last().data();
        viewer->turnPicture(row.turn);
        ASSERT_TRUE(viewer->Save());
        EXPECT_EQ(chromaSampling(path), row.saved);
        EXPECT_EQ(PictureImporter(path).quality(), viewer->info.quality);
        viewer->close();
    }
}

// The page gets the picture's own pixels: deflated in a PDF, never JPEG-compressed again.
TEST_F(WrittenResolution, PrintingHandsThePageThePixelsUnchanged)
{
    const QImage picture = at(noisePicture(120, 80), 11811);
    const QByteArray printed = printedAsPdf(picture);
    const QString dictionary = firstPdfPictureDictionary(printed);
    EXPECT_TRUE(dictionary.contains(QLatin1String("/FlateDecode"))) << dictionary.toStdString();
    EXPECT_FALSE(dictionary.contains(QLatin1String("/DCTDecode"))) << dictionary.toStdString();
    EXPECT_EQ(firstPdfPicture(printed), picture.convertToFormat(QImage::Format_RGB32));
}

} // namespace kelvara::test
