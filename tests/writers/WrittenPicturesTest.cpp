#include "tests/platform/pictures/PictureFixtures.h"
#include "tests/viewer/ViewerFixtures.h"

#include "batch/BatchConvert.h"
#include "platform/export/PictureExporter.h"
#include "platform/export/PictureTransforms.h"
#include "platform/pictures/ColorProfile.h"
#include "platform/pictures/ColorRule.h"
#include "platform/pictures/MetadataReader.h"
#include "platform/pictures/PictureImporter.h"
#include "platform/pictures/StoredPixels.h"
#include "presentation/SourcePicture.h"
#include "presentation/slideWin.h"
#include "viewer/FormatWindow.h"

#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTransform>

namespace kelvara::test {

namespace {

// A source as the program opens it: its picture, profile and tags.
struct Opened {
    QImage picture;
    QByteArray profile;
    PictureTags tags;
    int depth = 0;
};

Opened openAsTheViewerDoes(const QString& path)
{
    PictureImporter importer(path);
    Opened opened;
    opened.picture = importer.makePicture();
    opened.profile = importer.iccProfile();
    opened.tags = importer.tags();
    if (const auto description = importer.imageDescription())
        opened.depth = description->depth;
    return opened;
}

// What the source's colours are on any screen: sRGB, through its profile when that is RGB;
// an ink or grey source's as LittleCMS makes them from the file itself.
QImage expectedColours(const SourcePicture& source, const QString& path, const Opened& opened)
{
    const QImage fromSamples = littleCmsColours(path);
    if (!fromSamples.isNull())
        return fromSamples;
    return srgbReference(opened.picture, source.rgbProfile ? source.profile : QByteArray());
}

// What a reader makes of a written file: its pixels through the profile it carries.
QImage shownColours(const QString& path)
{
    PictureImporter importer(path);
    return srgbReference(importer.makePicture(), importer.iccProfile());
}

bool lossy(ExportFormat format)
{
    return format == ExportFormat::Jpeg || format == ExportFormat::Jpeg2000;
}

// How far a written file's colours are from the expected ones: pixel by pixel for lossless
// formats. Lossy ones blur sharp edges (JPEG halves the colour resolution): there the
// pixels inside areas of one colour count, or, in a picture of smooth gradients, areas of
// 8 x 8 averaged; a colour shift shows either way.
double colourError(const QImage& shown, const QImage& expected, bool lossy)
{
    if (!lossy || shown.size() != expected.size())
        return meanDifference(shown, expected);
    double total = 0;
    int counted = 0;
    for (int y = 2; y + 2 < expected.height(); ++y) {
        for (int x = 2; x + 2 < expected.width(); ++x) {
            bool flat = true;
            for (int dy = -2; dy <= 2 && flat; ++dy) {
                for (int dx = -2; dx <= 2 && flat; ++dx)
                    flat = expected.pixel(x + dx, y + dy) == expected.pixel(x, y);
            }
            if (!flat)
                continue;
            const QRgb a = shown.pixel(x, y);
            const QRgb b = expected.pixel(x, y);
            total += (qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b))) / 3.0;
            ++counted;
        }
    }
    if (counted * 4 >= expected.width() * expected.height())
        return total / counted;
    const QSize areas(qMax(1, shown.width() / 8), qMax(1, shown.height() / 8));
    return meanDifference(shown.scaled(areas, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                          expected.scaled(areas, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

// The tags a written copy of a tagged source must still have, turned upright.
void expectTagsKept(const QString& path)
{
    const TagFacts facts = tagFactsOf(path);
    EXPECT_EQ(facts.keyword, QStringLiteral("kelvara-keyword"));
    EXPECT_EQ(facts.caption, QStringLiteral("A caption from another program"));
    EXPECT_TRUE(facts.title.contains(QStringLiteral("Kelvara title"))) << facts.title.toStdString();
    EXPECT_EQ(facts.rating, QStringLiteral("4"));
    EXPECT_EQ(facts.exifOrientation, 1);
    EXPECT_EQ(facts.xmpOrientation, 1);
}

// A file never carries a profile of another colour model than its RGB pixels.
void expectNoForeignProfile(const QString& path)
{
    const QByteArray embedded = PictureImporter(path).iccProfile();
    if (!embedded.isEmpty()) {
        EXPECT_TRUE(ColorProfile::fromBytes(embedded).isRgb());
    }
}

class WrittenPictures : public ViewerTest {
protected:
    void SetUp() override
    {
        ViewerTest::SetUp();
        for (const SourcePicture& source : sourcePictures()) {
            const QString path = home.file(QStringLiteral("sources/") + QLatin1String(source.name));
            QDir().mkpath(QFileInfo(path).path());
            ASSERT_TRUE(writeFile(path, source.bytes)) << source.name;
            sources.push_back({source, path});
        }
    }

    struct Source {
        SourcePicture picture;
        QString path;
    };
    std::vector<Source> sources;
};

} // namespace

TEST_F(WrittenPictures, TheSourcesHoldWhatTheyClaim)
{
    for (const Source& source : sources) {
        SCOPED_TRACE(source.picture.name);
        const Opened opened = openAsTheViewerDoes(source.path);
        ASSERT_FALSE(opened.picture.isNull());
        EXPECT_EQ(opened.profile, source.picture.profile);
        EXPECT_EQ(storedPixelsOf(source.path).richerThanDecoded(), source.picture.richerThanDecoded);
        if (source.picture.tags) {
            EXPECT_EQ(tagFactsOf(source.path).keyword, QStringLiteral("kelvara-keyword"));
        }
    }
}

// The exporter under Save, Save As, Export Picture and Convert Image, in every format.
TEST_F(WrittenPictures, EveryFormatKeepsTheColoursAndTagsOfEverySource)
{
    for (const Source& source : sources) {
        const Opened opened = openAsTheViewerDoes(source.path);
        const QImage expected = expectedColours(source.picture, source.path, opened);
        for (const ExportFormatRow& row : exportFormatRows()) {
            SCOPED_TRACE(std::string(source.picture.name) + " as " + row.menuText);
            const QString path = home.file(QStringLiteral("out/%1.%2").arg(QLatin1String(source.picture.name), QLatin1String(row.extension)));
            QDir().mkpath(QFileInfo(path).path());
            PictureExporter exporter;
            exporter.OpenExporter(row.format);
            exporter.setInputPicture(opened.picture);
            exporter.setOutputFile(path, ExistingFile::Replace);
            exporter.setColorSyncProfileData(opened.profile);
            exporter.setExifEnabled(true);
            exporter.setMetaDataString(opened.tags.exif);
            exporter.setTags(opened.tags.iptc, opened.tags.xmp);
            exporter.setDepth(opened.depth);
            ASSERT_TRUE(exporter.Export()) << exporter.errorString().toStdString();

            const ExportCapabilities can = exportCapabilities(row.format);
            expectNoForeignProfile(path);
            if (source.picture.rgbProfile && can.iccProfile) {
                EXPECT_EQ(PictureImporter(path).iccProfile(), source.picture.profile);
            }
            if (source.picture.tags && can.exif)
                expectTagsKept(path);
            if (row.format == ExportFormat::MacPaint)
                continue; // black and white
            EXPECT_LT(colourError(shownColours(path), expected, lossy(row.format)), 1.0);
        }
    }
}

// Save writes over its file only what the file held: a file whose own format holds its
// transparency and 16 bits keeps them through the save; inks go to Save As, the original
// untouched until the user chose.
TEST_F(WrittenPictures, SaveInPlaceNeverWritesAPoorerFile)
{
    for (const Source& source : sources) {
        SCOPED_TRACE(source.picture.name);
        const QByteArray before = readFile(source.path);
        ASSERT_TRUE(program->OpenImage(source.path));
        prevWin* viewer = globals::openPrevWins.last().data();
        viewer->turnPicture(Turns::Turn::Half);
        ASSERT_TRUE(viewer->hasChanged);
        const int saveDialogs = ui.count(QStringLiteral("saveFile"));
        if (ColorProfile::fromBytes(source.picture.profile).isCmyk()) {
            ui.dialogScripts.push_back([](QDialog& dialog) {
                dynamic_cast<FormatWindow&>(dialog).PushButton1->click();
                return dialog.result();
            });
            ui.fileAnswers.push_back(QString()); // the user cancels the save dialog
            EXPECT_FALSE(viewer->Save());
            EXPECT_EQ(ui.count(QStringLiteral("saveFile")), saveDialogs + 1);
            EXPECT_EQ(readFile(source.path), before);
        } else {
            ASSERT_TRUE(viewer->Save());
            EXPECT_EQ(ui.count(QStringLiteral("saveFile")), saveDialogs);
            EXPECT_EQ(storedPixelsOf(source.path).richerThanDecoded(), source.picture.richerThanDecoded);
            // Grey and ink pictures are written as the sRGB pixels they were shown in.
            EXPECT_EQ(PictureImporter(source.path).iccProfile(),
                      source.picture.rgbProfile ? source.picture.profile : QByteArray());
            if (source.picture.tags)
                expectTagsKept(source.path);
        }
        viewer->hasChanged = false;
        viewer->close();
    }
}

// Every copy of an ink picture is RGB, whichever way it is written: the user is asked first,
// Cancel writes nothing, Yes writes the sRGB colours LittleCMS makes of the inks. Ctrl+S on a
// turned CMYK JPEG goes to Save As with the file's own name; written over the original, the
// question says the inks are lost for good.
TEST_F(WrittenPictures, InksAreLostOnlyWhenTheUserSaysSo)
{
    enum class Via { CtrlS, SaveAs, Export, Convert };
    const struct {
        const char* what;
        Via via;
        const char* target; // none: the file itself
    } rows[] = {
        {"Ctrl+S over itself", Via::CtrlS, nullptr},
        {"Save As a PNG", Via::SaveAs, "copy.png"},
        {"Export as TIFF", Via::Export, "copy.tif"},
        {"Convert into JPEG", Via::Convert, "converted.jpg"},
    };
    const auto lastSaveDialog = [&] {
        for (auto asked = ui.asked.rbegin(); asked != ui.asked.rend(); ++asked) {
            if (asked->kind == QLatin1String("saveFile"))
                return asked->detail;
        }
        return QString();
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const QString folder = home.file(QStringLiteral("inks%1").arg(++n));
        QDir().mkpath(folder);
        const QString original = QDir(folder).filePath(QStringLiteral("press.jpg"));
        ASSERT_TRUE(writeFile(original, inkJpegBytes(64, 48, cmykProfileBytes(), true)));
        const QByteArray before = readFile(original);
        const QString target = row.target ? QDir(folder).filePath(QLatin1String(row.target)) : original;
        const bool inViewer = row.via != Via::Convert;
        QImage expected = littleCmsColours(original);
        if (inViewer)
            expected = expected.transformed(QTransform().rotate(180));
        prevWin* viewer = nullptr;
        if (inViewer) {
            ASSERT_TRUE(program->OpenImage(original));
            viewer = globals::openPrevWins.last().data();
            viewer->turnPicture(Turns::Turn::Half);
        }
        for (const MessageButton answer : {MessageButton::Cancel, MessageButton::Action}) {
            const size_t messages = ui.messages.size();
            ui.messageAnswers.push_back(answer);
            ui.fileAnswers.push_back(target);
            switch (row.via) {
            case Via::CtrlS:
            case Via::SaveAs:
                // The format dialog as it comes up: JPEG, under the file's own name.
                ui.dialogScripts.push_back([](QDialog& dialog) {
                    dynamic_cast<FormatWindow&>(dialog).PushButton1->click();
                    return dialog.result();
                });
                if (row.via == Via::CtrlS)
                    viewer->FileSave2_Action();
                else
                    viewer->SaveAs();
                EXPECT_EQ(lastSaveDialog(), original); // the save dialog proposed its name
                break;
            case Via::Export:
                viewer->FileSave_Action();
                break;
            case Via::Convert:
                program->ConvertImage(original);
                break;
            }
            ASSERT_EQ(ui.messages.size(), messages + 1);
            EXPECT_EQ(ui.messages.back().message, QStringLiteral("The saved file will not keep the picture's inks."));
            EXPECT_EQ(ui.messages.back().explanation,
                      QStringLiteral("The chosen format cannot hold the picture's inks: inks are turned into RGB colours. ")
                          + (row.target ? QStringLiteral("The original file keeps them.")
                                        : QStringLiteral("The original file is replaced: they are lost for good."))
                          + QStringLiteral(" Do you want to save anyway?"));
            if (answer == MessageButton::Cancel) {
                EXPECT_EQ(readFile(original), before);
                EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("press.jpg")});
            }
        }
        EXPECT_FALSE(storedPixelsOf(target).cmyk);
        EXPECT_TRUE(PictureImporter(target).iccProfile().isEmpty());
        EXPECT_LT(colourError(shownColours(target), expected, true), 1.0);
        if (row.target) {
            EXPECT_EQ(readFile(original), before);
        }
        if (viewer) {
            viewer->hasChanged = false;
            viewer->close();
        }
    }
}

// A typed extension names the format written, whatever the format dialog said; a format
// without a profile gets sRGB colours.
TEST_F(WrittenPictures, SaveAsWritesTheFormatTheTypedNameSays)
{
    const Source& adobe = sources.front();
    const QImage expected = expectedColours(adobe.picture, adobe.path, openAsTheViewerDoes(adobe.path));
    const struct {
        const char* typed;
        const char* magic;
        const char* type;
    } rows[] = {
        {"typed.jpg", "\xFF\xD8", "JPEG"},
        {"typed.bmp", "BM", "BMPf"},
        {"typed.png", "\x89PNG", "PNGf"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed);
        ASSERT_TRUE(program->OpenImage(adobe.path));
        prevWin* viewer = globals::openPrevWins.last().data();
        const QString typed = home.file(QLatin1String(row.typed));
        ui.fileAnswers.push_back(typed);
        // The dialog's own choice is another format than the name's.
        const QString chosen = QLatin1String(row.typed).endsWith(QLatin1String(".png")) ? QStringLiteral("TIFF")
                                                                                       : QStringLiteral("PNGf");
        ASSERT_TRUE(viewer->SaveTheFileAs(chosen, 1024, QStringLiteral("proposed.png")));
        EXPECT_TRUE(readFile(typed).startsWith(QByteArray(row.magic)));
        EXPECT_EQ(viewer->info.type, QLatin1String(row.type));
        EXPECT_LT(colourError(shownColours(typed), expected, true), 1.0);
        viewer->close();
    }
}

// The batch carries EXIF, IPTC and XMP as Convert Image does, and its profile choices keep
// the colours.
TEST_F(WrittenPictures, TheBatchKeepsTagsAndColours)
{
    const QString installed = home.file(QStringLiteral("data/icc/wide.icc"));
    QDir().mkpath(QFileInfo(installed).path());
    ASSERT_TRUE(writeFile(installed, wideProfileBytes()));
    ASSERT_TRUE(writeFile(home.file(QStringLiteral("data/icc/grey.icc")), greyProfileBytes()));
    ASSERT_TRUE(writeFile(home.file(QStringLiteral("data/icc/cmyk.icc")), cmykProfileBytes()));
    // Only profiles that can describe the RGB pictures written are offered.
    const QStringList rows = installedProfileRows();
    int wideRow = -1;
    for (int i = 0; i < rows.size(); ++i) {
        EXPECT_FALSE(rows[i].contains(QStringLiteral("grey.icc"))) << rows[i].toStdString();
        EXPECT_FALSE(rows[i].contains(QStringLiteral("cmyk.icc"))) << rows[i].toStdString();
        if (rows[i].contains(installed))
            wideRow = i;
    }
    ASSERT_GE(wideRow, 0);

    const struct {
        const char* name;
        int format;
        bool embed;
        int mode; // 0 the source's profile, 1 the installed one chosen
    } settings[] = {
        {"JPEG with its own profile", 0, true, 0},
        {"TIFF with the chosen profile", 2, true, 1},
        {"JPEG without a profile", 0, false, 0},
        {"BMP, which holds none", 4, true, 0},
    };
    for (const Source& source : sources) {
        const Opened opened = openAsTheViewerDoes(source.path);
        const QImage expected = expectedColours(source.picture, source.path, opened);
        for (const auto& setting : settings) {
            SCOPED_TRACE(std::string(source.picture.name) + ": " + setting.name);
            batchSetting s;
            s.format = setting.format;
            s.quality = 1024;
            s.embedColorSyncProfile = setting.embed;
            s.colorSyncProfileMode = setting.mode;
            s.colorSyncProfile = wideRow;
            const auto picture = openPicture(source.path, s);
            ASSERT_TRUE(picture.has_value());
            const QByteArray bytes = convertPicture(*picture, s, nullptr);
            const QString path = home.file(QStringLiteral("batch/out.") + exportFormatExtension(s.format));
            QDir().mkpath(QFileInfo(path).path());
            QFile::remove(path);
            ASSERT_TRUE(writeFile(path, bytes));
            expectNoForeignProfile(path);
            const QByteArray embedded = PictureImporter(path).iccProfile();
            if (!setting.embed || s.format == 4) {
                EXPECT_TRUE(embedded.isEmpty());
            } else if (setting.mode == 1) {
                EXPECT_EQ(embedded, wideProfileBytes());
            }
            const ExportCapabilities can = exportCapabilities(*exportFormatAt(s.format));
            if (source.picture.tags && can.exif) {
                expectTagsKept(path);
                const MetadataItems exif = MetadataReader::read(path).items;
                EXPECT_EQ(exif.text(QByteArray("\xa9mak"), 1), QStringLiteral("Kelvara Test"));
                EXPECT_EQ(exif.text(QByteArray("ex\x90\x03", 4), 1), QStringLiteral("2024:05:06 07:08:09"));
            }
            EXPECT_LT(colourError(shownColours(path), expected, s.format == 0), 1.0);
        }
    }
}

// The web gallery and the index sheet draw sRGB; the slide show matches the display as the
// viewer does.
TEST_F(WrittenPictures, GalleryAndSlideShowShowTheColoursOfTheProfile)
{
    for (const Source& source : sources) {
        SCOPED_TRACE(source.picture.name);
        const Opened opened = openAsTheViewerDoes(source.path);
        const QImage expected = expectedColours(source.picture, source.path, opened);
        EXPECT_LT(meanDifference(openSourcePicture(source.path), expected), 1.0);
        const QImage shown = slideWin::loadPicture(source.path, opened.picture.size());
        EXPECT_LT(meanDifference(shown, expected), 1.0); // no generic profile here: sRGB
    }
}

// The Adobe RGB that camera imports embed agrees with the published space.
TEST(CameraColours, TheBuiltInAdobeRgbIsAdobeRgb)
{
    const QImage colours = patternPicture(8, 8);
    const QImage ours = ColorRule::forFile(colours, ColorProfile::builtInAdobeRgb().bytes(), {}, false).pixels;
    EXPECT_LT(meanDifference(ours, srgbReference(colours, adobeRgbProfileBytes())), 1.0);
}

} // namespace kelvara::test
