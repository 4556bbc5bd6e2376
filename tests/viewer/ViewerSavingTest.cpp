#include "tests/viewer/ViewerFixtures.h"
#include "tests/support/BrowserControls.h"
#include "tests/support/PdfPictures.h"

#include "tests/platform/export/ExportTestSupport.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ImageResources.h"
#include "tests/support/OwnSegments.h"
#include "tests/support/RestartMarkers.h"
#include "tests/support/StoredSamples.h"
#include "tests/support/WithoutPermissionOverride.h"

#include "platform/export/PictureExporter.h"
#include "platform/export/PictureTransforms.h"
#include "platform/pictures/PictureHeaders.h"
#include "platform/pictures/PictureImporter.h"
#include "viewer/FormatWindow.h"
#include "viewer/FullDecode.h"

#include <QBuffer>
#include <QComboBox>
#include <QImageReader>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QStandardPaths>
#include <QtEndian>
#include <QTransform>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace kelvara::test {

namespace {

int formatIndex(const char* menuText)
{
    for (int i = 0; i < exportFormatCount; ++i) {
        if (exportFormatMenuText(i) == QLatin1String(menuText))
            return i;
    }
    return -1;
}

// A dialog script: picks a format row, and OK or Cancel.
std::function<int(QDialog&)> chooseFormatAt(int index, bool ok = true)
{
    return [index, ok](QDialog& dialog) {
        auto& window = dynamic_cast<FormatWindow&>(dialog);
        window.PopupMenu1->setCurrentIndex(index);
        (ok ? window.PushButton1 : window.PushButton2)->click();
        return window.result();
    };
}

std::function<int(QDialog&)> chooseFormat(const char* menuText, bool ok = true)
{
    return chooseFormatAt(formatIndex(menuText), ok);
}

class ViewerSavingTest : public ViewerTest {
protected:
    prevWin* openFile(const QString& path)
    {
        EXPECT_TRUE(program->OpenImage(path));
        return globals::openPrevWins.isEmpty() ? nullptr : globals::openPrevWins.last().data();
    }

    enum class Via { Save, SaveAs, Export, Convert };
    // Writes the viewer's picture (Convert: the source's) as `via` says, into `copy` but for
    // Save; Save As chooses `format` in its window.
    void saveVia(Via via, prevWin* viewer, const QString& source, const QString& copy, const char* format = "JPEG")
    {
        switch (via) {
        case Via::Save:
            viewer->Save();
            break;
        case Via::SaveAs:
            ui.fileAnswers.push_back(copy);
            ui.dialogScripts.push_back(chooseFormat(format));
            viewer->SaveAs();
            break;
        case Via::Export:
            ui.fileAnswers.push_back(copy);
            viewer->FileSave_Action();
            break;
        case Via::Convert:
            ui.fileAnswers.push_back(copy);
            program->ConvertImage(source);
            break;
        }
    }

    // A one-pixel red GIF, written out byte by byte: neither Qt nor our ImageMagick writes GIF.
    QString writeGif(const QString& path)
    {
        static const unsigned char gif[] = {
            'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xff, 0, 0, 0, 0, 0,
            0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, 0x3b};
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(reinterpret_cast<const char*>(gif), sizeof gif);
        return path;
    }

    int asked(const QString& kind) const { return ui.count(kind); }
};

} // namespace

TEST_F(ViewerSavingTest, FormatDialogProposesRenamesAndKeepsTheSlider)
{
    prevWin* viewer = openFile(writePicture(home.file(QStringLiteral("beach.tif")), solidPicture(20, 10, Qt::red)));
    ASSERT_TRUE(viewer);
    viewer->theOneToSave = true;
    FormatWindow window(viewer);
    EXPECT_EQ(window.size(), QSize(350, 195));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Untitled"));
    EXPECT_EQ(window.shownName(), QStringLiteral("beach.jpg"));
    EXPECT_EQ(window.getCodec(), QStringLiteral("JPEG"));
    EXPECT_EQ(window.StaticText7->text(), QStringLiteral("Lossless"));

    window.Slider1->setValue(300);
    window.PopupMenu1->setCurrentIndex(formatIndex("TIFF"));
    EXPECT_EQ(window.shownName(), QStringLiteral("beach.tif"));
    EXPECT_FALSE(window.Slider1->isEnabled());
    EXPECT_FALSE(window.StaticText7->isEnabled());
    window.PopupMenu1->setCurrentIndex(formatIndex("MacPaint"));
    EXPECT_EQ(window.shownName(), QStringLiteral("beach.pntg"));
    window.PopupMenu1->setCurrentIndex(formatIndex("JPEG 2000"));
    EXPECT_EQ(window.shownName(), QStringLiteral("beach.jp2"));
    EXPECT_TRUE(window.Slider1->isEnabled());
    EXPECT_EQ(window.Slider1->value(), 300);
    EXPECT_EQ(window.getCodec(), QStringLiteral("jp2 "));

    const struct {
        int quality;
        const char* caption;
    } captions[] = {{0, "Minimum quality"}, {255, "Minimum quality"}, {256, "Low quality"}, {767, "Normal quality"},
                    {768, "Maximum quality"}, {1023, "Maximum quality"}, {1024, "Lossless"}};
    for (const auto& row : captions) {
        window.Slider1->setValue(row.quality);
        EXPECT_EQ(window.StaticText7->text(), QLatin1String(row.caption)) << row.quality;
    }
}

// A file name is shown as it is spelled, never as markup.
TEST_F(ViewerSavingTest, FormatDialogShowsTheNameAsPlainText)
{
    prevWin* viewer = openFile(writePicture(home.file(QStringLiteral("<b>bold.png")), solidPicture(8, 8, Qt::red)));
    ASSERT_TRUE(viewer);
    FormatWindow window(viewer);
    EXPECT_EQ(window.nameText->textFormat(), Qt::PlainText);
    EXPECT_EQ(window.shownName(), QStringLiteral("<b>bold.jpg"));
}

TEST_F(ViewerSavingTest, UnsavedViewerProposesUntitledAndOkRoutesToSaveAs)
{
    globals::showPicture(solidPicture(30, 20, Qt::blue), QString());
    prevWin* viewer = onlyViewer();
    ASSERT_TRUE(viewer);
    const QString target = home.file(QStringLiteral("sheet.tif"));
    ui.dialogScripts.push_back([&](QDialog& dialog) {
        auto& window = dynamic_cast<FormatWindow&>(dialog);
        EXPECT_EQ(window.shownName(), QStringLiteral("Untitled.jpg"));
        window.Slider1->setValue(300);
        window.PopupMenu1->setCurrentIndex(formatIndex("TIFF"));
        EXPECT_EQ(window.shownName(), QStringLiteral("Untitled.tif"));
        window.PushButton1->click();
        return window.result();
    });
    ui.fileAnswers.push_back(target);
    EXPECT_TRUE(viewer->FileSave2_Action());
    ASSERT_EQ(ui.asked.back().kind, QStringLiteral("saveFile"));
    EXPECT_TRUE(ui.asked.back().detail.endsWith(QStringLiteral("/Untitled.tif")));
    EXPECT_EQ(viewer->file, target);
    EXPECT_FALSE(viewer->hasChanged);
    EXPECT_TRUE(viewer->windowTitle().startsWith(QStringLiteral("sheet.tif (")));
    EXPECT_EQ(QImageReader(target).format(), QByteArray("tiff"));
    EXPECT_FALSE(viewer->theOneToSave);
    EXPECT_FALSE(viewer->SaveItAs);
}

TEST_F(ViewerSavingTest, SaveAsWritesEachFormatAndTheViewerFollows)
{
    prevWin* viewer = openFile(writePicture(home.file(QStringLiteral("source.png")), solidPicture(24, 16, Qt::darkGreen)));
    ASSERT_TRUE(viewer);
    for (int i = 0; i < exportFormatCount; ++i) {
        const QString menuText = exportFormatMenuText(i);
        const QString target = home.file(QStringLiteral("each%1.").arg(i) + exportFormatExtension(i));
        viewer->hasChanged = true;
        ui.dialogScripts.push_back(chooseFormatAt(i));
        ui.fileAnswers.push_back(target);
        EXPECT_TRUE(viewer->SaveAs()) << menuText.toStdString();
        PictureImporter importer(target);
        EXPECT_EQ(importer.fileType(), exportFormatType(i)) << menuText.toStdString();
        // A MacPaint page has one size whatever is drawn on it.
        const bool page = exportFormatAt(i) == ExportFormat::MacPaint;
        EXPECT_EQ(importer.bounds(), page ? QSize(576, 720) : QSize(24, 16)) << menuText.toStdString();
        EXPECT_EQ(viewer->file, target);
        EXPECT_FALSE(viewer->hasChanged);
    }
}

TEST_F(ViewerSavingTest, ExportPictureLeavesTheViewersFileTitleAndChanges)
{
    const QString source = writePicture(home.file(QStringLiteral("keep.png")), solidPicture(12, 9, Qt::red));
    prevWin* viewer = openFile(source);
    ASSERT_TRUE(viewer);
    viewer->hasChanged = true;
    const QString title = viewer->windowTitle();
    const QString target = home.file(QStringLiteral("exported.tif"));
    ui.fileAnswers.push_back(target);
    viewer->FileSave_Action();
    ASSERT_EQ(ui.asked.back().kind, QStringLiteral("saveFile"));
    EXPECT_TRUE(ui.asked.back().detail.endsWith(QStringLiteral("/keep.jpg")));
    EXPECT_EQ(PictureImporter(target).fileType(), QStringLiteral("TIFF"));
    EXPECT_EQ(viewer->file, source);
    EXPECT_EQ(viewer->windowTitle(), title);
    EXPECT_TRUE(viewer->hasChanged);
}

TEST_F(ViewerSavingTest, CancelInTheFormatDialogWritesNothing)
{
    const QString gif = writeGif(home.file(QStringLiteral("anim.gif")));
    prevWin* viewer = openFile(gif);
    ASSERT_TRUE(viewer);
    viewer->hasChanged = true;
    const QString title = viewer->windowTitle();
    const QByteArray before = readBytes(gif);
    ui.dialogScripts.push_back(chooseFormat("PNG", false));
    EXPECT_FALSE(viewer->Save());
    EXPECT_EQ(readBytes(gif), before);
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("anim.png"))));
    EXPECT_TRUE(viewer->hasChanged);
    EXPECT_EQ(viewer->windowTitle(), title);
    EXPECT_EQ(asked(QStringLiteral("saveFile")), 0);
}

TEST_F(ViewerSavingTest, InPlaceJpegSaveAfterAQuarterTurnKeepsMetadata)
{
    const QString path = home.file(QStringLiteral("photo.jpg"));
    const QByteArray profile = makeIccProfile();
    {
        PictureExporter exporter;
        exporter.OpenExporter(ExportFormat::Jpeg);
        QImage upright = solidPicture(60, 40, Qt::darkCyan);
        exporter.setInputPicture(upright);
        exporter.setOutputFile(path);
        exporter.setColorSyncProfileData(profile);
        exporter.setExifEnabled(true);
        exporter.setMetaDataString(makeExifBlock());
        exporter.SetResolution(300, 300);
        exporter.setCompressionQuality(900);
        ASSERT_TRUE(exporter.Export()) << exporter.errorString().toStdString();
    }
    prevWin* viewer = openFile(path);
    ASSERT_TRUE(viewer);
    viewer->rpict = mic_Rotate90(viewer->rpict);
    viewer->hasChanged = true;
    const QSize turned = viewer->rpict.size();
    const QString title = viewer->windowTitle();

    const size_t asks = ui.asked.size();
    EXPECT_TRUE(viewer->FileSave2_Action());
    EXPECT_EQ(ui.asked.size(), asks);
    EXPECT_EQ(viewer->file, path);
    EXPECT_FALSE(viewer->hasChanged);
    EXPECT_EQ(viewer->windowTitle(), title);
    const auto facts = exifFactsOf(path);
    ASSERT_TRUE(facts.has_value());
    EXPECT_EQ(facts->make, QStringLiteral("Kelvara Test"));
    EXPECT_EQ(facts->orientation, 1);
    EXPECT_EQ(facts->pixelX, turned.width());
    EXPECT_EQ(facts->pixelY, turned.height());
    EXPECT_EQ(iccProfileInFile(path), profile);
    QImageReader reader(path);
    const QImage written = reader.read();
    EXPECT_EQ(written.size(), turned);
    EXPECT_EQ(qRound(written.dotsPerMeterX() * 0.0254), 300);
    EXPECT_EQ(QDir(home.file(QString())).entryList({QStringLiteral("photo*")}, QDir::Files),
              QStringList{QStringLiteral("photo.jpg")});
}

TEST_F(ViewerSavingTest, GifSavedAsPngReplacesItAndTheFolderRowFollows)
{
    const QString gif = writeGif(home.file(QStringLiteral("photo.gif")));
    const QString png = home.file(QStringLiteral("photo.png"));
    prevWin* viewer = openFile(gif);
    ASSERT_TRUE(viewer);
    viewer->hasChanged = true;
    QTreeWidget* list = test::ListBox1(BrowserWin::instance());
    list->addTopLevelItem(new QTreeWidgetItem({QStringLiteral("photo.gif"), gif}));

    ui.dialogScripts.push_back(chooseFormat("PNG"));
    EXPECT_TRUE(viewer->FileSave2_Action());
    EXPECT_FALSE(QFileInfo::exists(gif));
    // The GIF may hold what the PNG cannot (its frames): it is in the trash, not gone.
    const QString trashed = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Trash/files/photo.gif");
    EXPECT_EQ(readBytes(trashed).left(6), QByteArray("GIF89a"));
    EXPECT_EQ(QImageReader(png).format(), QByteArray("png"));
    EXPECT_EQ(viewer->file, png);
    EXPECT_FALSE(viewer->hasChanged);
    EXPECT_TRUE(viewer->windowTitle().startsWith(QStringLiteral("photo.png (")));
    QTreeWidgetItem* row = list->topLevelItem(list->topLevelItemCount() - 1);
    EXPECT_EQ(row->text(1), png);
    EXPECT_EQ(row->text(0), QStringLiteral("photo.png"));

    // The viewer now stands for a PNG: the next Save writes it without asking.
    const size_t before = ui.asked.size();
    viewer->hasChanged = true;
    EXPECT_TRUE(viewer->Save());
    EXPECT_EQ(ui.asked.size(), before);
}

// The JPEG that replaces a GIF under another name keeps what was noted on the GIF (a file
// manager's comment and tags) and who may read it, as a save over the file itself does.
TEST_F(ViewerSavingTest, AFileThatReplacesItsOriginalKeepsItsAttributesAndMode)
{
    const QString gif = writeGif(home.file(QStringLiteral("noted.gif")));
    const QByteArray name = QFile::encodeName(gif);
    const QByteArray comment("Taken at the lake");
    if (::setxattr(name.constData(), "user.xdg.comment", comment.constData(), comment.size(), 0) != 0)
        GTEST_SKIP() << "this file system keeps no extended attributes";
    ASSERT_EQ(::setxattr(name.constData(), "user.xdg.tags", "lake", 4, 0), 0);
    ASSERT_EQ(::chmod(name.constData(), 0600), 0);
    prevWin* viewer = openFile(gif);
    ASSERT_TRUE(viewer);
    viewer->hasChanged = true;
    ui.dialogScripts.push_back(chooseFormat("JPEG"));
    ASSERT_TRUE(viewer->FileSave2_Action());
    const QString jpeg = home.file(QStringLiteral("noted.jpg"));
    ASSERT_EQ(viewer->file, jpeg);
    EXPECT_FALSE(QFileInfo::exists(gif));
    const QByteArray written = QFile::encodeName(jpeg);
    char value[64] = {};
    const ssize_t got = ::getxattr(written.constData(), "user.xdg.comment", value, sizeof value);
    EXPECT_EQ(QByteArray(value, int(std::max<ssize_t>(got, 0))), comment);
    const ssize_t gotTags = ::getxattr(written.constData(), "user.xdg.tags", value, sizeof value);
    EXPECT_EQ(QByteArray(value, int(std::max<ssize_t>(gotTags, 0))), QByteArray("lake"));
    struct stat info {};
    ASSERT_EQ(::stat(written.constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    viewer->close();
}

// A GIF's comment goes where a JPEG keeps its own: the JPEG that replaces the GIF, turned or
// not, carries it as its comment; a format without a place for it is chosen only once the
// user agrees to leave it out.
TEST_F(ViewerSavingTest, AGifsCommentBecomesTheJpegsCommentOrIsAskedAbout)
{
    const QByteArray comment("Taken at the lake");
    const struct {
        const char* format;
        const char* written;
        MessageButton answer; // to the question, where one is asked
        bool asked;
        bool carried;
    } rows[] = {
        {"JPEG", "lake.jpg", MessageButton::Action, false, true},
        {"PNG", "lake.png", MessageButton::Cancel, true, false},
        {"PNG", "lake.png", MessageButton::Action, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.format);
        // The one-pixel GIF with a comment extension ahead of its picture.
        QByteArray bytes = readBytes(writeGif(home.file(QStringLiteral("lake.gif"))));
        bytes.insert(19, QByteArray("\x21\xfe", 2) + char(comment.size()) + comment + '\0');
        ASSERT_TRUE(test::write(home.file(QStringLiteral("lake.gif")), bytes));
        prevWin* viewer = openFile(home.file(QStringLiteral("lake.gif")));
        ASSERT_TRUE(viewer);
        viewer->turnPicture(Turns::Turn::Half);
        ui.dialogScripts.push_back(chooseFormat(row.format));
        const size_t messages = ui.messages.size();
        if (row.asked)
            ui.messageAnswers.push_back(row.answer);
        const bool saved = viewer->FileSave2_Action();
        EXPECT_EQ(saved, !row.asked || row.answer == MessageButton::Action);
        ASSERT_EQ(ui.messages.size(), messages + (row.asked ? 1 : 0));
        if (row.asked) {
            EXPECT_EQ(ui.messages.back().message, QStringLiteral("The saved file will not keep the picture's comment."));
            EXPECT_TRUE(ui.messages.back().explanation.contains(QStringLiteral("a GIF's comment")));
        }
        const QString written = home.file(QLatin1String(row.written));
        EXPECT_EQ(QFileInfo::exists(written), saved);
        if (row.carried) {
            // The JPEG's comment segments, read one by one up to its scan.
            const QByteArray jpeg = readBytes(written);
            QByteArray found;
            for (qsizetype at = 2; at + 4 <= jpeg.size() && quint8(jpeg[at]) == 0xff && quint8(jpeg[at + 1]) != 0xda;
                 at += 2 + (quint8(jpeg[at + 2]) << 8 | quint8(jpeg[at + 3]))) {
                if (quint8(jpeg[at + 1]) == 0xfe)
                    found += jpeg.mid(at + 4, (quint8(jpeg[at + 2]) << 8 | quint8(jpeg[at + 3])) - 2);
            }
            EXPECT_EQ(found, comment);
        }
        viewer->close();
        QFile::remove(written);
    }
}

// A picture opened through a symbolic link is saved into the file the link points to; the
// link stays a link, and a link to a link is followed to the end.
TEST_F(ViewerSavingTest, SaveThroughALinkWritesThePictureItPointsTo)
{
    const QString folder = this->folder(QStringLiteral("pictures"));
    const QString target = writePicture(folder + QStringLiteral("/real.png"), solidPicture(6, 4, Qt::red));
    const QString link = home.file(QStringLiteral("link.png"));
    const QString linkToLink = home.file(QStringLiteral("again.png"));
    ASSERT_TRUE(QFile::link(target, link));
    ASSERT_TRUE(QFile::link(link, linkToLink));
    for (const QString& opened : {link, linkToLink}) {
        SCOPED_TRACE(opened.toStdString());
        prevWin* viewer = openFile(opened);
        ASSERT_TRUE(viewer);
        viewer->rpict = mic_Rotate180(solidPicture(6, 4, opened == link ? Qt::blue : Qt::green));
        viewer->hasChanged = true;
        const size_t messages = ui.messages.size();
        EXPECT_TRUE(viewer->Save());
        EXPECT_EQ(ui.messages.size(), messages) << "no error was shown";
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_TRUE(QFileInfo(linkToLink).isSymLink());
        EXPECT_EQ(QFileInfo(link).symLinkTarget(), target);
        EXPECT_EQ(QImageReader(target).read().pixel(0, 0), QColor(opened == link ? Qt::blue : Qt::green).rgb());
        EXPECT_EQ(viewer->file, opened);
        EXPECT_FALSE(viewer->hasChanged);
        viewer->close();
    }
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("real.png")});
}

// Smooth colours (a JPEG copy stays close to them) in 16 bits that no 8-bit value gives,
// alpha from opaque through partial to clear.
QImage richSource(int width, int height, bool alpha, bool deep)
{
    QImage picture(width, height, QImage::Format_RGBA64);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            QRgba64 c = QRgba64::fromRgba64(quint16(1001 + x * 2503 + y * 13), quint16(3003 + y * 3901 + x * 7),
                                            quint16(60001 - x * 1201 - y * 807),
                                            alpha ? quint16(x < width / 3 ? 65535 : x < 2 * width / 3 ? 33001 + y * 11 : 0)
                                                  : quint16(65535));
            if (!deep)
                c = QRgba64::fromRgba(c.red8(), c.green8(), c.blue8(), c.alpha8());
            picture.setPixel(x, y, 0);
            reinterpret_cast<QRgba64*>(picture.scanLine(y))[x] = c;
        }
    }
    return picture;
}


// Another program's file of `size` bytes at least (padded behind its end).
QByteArray padded(const QByteArray& bytes, qsizetype size)
{
    EXPECT_LE(bytes.size(), size);
    return bytes + QByteArray(std::max<qsizetype>(0, size - bytes.size()), '\0');
}

// Another program's JPEG of 48 x 32 plain green pixels, with a camera segment and Photoshop
// resources of its own.
QByteArray anotherProgramsJpeg(qsizetype size)
{
    return padded(jpegWithSegments(solidPicture(48, 32, Qt::green),
                                   jpegSegment(0xe1, QByteArray("FLIR\0\x01\x00\x02", 8) + "another camera's")
                                       + photoshopSegments(imageResource(0x040b, {}, "http://example.com/another"))),
                  size);
}

QByteArray ownSegmentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? PictureHeaders::jpegOwnSegments(file, true).bytes : QByteArray();
}

// The mean difference of one 8-bit channel between two opaque pictures of one size.
double meanDifference(const QImage& a, const QImage& b)
{
    const QImage ra = a.convertToFormat(QImage::Format_RGB32);
    const QImage rb = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int y = 0; y < ra.height(); ++y) {
        for (int x = 0; x < ra.width(); ++x) {
            const QRgb p = ra.pixel(x, y);
            const QRgb q = rb.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    }
    return sum / (3.0 * ra.width() * ra.height());
}

// A copy keeps the file's transparency and 16 bits wherever its format holds them, also after
// edits, which are made again on the file's own pixels; the question comes only for what the
// format cannot hold, before anything is written, and Cancel writes nothing. Read back by
// libpng and libtiff, the pixels are the source's, turned, cut and resized as in the viewer.
TEST_F(ViewerSavingTest, CopiesKeepTransparencyAndDepthWhereTheirFormatHoldsThem)
{
    const struct {
        const char* name;
        bool alpha;
        bool deep;
        const char* lostInJpeg;
    } sources[] = {
        {"clear.png", true, false, "transparency"},
        {"deep.png", false, true, "16-bit depth"},
        {"deep-clear.tif", true, true, "transparency and its 16-bit depth"},
    };
    const struct {
        const char* extension;
        bool keeps;
    } targets[] = {{"png", true}, {"tif", true}, {"jpg", false}};
    enum class Via { SaveAs, Export };
    const QSize size(24, 16);
    const QRect cut(3, 2, 10, 12); // in the picture turned a quarter
    const QSize resized(15, 9);
    for (const auto& source : sources) {
        const QImage pixels = richSource(size.width(), size.height(), source.alpha, source.deep);
        const QString original = home.file(QLatin1String(source.name));
        ASSERT_TRUE(writeSamples(pixels, source.deep ? 16 : 8, source.alpha, original));
        const QByteArray before = readBytes(original);
        for (const bool edited : {false, true}) {
            // Turned and cut on straight samples, then premultiplied for the resize as the program does.
            QImage expected = pixels;
            if (edited)
                expected = expected.transformed(QTransform().rotate(90)).copy(cut);
            expected = premultiplied(expected);
            if (edited)
                expected = expected.scaled(resized, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            for (const auto& target : targets) {
                for (const Via via : {Via::SaveAs, Via::Export}) {
                    const QString written = home.file(QStringLiteral("copy-%1-%2-%3.%4")
                                                          .arg(QLatin1String(source.name))
                                                          .arg(edited)
                                                          .arg(int(via))
                                                          .arg(QLatin1String(target.extension)));
                    SCOPED_TRACE(written.toStdString());
                    prevWin* viewer = openFile(original);
                    ASSERT_TRUE(viewer);
                    if (edited) {
                        viewer->turnPicture(Turns::Turn::Clockwise);
                        viewer->MenuAction(QStringLiteral("ImageCrop"), -1);
                        ASSERT_EQ(viewer->PreviewCanvas->size(), viewer->rpict.size()); // at 100 %
                        viewer->cCanvas->setGeometry(cut.translated(viewer->PreviewCanvas->pos()));
                        viewer->cCanvas->takeOffset();
                        viewer->cropIt();
                        viewer->changeSize(resized.width(), resized.height(), 72);
                        ASSERT_EQ(viewer->rpict.size(), resized);
                    }
                    const auto save = [&] {
                        ui.fileAnswers.push_back(written);
                        if (via == Via::SaveAs) {
                            ui.dialogScripts.push_back(chooseFormat("PNG"));
                            viewer->SaveAs();
                        } else {
                            viewer->FileSave_Action();
                        }
                    };
                    const size_t messages = ui.messages.size();
                    if (!target.keeps) {
                        ui.messageAnswers.push_back(MessageButton::Cancel);
                        save();
                        ASSERT_EQ(ui.messages.size(), messages + 1);
                        EXPECT_EQ(ui.messages.back().message, QStringLiteral("The saved file will not keep the picture's ")
                                                                  + QLatin1String(source.lostInJpeg) + '.');
                        EXPECT_FALSE(QFileInfo::exists(written));
                        ui.messageAnswers.push_back(MessageButton::Action);
                    }
                    save();
                    EXPECT_EQ(ui.messages.size(), messages + (target.keeps ? 0 : 2));
                    EXPECT_EQ(readBytes(original), before);
                    const auto read = samplesOf(written);
                    ASSERT_TRUE(read);
                    EXPECT_EQ(read->alpha, target.keeps && source.alpha);
                    EXPECT_EQ(read->depth, target.keeps && source.deep ? 16 : 8);
                    if (target.keeps) {
                        // Turns and cuts move whole samples; a resize of 8-bit samples rounds.
                        const int tolerance = !edited ? 0 : source.deep ? 80 : 3 * 257;
                        EXPECT_LE(largestPremultipliedDifference(read->pixels, expected), tolerance);
                    } else if (!source.alpha) {
                        // How transparent parts are laid on white is the decoder's own rule.
                        EXPECT_LE(meanDifference(read->pixels, expected), 3.0);
                    }
                    viewer->hasChanged = false;
                    viewer->close();
                }
            }
        }
    }
}

// Convert Image writes the file's transparency and 16 bits where the chosen format holds them
// and asks only about what it cannot hold; Cancel writes nothing.
TEST_F(ViewerSavingTest, ConvertImageKeepsWhatTheChosenFormatHolds)
{
    const QImage pixels = richSource(12, 8, true, true);
    const QString tiff = home.file(QStringLiteral("convert.tif"));
    ASSERT_TRUE(writeSamples(pixels, 16, true, tiff));
    const struct {
        const char* name;
        bool asks;
    } rows[] = {{"converted.png", false}, {"converted.tif", false}, {"converted.jpg", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString written = home.file(QLatin1String(row.name));
        const size_t before = ui.messages.size();
        if (row.asks) {
            ui.fileAnswers.push_back(written);
            ui.messageAnswers.push_back(MessageButton::Cancel);
            program->ConvertImage(tiff);
            EXPECT_FALSE(QFileInfo::exists(written));
            ui.messageAnswers.push_back(MessageButton::Action);
        }
        ui.fileAnswers.push_back(written);
        program->ConvertImage(tiff);
        EXPECT_EQ(ui.messages.size(), before + (row.asks ? 2 : 0));
        const auto read = samplesOf(written);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->alpha, !row.asks);
        EXPECT_EQ(read->depth, row.asks ? 8 : 16);
        if (!row.asks)
            EXPECT_EQ(largestPremultipliedDifference(read->pixels, pixels), 0);
    }
}

// A JPEG's own segments (a thermal camera's measurements, FlashPix...) describe its pixels as
// the file lays them out: a JPEG of those pixels carries them byte for byte and in order;
// every other copy (another format, a turn, a file turned upright by its orientation) loses
// them only after the question, asked once, and Cancel writes nothing.
TEST_F(ViewerSavingTest, AJpegsOwnSegmentsReachOnlyAJpegOfItsPixelsAsStored)
{
    const QString byFormat = QStringLiteral("The chosen format cannot hold a JPEG's own segments");
    const QString byChange = QStringLiteral("describes the pixels as they lie in the file");
    const QString uncarried = QStringLiteral("lies in segments that are damaged or larger than 32 MB in all: no copy carries it.");
    enum class Source { Camera, Stray, Damaged, PastTheBound };
    const struct {
        const char* name;
        Via via;
        bool turned;       // a quarter turn in the viewer
        bool storedTurned; // the file's EXIF orientation turns it upright
        const char* extension;
        bool carried;
        QString said; // part of the question's explanation
        Source source = Source::Camera;
        bool turnedBack = false; // the turn undone by the opposite one
    } rows[] = {
        {"stray bytes before them, saved as JPEG", Via::SaveAs, false, false, "jpg", true, {}, Source::Stray},
        {"stray bytes before them, exported as JPEG", Via::Export, false, false, "jpg", true, {}, Source::Stray},
        {"stray bytes before them, converted to JPEG", Via::Convert, false, false, "jpg", true, {}, Source::Stray},
        {"stray bytes before them, saved as PNG", Via::SaveAs, false, false, "png", false, byFormat, Source::Stray},
        {"past the bound, saved as JPEG", Via::SaveAs, false, false, "jpg", false, uncarried, Source::PastTheBound},
        {"behind a damaged segment, exported as PNG", Via::Export, false, false, "png", false, uncarried, Source::Damaged},
        {"behind a damaged segment, converted to JPEG", Via::Convert, false, false, "jpg", false, uncarried, Source::Damaged},
        {"saved in place", Via::Save, false, false, "jpg", true, {}},
        {"saved in place after a turn", Via::Save, true, false, "jpg", false,
         QStringLiteral("The original file is replaced: they are lost for good.")},
        {"saved as JPEG", Via::SaveAs, false, false, "jpg", true, {}},
        {"saved as JPEG after a turn", Via::SaveAs, true, false, "jpg", false, byChange},
        {"saved as JPEG after a turn and its turn back", Via::SaveAs, true, false, "jpg", true, {}, Source::Camera, true},
        {"saved in place after a turn and its turn back", Via::Save, true, false, "jpg", true, {}, Source::Camera, true},
        {"saved as PNG", Via::SaveAs, false, false, "png", false, byFormat},
        {"stored turned, saved as JPEG", Via::SaveAs, false, true, "jpg", false, byChange},
        {"exported as JPEG", Via::Export, false, false, "jpg", true, {}},
        {"exported as TIFF", Via::Export, false, false, "tif", false, byFormat},
        {"converted to JPEG", Via::Convert, false, false, "jpg", true, {}},
        {"converted to PNG", Via::Convert, false, false, "png", false, byFormat},
        {"stored turned, converted to JPEG", Via::Convert, false, true, "jpg", false, byChange},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ++n;
        const QString source = home.file(QStringLiteral("thermal%1.jpg").arg(n));
        const QString copy = home.file(QStringLiteral("copy%1.%2").arg(n).arg(QLatin1String(row.extension)));
        // A segment that states no length: libjpeg reads on past it, nothing tells where it ends.
        const QByteArray damaged("\xff\xe3\x00\x00", 4);
        const QByteArray segments = row.source == Source::PastTheBound ? segmentsPastTheBound()
            : row.source == Source::Stray                               ? strayBytes() + cameraSegments()
            : row.source == Source::Damaged                             ? damaged + cameraSegments()
                                                                        : cameraSegments();
        const QByteArray exif = row.storedTurned ? makeExifBlock() : row.source == Source::Stray ? makeExifBlock(1) : QByteArray();
        const QByteArray original = jpegWithSegments(gradientPicture(48, 32), segments, exif);
        ASSERT_TRUE(write(source, original));
        prevWin* viewer = nullptr;
        if (row.via != Via::Convert) {
            viewer = openFile(source);
            ASSERT_TRUE(viewer);
            if (row.turned)
                viewer->turnPicture(Turns::Turn::Clockwise);
            if (row.turnedBack)
                viewer->turnPicture(Turns::Turn::CounterClockwise);
        }
        const auto save = [&] { saveVia(row.via, viewer, source, copy); };
        const QString written = row.via == Via::Save ? source : copy;
        const size_t messages = ui.messages.size();
        if (!row.carried) {
            ui.messageAnswers.push_back(MessageButton::Cancel);
            save();
            ASSERT_EQ(ui.messages.size(), messages + 1);
            EXPECT_EQ(ui.messages.back().message, QStringLiteral("The saved file will not keep the picture's own JPEG segments."));
            EXPECT_TRUE(ui.messages.back().explanation.contains(row.said)) << ui.messages.back().explanation.toStdString();
            EXPECT_EQ(contents(source), original);
            EXPECT_FALSE(QFileInfo::exists(copy));
            ui.messageAnswers.push_back(MessageButton::Action);
        }
        save();
        EXPECT_EQ(ui.messages.size(), messages + (row.carried ? 0 : 2));
        const QByteArray bytes = contents(written);
        if (row.carried)
            EXPECT_TRUE(bytes.contains(cameraSegments()));
        else
            EXPECT_TRUE(holdsNoneOf(bytes));
        if (row.source == Source::Stray && QLatin1String(row.extension) == QLatin1String("jpg")) {
            const auto facts = exifFactsOf(written);
            ASSERT_TRUE(facts);
            EXPECT_EQ(facts->make, QStringLiteral("Kelvara Test"));
        }
        const bool turned = row.turned && !row.turnedBack;
        EXPECT_EQ(QImageReader(written).read().size(), turned || row.storedTurned ? QSize(32, 48) : QSize(48, 32));
        if (row.via != Via::Save)
            EXPECT_EQ(contents(source), original);
        if (viewer) {
            viewer->hasChanged = false;
            viewer->close();
        }
    }
}

// Save with nothing changed since the file was opened or last written leaves its bytes as they
// are (a JPEG would otherwise lose a little with each save). A change in the viewer (a turn and
// its turn back, a new resolution), or a file replaced, rewritten or removed on disk since, is
// written as the viewer shows it: over another program's file only once the user said so.
TEST_F(ViewerSavingTest, AnUneditedSaveLeavesTheFileAsItIs)
{
    enum class Before { Nothing, TurnAndBack, NewResolution, Replaced, Rewritten, Removed, SavedAsPng };
    const struct {
        const char* name;
        Before before;
        bool written;
        bool asked; // before another program's file is replaced
    } rows[] = {
        {"unedited", Before::Nothing, false, false},
        {"after Save As into PNG", Before::SavedAsPng, false, false},
        {"turned and turned back", Before::TurnAndBack, true, false},
        {"given a new resolution", Before::NewResolution, true, false},
        {"replaced on disk", Before::Replaced, true, true},
        {"rewritten in place on disk", Before::Rewritten, true, true},
        {"removed from disk", Before::Removed, true, false},
    };
    const QImage shown = gradientPicture(48, 32);
    QImage other(48, 32, QImage::Format_RGB32);
    other.fill(QColor(20, 200, 20));
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QString path = home.file(QStringLiteral("unedited%1.jpg").arg(++n));
        ASSERT_TRUE(write(path, jpegWithSegments(shown, {})));
        prevWin* viewer = openFile(path);
        ASSERT_TRUE(viewer);
        switch (row.before) {
        case Before::Nothing:
            break;
        case Before::SavedAsPng:
            path = home.file(QStringLiteral("unedited%1.png").arg(n));
            ui.fileAnswers.push_back(path);
            ui.dialogScripts.push_back(chooseFormat("PNG"));
            ASSERT_TRUE(viewer->SaveAs());
            break;
        case Before::TurnAndBack:
            viewer->turnPicture(Turns::Turn::Clockwise);
            viewer->turnPicture(Turns::Turn::CounterClockwise);
            break;
        case Before::NewResolution:
            viewer->changeSize(shown.width(), shown.height(), 144);
            break;
        case Before::Replaced: {
            const QString replacement = home.file(QStringLiteral("replacement.jpg"));
            ASSERT_TRUE(write(replacement, jpegWithSegments(other, {})));
            ASSERT_EQ(::rename(QFile::encodeName(replacement).constData(), QFile::encodeName(path).constData()), 0);
            break;
        }
        case Before::Rewritten: {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(jpegWithSegments(other, {}));
            break;
        }
        case Before::Removed:
            ASSERT_TRUE(QFile::remove(path));
            break;
        }
        const QByteArray before = contents(path);
        const size_t messages = ui.messages.size();
        if (row.asked)
            ui.messageAnswers.push_back(MessageButton::Action);
        EXPECT_TRUE(viewer->Save());
        EXPECT_EQ(ui.messages.size(), messages + (row.asked ? 1 : 0));
        EXPECT_EQ(contents(path) == before, !row.written);
        const QImage read = QImageReader(path).read().convertToFormat(QImage::Format_RGB32);
        EXPECT_LE(largestChannelDifference(read, viewer->rpict.convertToFormat(QImage::Format_RGB32)), 12);
        if (row.before == Before::NewResolution)
            EXPECT_EQ(qRound(read.dotsPerMeterX() * 0.0254), 144);
        // Saved or left, the file is as the viewer last knew it: the next Save leaves it.
        const QByteArray saved = contents(path);
        EXPECT_TRUE(viewer->Save());
        EXPECT_EQ(contents(path), saved);
        viewer->close();
    }
}

// A file another program changes under an open viewer: rewritten in place at the same size
// and time, renamed onto its name while the viewer was still decoding it or afterwards, its
// link pointed at another file, removed, rewritten with its time set back when it is too big
// to have been read in one go, or its mode taken away. Save, Save As and Export write what the
// viewer read, never the other program's file: a JPEG's own segments and Photoshop resources
// as the file held them, a turned 16-bit transparent PNG's samples from the file as it was
// read. Where those samples can no longer be had, the picture on show is written after a
// question that says what it lacks and why. A Save that would replace what another program
// put at the name, or wrote into the file, asks first, in the same question; Cancel writes
// nothing and leaves the other program's file as it is. A picture read while the other
// program wrote (a big JPEG's whole picture while its reduced one is on show; a PNG's samples
// read again for the save) is part of each file's: the viewer says so, and nothing is written.
TEST_F(ViewerSavingTest, ASaveWritesWhatTheViewerReadWhateverBecameOfItsFile)
{
    enum class Change {
        Rewritten,
        RenamedOntoDuringTheDecode,
        MovedOnto,
        LinkPointedElsewhere,
        Removed,
        BigRewrittenWithItsTimeSetBack,
        MadeUnreadable,
        RewrittenDuringTheWholeDecode,
        RewrittenWhileTheSaveReadsIt,
    };
    enum class Source { JpegWithSegments, DeepClearPng };
    const struct {
        const char* name;
        Change change;
        bool bigSave;     // a PNG only (a JPEG of that size would be all trailer), by Save only
        bool overOther;   // Save replaces what another program put there or wrote
        bool samplesGone; // a PNG's 16 bits and transparency can no longer be read
        std::optional<Source> only = {}; // the file that reads in parts there
    } changes[] = {
        {"rewritten in place at the same size", Change::Rewritten, false, true, true},
        {"renamed onto its name during the decode", Change::RenamedOntoDuringTheDecode, false, true, false},
        {"another file moved onto its name", Change::MovedOnto, false, true, false},
        {"its link pointed at another file", Change::LinkPointedElsewhere, false, true, false},
        {"removed", Change::Removed, false, false, false},
        {"over 256 MB, rewritten with its time set back", Change::BigRewrittenWithItsTimeSetBack, true, true, true},
        {"made unreadable", Change::MadeUnreadable, false, false, true},
        {"rewritten in place during the whole decode", Change::RewrittenDuringTheWholeDecode, false, false, false,
         Source::JpegWithSegments},
        {"rewritten in place while the save reads it again", Change::RewrittenWhileTheSaveReadsIt, false, false, false,
         Source::DeepClearPng},
    };
    // Past the size whose hash was once left to its times; sparse, so it costs no disk.
    constexpr qint64 kBigFileBytes = 256LL * 1024 * 1024 + 4096;
    // A file's size and first megabyte, where its picture lies.
    const auto digest = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QByteArray::number(file.size()) + file.read(1 << 20)
                                              : QByteArray("<none>");
    };
    const QString changedWhileRead = QStringLiteral("The file was changed by another program while it was read.");
    // Big enough to be shown reduced first. Another program writes its picture into it from
    // the middle on, from a restart marker to the file's own of that number: the file then
    // holds the upper rows of one picture and the lower of the other, and reads without fault.
    const QByteArray bigJpeg = jpegWithRestarts(gradientPicture(2400, 1800));
    qsizetype spliceAt = 0;
    const QByteArray splice =
        splicedAtRestart(bigJpeg, jpegWithRestarts(solidPicture(2400, 1800, Qt::green)), 1800 / 16 / 2, &spliceAt);
    ASSERT_EQ(splice.size(), bigJpeg.size());
    const QImage gradient = gradientPicture(48, 32);
    const QImage deepClear = richSource(24, 16, true, true);
    // Another program's file, padded behind its end to the original's size.
    const QByteArray jpeg =
        jpegWithSegments(gradient, cameraSegments() + photoshopSegments(editorsImageResources())) + jpegTrailer();
    const QString ownSegmentsFile = home.file(QStringLiteral("segments.jpg"));
    ASSERT_TRUE(write(ownSegmentsFile, jpeg));
    const QByteArray segments = ownSegmentsOf(ownSegmentsFile);
    ASSERT_FALSE(segments.isEmpty());
    const QList<QByteArray> resources = resourcesBesideIptc(editorsImageResources());
    const QByteArray otherJpeg = anotherProgramsJpeg(jpeg.size());
    int n = 0;
    for (const Source source : {Source::JpegWithSegments, Source::DeepClearPng}) {
        const bool png = source == Source::DeepClearPng;
        for (const auto& change : changes) {
            if (change.bigSave && !png)
                continue;
            if (change.only && *change.only != source)
                continue;
            const bool whileDecoded = change.change == Change::RewrittenDuringTheWholeDecode;
            for (const Via via : {Via::Save, Via::SaveAs, Via::Export}) {
                if (change.bigSave && via != Via::Save)
                    continue;
                ++n;
                const QString path = home.file(QStringLiteral("changed%1.%2").arg(n).arg(png ? "png" : "jpg"));
                const QString copy = home.file(QStringLiteral("copy%1.%2").arg(n).arg(png ? "png" : "jpg"));
                SCOPED_TRACE(path.toStdString() + ", " + change.name + ", by " + std::to_string(int(via)));
                // The picture the viewer opens: behind a link for the link's row.
                const bool linked = change.change == Change::LinkPointedElsewhere;
                const QString original =
                    linked ? home.file(QStringLiteral("target%1.%2").arg(n).arg(png ? "png" : "jpg")) : path;
                QByteArray other;
                if (png) {
                    ASSERT_TRUE(writeSamples(deepClear, 16, true, original));
                    const QString made = home.file(QStringLiteral("other%1.png").arg(n));
                    ASSERT_TRUE(writeSamples(solidPicture(24, 16, Qt::green).convertToFormat(QImage::Format_RGBA64), 16,
                                             true, made));
                    other = padded(contents(made), contents(original).size());
                } else if (whileDecoded) {
                    ASSERT_TRUE(write(path, bigJpeg));
                    other = splice;
                } else {
                    ASSERT_TRUE(write(original, jpeg));
                    other = otherJpeg;
                }
                if (linked)
                    ASSERT_TRUE(QFile::link(original, path));
                if (change.change == Change::BigRewrittenWithItsTimeSetBack) {
                    ASSERT_TRUE(QFile::resize(path, kBigFileBytes));
                    // Written long before it is opened.
                    const timespec hourAgo = {::time(nullptr) - 3600, 0};
                    const timespec times[2] = {hourAgo, hourAgo};
                    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
                }
                const QString replacement = home.file(QStringLiteral("replacement%1").arg(n));
                ASSERT_TRUE(write(replacement, other));
                // The decode is the second piece of work of an open, after the header's.
                int jobs = 0;
                std::vector<std::thread> workers;
                if (change.change == Change::RenamedOntoDuringTheDecode) {
                    setSheetWorkRunner([&](std::function<void()> job) {
                        if (++jobs == 2)
                            EXPECT_EQ(::rename(QFile::encodeName(replacement).constData(),
                                               QFile::encodeName(path).constData()),
                                      0);
                        workers.emplace_back(std::move(job));
                    });
                }
                // The whole picture is decoded only when a command needs it.
                std::vector<std::function<void()>> wholeDecodes;
                FullDecode::setRunner([&](std::function<void()> job) { wholeDecodes.push_back(std::move(job)); });
                prevWin* viewer = openFile(path);
                setSheetWorkRunner({});
                for (std::thread& worker : workers)
                    worker.join();
                workers.clear();
                ASSERT_TRUE(viewer);
                ASSERT_NE(viewer->source, nullptr);
                ASSERT_EQ(viewer->fullDecode != nullptr, whileDecoded);
                viewer->source->kept(); // what an open keeps is had before anything changes
                const QImage turned = png ? deepClear.transformed(QTransform().rotate(90)) : QImage();
                if (png)
                    viewer->turnPicture(Turns::Turn::Clockwise);
                // The file whose bytes another program's change puts at the name.
                QString others = path;
                // Within the file system's time step, or set back: its size and modification
                // time stay. From `from` on: the first part of the file stays as it was.
                const auto rewrite = [&](qint64 from) {
                    struct stat was {};
                    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &was), 0);
                    QFile file(path);
                    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                    ASSERT_TRUE(file.seek(from));
                    ASSERT_EQ(file.write(other.mid(from)), other.size() - from);
                    ASSERT_TRUE(file.flush());
                    const timespec times[2] = {was.st_atim, was.st_mtim};
                    ASSERT_EQ(::futimens(file.handle(), times), 0);
                };
                switch (change.change) {
                case Change::Rewritten:
                case Change::BigRewrittenWithItsTimeSetBack:
                    rewrite(0);
                    break;
                case Change::RewrittenDuringTheWholeDecode:
                    rewrite(spliceAt);
                    break;
                case Change::RewrittenWhileTheSaveReadsIt:
                    break;
                case Change::RenamedOntoDuringTheDecode:
                    ASSERT_EQ(jobs, 2);
                    break;
                case Change::MovedOnto:
                    ASSERT_EQ(::rename(QFile::encodeName(replacement).constData(), QFile::encodeName(path).constData()),
                              0);
                    break;
                case Change::LinkPointedElsewhere: {
                    // As `ln -sfn` does: a new link renamed over the old one.
                    const QString link = home.file(QStringLiteral("link%1").arg(n));
                    ASSERT_TRUE(QFile::link(replacement, link));
                    ASSERT_EQ(::rename(QFile::encodeName(link).constData(), QFile::encodeName(path).constData()), 0);
                    others = replacement;
                    break;
                }
                case Change::Removed:
                    ASSERT_TRUE(QFile::remove(path));
                    break;
                case Change::MadeUnreadable:
                    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0), 0);
                    break;
                }
                const QByteArray before = digest(path);
                const QByteArray originalBefore = digest(original);
                // As an ordinary user, who may read a file of mode 000 no more by its name: the
                // window's thread and the work behind its sheets.
                std::optional<WithoutPermissionOverride> asUser;
                if (change.change == Change::MadeUnreadable) {
                    asUser.emplace();
                    if (!asUser->active()) {
                        // Permissions cannot be enforced here: only this row is left out.
                        asUser.reset();
                        FullDecode::setRunner({});
                        ::chmod(QFile::encodeName(path).constData(), 0644);
                        viewer->hasChanged = false;
                        viewer->close();
                        continue;
                    }
                    setSheetWorkRunner([&](std::function<void()> job) {
                        workers.emplace_back([job = std::move(job)] {
                            WithoutPermissionOverride worker;
                            job();
                        });
                    });
                }
                const auto save = [&](const char* format) {
                    saveVia(via, viewer, path, copy, format);
                    for (std::thread& worker : workers)
                        worker.join();
                    workers.clear();
                };
                const QString written = via == Via::Save ? path : copy;
                const bool overOther = via == Via::Save && change.overOther;
                const bool lacks = png && change.samplesGone;
                const bool asks = overOther || lacks;
                const size_t messages = ui.messages.size();
                if (whileDecoded || change.change == Change::RewrittenWhileTheSaveReadsIt) {
                    if (whileDecoded) {
                        // Ctrl+S, Save As, Export: each needs the whole picture, which is had first.
                        const char* command = via == Via::Save ? "FileSave2" : via == Via::SaveAs ? "FileSaveAs" : "FileSave";
                        viewer->MenuAction(QLatin1String(command), 0);
                    } else {
                        // The first piece of work asks whether the file is as it was read; the
                        // second reads its samples again and writes.
                        int jobs = 0;
                        setSheetWorkRunner([&](std::function<void()> job) {
                            if (++jobs == 2)
                                rewrite(0);
                            job();
                        });
                        saveVia(via, viewer, path, copy, "PNG");
                        setSheetWorkRunner({});
                        EXPECT_EQ(jobs, 2);
                    }
                    settle();
                    EXPECT_EQ(messagesSince(messages), QStringList{changedWhileRead});
                    EXPECT_EQ(contents(path), other);
                    EXPECT_FALSE(QFileInfo::exists(copy));
                    // A decode held back finds nothing more to do.
                    for (const auto& job : wholeDecodes)
                        job();
                    settle();
                    EXPECT_EQ(ui.messages.size(), messages + 1);
                    FullDecode::setRunner({});
                    if (globals::openPrevWins.contains(viewer)) {
                        EXPECT_FALSE(whileDecoded) << "the viewer of a picture no file held stays open";
                        viewer->hasChanged = false;
                        viewer->close();
                    }
                    continue;
                }
                FullDecode::setRunner({});
                if (via == Via::Save && change.change == Change::MadeUnreadable) {
                    // Nor may it be written: the file stays as it is, and holds the picture
                    // unless it was turned.
                    save("PNG");
                    asUser.reset();
                    setSheetWorkRunner({});
                    ASSERT_EQ(ui.messages.size(), messages + (png ? 1 : 0));
                    if (png)
                        EXPECT_EQ(ui.messages.back().message, QStringLiteral("Volume is locked."));
                    EXPECT_EQ(digest(path), before);
                    ::chmod(QFile::encodeName(path).constData(), 0644);
                    viewer->hasChanged = false;
                    viewer->close();
                    continue;
                }
                if (asks) {
                    ui.messageAnswers.push_back(MessageButton::Cancel);
                    save(png ? "PNG" : "JPEG");
                    ASSERT_EQ(ui.messages.size(), messages + 1);
                    const QString said = ui.messages.back().explanation;
                    if (lacks) {
                        EXPECT_EQ(ui.messages.back().message,
                                  QStringLiteral("The saved file will not keep the picture's transparency and its 16-bit depth."));
                        EXPECT_TRUE(said.contains(
                            overOther ? QStringLiteral("Another program changed or replaced the file since it was opened: its "
                                                       "transparency and 16 bits a channel can no longer be read from it")
                                      : QStringLiteral("The file was changed by another program since it was opened")))
                            << said.toStdString();
                    } else {
                        EXPECT_EQ(ui.messages.back().message,
                                  QStringLiteral("Another program changed or replaced the file since it was opened."));
                    }
                    EXPECT_EQ(said.contains(QStringLiteral("the file there now is replaced"), Qt::CaseInsensitive), overOther) << said.toStdString();
                    EXPECT_FALSE(said.contains(QStringLiteral("The original file is replaced"))) << said.toStdString();
                    // (A file of mode 000 is read once the user may read it again.)
                    if (!asUser) {
                        EXPECT_EQ(digest(path), before);
                        EXPECT_EQ(digest(others), before);
                        EXPECT_EQ(digest(original), originalBefore);
                    }
                    EXPECT_FALSE(QFileInfo::exists(copy));
                    ui.messageAnswers.push_back(MessageButton::Action);
                }
                save(png ? "PNG" : "JPEG");
                asUser.reset();
                setSheetWorkRunner({});
                EXPECT_EQ(ui.messages.size(), messages + (asks ? 2 : 0));
                if (via != Via::Save)
                    EXPECT_EQ(digest(path), before);
                // The link stays a link, and what it now reaches is written.
                if (linked) {
                    EXPECT_TRUE(QFileInfo(path).isSymLink());
                    EXPECT_EQ(digest(original), originalBefore);
                }
                if (png) {
                    const auto read = samplesOf(written);
                    ASSERT_TRUE(read);
                    if (lacks) {
                        // The picture on show, as shown.
                        EXPECT_EQ(read->depth, 8);
                        EXPECT_FALSE(read->alpha);
                        EXPECT_EQ(largestPremultipliedDifference(read->pixels,
                                                                 viewer->rpict.convertToFormat(QImage::Format_RGBA64)),
                                  0);
                    } else {
                        EXPECT_EQ(read->depth, 16);
                        EXPECT_TRUE(read->alpha);
                        EXPECT_EQ(largestPremultipliedDifference(read->pixels, premultiplied(turned)), 0);
                    }
                } else {
                    const QImage read = QImageReader(written).read().convertToFormat(QImage::Format_RGB32);
                    EXPECT_LE(largestChannelDifference(read, gradient), 12);
                    EXPECT_EQ(ownSegmentsOf(written), segments);
                    const QByteArray block = imageResourcesIn(written);
                    EXPECT_EQ(resourcesBesideIptc(block), resources);
                    EXPECT_TRUE(resourceData(block, PictureHeaders::kIptcResource).contains(kFileCaption));
                    EXPECT_TRUE(contents(written).endsWith(jpegTrailer()));
                }
                ::chmod(QFile::encodeName(path).constData(), 0644);
                viewer->hasChanged = false;
                viewer->close();
            }
        }
    }
}

// Save As and Export onto the viewer's own name, where another program has since put its own
// file (moving the one read aside), ask first as Save does: Cancel leaves that file as it is,
// "Yes" writes the picture there, and the file read stays as it was.
TEST_F(ViewerSavingTest, ACopyOntoItsOwnNameAsksWhereAnotherProgramPutItsFileThere)
{
    int n = 0;
    for (const Via via : {Via::SaveAs, Via::Export}) {
        ++n;
        SCOPED_TRACE(int(via));
        const QString path = home.file(QStringLiteral("photo%1.jpg").arg(n));
        const QString aside = home.file(QStringLiteral("aside%1.jpg").arg(n));
        const QString others = home.file(QStringLiteral("others%1.jpg").arg(n));
        ASSERT_TRUE(write(path, jpegWithSegments(gradientPicture(48, 32), {})));
        ASSERT_TRUE(write(others, jpegWithSegments(solidPicture(48, 32, Qt::green), {})));
        prevWin* viewer = openFile(path);
        ASSERT_TRUE(viewer);
        viewer->source->kept();
        const QByteArray readBefore = contents(path);
        const QByteArray othersBefore = contents(others);
        ASSERT_EQ(::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()), 0);
        ASSERT_EQ(::rename(QFile::encodeName(others).constData(), QFile::encodeName(path).constData()), 0);
        for (const MessageButton answer : {MessageButton::Cancel, MessageButton::Action}) {
            const size_t messages = ui.messages.size();
            ui.messageAnswers.push_back(answer);
            saveVia(via, viewer, path, path);
            ASSERT_EQ(ui.messages.size(), messages + 1);
            EXPECT_EQ(ui.messages.back().message,
                      QStringLiteral("Another program changed or replaced the file since it was opened."));
            EXPECT_EQ(contents(path) == othersBefore, answer == MessageButton::Cancel);
        }
        EXPECT_EQ(contents(aside), readBefore);
        const QImage written = QImageReader(path).read().convertToFormat(QImage::Format_RGB32);
        EXPECT_LE(largestChannelDifference(written, gradientPicture(48, 32)), 12);
        viewer->hasChanged = false;
        viewer->close();
    }
}

// Convert Image writes the file as it read it: the file renamed onto by another program
// while it was decoded, or removed while the dialog was open, gives the copy its own pixels,
// segments and Photoshop resources. A copy onto its own name, where another program has since
// put its file, is asked about first, and Cancel leaves that file as it is.
TEST_F(ViewerSavingTest, ConvertImageWritesTheFileAsItWasRead)
{
    const struct {
        const char* name;
        int job; // the piece of work before which it changes: the header's, the decode's, ...
        bool removed;
        bool ontoItsName; // the copy is given the file's own name
    } rows[] = {
        {"renamed onto its name during the decode", 2, false, false},
        {"removed while the dialog was open", 3, true, false},
        {"renamed onto its name while the dialog was open, and copied there", 3, false, true},
    };
    const QImage gradient = gradientPicture(48, 32);
    const QByteArray jpeg = jpegWithSegments(gradient, cameraSegments() + photoshopSegments(editorsImageResources()));
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ++n;
        const QString path = home.file(QStringLiteral("converted%1.jpg").arg(n));
        const QString copy = home.file(QStringLiteral("conversion%1.jpg").arg(n));
        const QString replacement = home.file(QStringLiteral("conversion-replacement%1").arg(n));
        ASSERT_TRUE(write(path, jpeg));
        ASSERT_TRUE(write(replacement, anotherProgramsJpeg(jpeg.size())));
        const QByteArray segments = ownSegmentsOf(path);
        int jobs = 0;
        std::vector<std::thread> workers;
        setSheetWorkRunner([&](std::function<void()> job) {
            if (++jobs == row.job) {
                EXPECT_EQ(row.removed ? ::unlink(QFile::encodeName(path).constData())
                                      : ::rename(QFile::encodeName(replacement).constData(),
                                                 QFile::encodeName(path).constData()),
                          0);
            }
            workers.emplace_back(std::move(job));
        });
        if (row.ontoItsName) {
            ui.fileAnswers.push_back(path);
            ui.messageAnswers.push_back(MessageButton::Cancel);
        } else {
            ui.fileAnswers.push_back(copy);
        }
        program->ConvertImage(path);
        setSheetWorkRunner({});
        for (std::thread& worker : workers)
            worker.join();
        // Cancel leaves nothing to encode.
        EXPECT_GE(jobs, row.job + (row.ontoItsName ? 0 : 1));
        if (row.ontoItsName) {
            ASSERT_EQ(ui.messages.size(), 1u);
            EXPECT_EQ(ui.messages.back().message,
                      QStringLiteral("Another program changed or replaced the file since it was opened."));
            EXPECT_EQ(contents(path), anotherProgramsJpeg(jpeg.size()));
            ui.messages.clear();
            continue;
        }
        EXPECT_TRUE(ui.messages.empty());
        const QImage read = QImageReader(copy).read().convertToFormat(QImage::Format_RGB32);
        EXPECT_LE(largestChannelDifference(read, gradient), 12);
        EXPECT_EQ(ownSegmentsOf(copy), segments);
        const QByteArray block = imageResourcesIn(copy);
        EXPECT_EQ(resourcesBesideIptc(block), resourcesBesideIptc(editorsImageResources()));
    }
}

// An editor's Photoshop resources (a clipping path, the copyright flag, a URL, the resolution)
// reach every JPEG, TIFF or Photoshop file of the picture as its file lays it out, with the
// IPTC the viewer writes; any other copy asks first, naming them, and Cancel writes nothing.
TEST_F(ViewerSavingTest, AJpegsPhotoshopResourcesReachOnlyAFileOfItsPixelsAsStored)
{
    const QString byFormat = QStringLiteral("The chosen format cannot hold a file's Photoshop resources");
    const QString byChange = QStringLiteral("describe the pixels as they lie in the file");
    const struct {
        const char* name;
        Via via;
        bool turned;       // a quarter turn in the viewer
        bool storedTurned; // the file's EXIF orientation turns it upright
        const char* format; // as the Save As window's menu and the file's extension name it
        const char* extension;
        bool carried;
        QString said; // part of the question's explanation
    } rows[] = {
        {"saved in place", Via::Save, false, false, "JPEG", "jpg", true, {}},
        {"saved in place after a turn", Via::Save, true, false, "JPEG", "jpg", false,
         QStringLiteral("The original file is replaced: they are lost for good.")},
        {"saved as JPEG", Via::SaveAs, false, false, "JPEG", "jpg", true, {}},
        {"saved as Photoshop", Via::SaveAs, false, false, "Photoshop", "psd", true, {}},
        {"saved as JPEG after a turn", Via::SaveAs, true, false, "JPEG", "jpg", false, byChange},
        {"saved as PNG", Via::SaveAs, false, false, "PNG", "png", false, byFormat},
        {"exported as TIFF", Via::Export, false, false, "TIFF", "tif", true, {}},
        {"exported as BMP", Via::Export, false, false, "Windows BMP", "bmp", false, byFormat},
        {"converted to JPEG", Via::Convert, false, false, "JPEG", "jpg", true, {}},
        {"converted to PNG", Via::Convert, false, false, "PNG", "png", false, byFormat},
        {"stored turned, converted to TIFF", Via::Convert, false, true, "TIFF", "tif", false, byChange},
    };
    const QList<QByteArray> resources = resourcesBesideIptc(editorsImageResources());
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ++n;
        const QString source = home.file(QStringLiteral("edited%1.jpg").arg(n));
        const QString copy = home.file(QStringLiteral("copy%1.%2").arg(n).arg(QLatin1String(row.extension)));
        const QByteArray original =
            jpegWithImageResources(gradientPicture(48, 32), row.storedTurned ? makeExifBlock() : QByteArray());
        ASSERT_TRUE(write(source, original));
        prevWin* viewer = nullptr;
        if (row.via != Via::Convert) {
            viewer = openFile(source);
            ASSERT_TRUE(viewer);
            if (row.turned)
                viewer->turnPicture(Turns::Turn::Clockwise);
        }
        const auto save = [&] { saveVia(row.via, viewer, source, copy, row.format); };
        const QString written = row.via == Via::Save ? source : copy;
        const size_t messages = ui.messages.size();
        if (!row.carried) {
            ui.messageAnswers.push_back(MessageButton::Cancel);
            save();
            ASSERT_EQ(ui.messages.size(), messages + 1);
            EXPECT_EQ(ui.messages.back().message,
                      QStringLiteral("The saved file will not keep the picture's Photoshop resources."));
            EXPECT_TRUE(ui.messages.back().explanation.contains(row.said)) << ui.messages.back().explanation.toStdString();
            EXPECT_TRUE(ui.messages.back().explanation.contains(QStringLiteral("a clipping path")));
            EXPECT_EQ(contents(source), original);
            EXPECT_FALSE(QFileInfo::exists(copy));
            ui.messageAnswers.push_back(MessageButton::Action);
        }
        save();
        EXPECT_EQ(ui.messages.size(), messages + (row.carried ? 0 : 2));
        const QByteArray block = imageResourcesIn(written);
        QList<QByteArray> carried = resourcesBesideIptc(block);
        QList<QByteArray> expected = resources;
        // A Photoshop file states the resolution in its own resource.
        if (QLatin1String(row.extension) == QLatin1String("psd")) {
            const auto resolution = [](const QByteArray& resource) { return resource.mid(4, 2) == "\x03\xed"; };
            carried.removeIf(resolution);
            expected.removeIf(resolution);
        }
        if (row.carried) {
            EXPECT_EQ(carried, expected);
            EXPECT_TRUE(resourceData(block, PictureHeaders::kIptcResource).contains(kFileCaption));
        } else {
            EXPECT_FALSE(contents(written).contains("Path 1"));
        }
        if (row.via != Via::Save)
            EXPECT_EQ(contents(source), original);
        if (viewer) {
            viewer->hasChanged = false;
            viewer->close();
        }
    }
}

// What another program keeps behind a JPEG's end (a catalogue's record, a stereo camera's
// second picture), IPTC only a JPEG's Photoshop block holds (behind a resource the metadata
// library stops at), and a TIFF's Photoshop tag reach a file of the pixels as stored, byte for
// byte, through every way of writing one; every other copy is asked about, naming them.
TEST_F(ViewerSavingTest, WhatLiesBesideAPicturesPixelsReachesOnlyAFileOfItsPixelsAsStored)
{
    const QImage picture = gradientPicture(48, 32);
    const QString editors = home.file(QStringLiteral("editors.jpg"));
    ASSERT_TRUE(write(editors, jpegWithImageResources(picture)));
    QByteArray tiff;
    {
        // An editor's TIFF: its resources in the Photoshop tag.
        PictureExporter exporter;
        exporter.OpenExporter(ExportFormat::Tiff);
        exporter.setInputPicture(picture);
        exporter.setOutputFile(home.file(QStringLiteral("editors.tif")));
        exporter.setSegmentsFrom(editors);
        ASSERT_TRUE(exporter.Export());
        tiff = contents(home.file(QStringLiteral("editors.tif")));
    }
    const QList<QByteArray> tiffsResources = resourcesBesideIptc(imageResourcesIn(home.file(QStringLiteral("editors.tif"))));
    ASSERT_EQ(tiffsResources.size(), 4);
    enum Source { Trailer, HiddenIptc, TiffTag };
    const struct {
        const char* extension;
        QByteArray bytes;
        QString asked; // the question's title
        std::function<bool(const QString& written)> carried;
        std::function<bool(const QString& written)> none;
    } sources[] = {
        {"jpg", jpegWithSegments(picture, {}) + jpegTrailer(),
         QStringLiteral("The saved file will not keep the picture's trailing data and its further pictures."),
         [](const QString& written) {
             const QByteArray bytes = contents(written);
             return bytes.endsWith(jpegTrailer()) && bytes.count(QByteArray("\xff\xd8\xff", 3)) == 2;
         },
         [](const QString& written) { return !contents(written).contains("CATALOGUE"); }},
        {"jpg", jpegWithSegments(picture, photoshopSegments(resourcesHidingIptc("MeSa"))),
         QStringLiteral("The saved file will not keep the picture's Photoshop resources and its IPTC."),
         [](const QString& written) { return imageResourcesIn(written).contains(hiddenIptcResources()); },
         [](const QString& written) { return !contents(written).contains(kHiddenCaption); }},
        {"tif", tiff, QStringLiteral("The saved file will not keep the picture's Photoshop resources."),
         [&](const QString& written) {
             QList<QByteArray> carried = resourcesBesideIptc(imageResourcesIn(written));
             QList<QByteArray> expected = tiffsResources;
             // A Photoshop file states its resolution, EXIF and XMP in resources of its own.
             const auto own = [](const QByteArray& resource) {
                 const QByteArray id = resource.mid(4, 2);
                 return id == "\x03\xed" || id == "\x04\x22" || id == "\x04\x24";
             };
             carried.removeIf(own);
             expected.removeIf(own);
             return carried == expected;
         },
         [](const QString& written) { return !contents(written).contains("Path 1"); }},
    };
    const QString byFormat = QStringLiteral("The chosen format cannot hold");
    const QString byChange = QStringLiteral("a turned, flipped, cut or resized copy leaves");
    const QString forGood = QStringLiteral("The original file is replaced: they are lost for good.");
    const struct {
        Source source;
        Via via;
        bool turned;
        const char* format;
        const char* extension;
        bool carried;
        QString said;
    } rows[] = {
        {Trailer, Via::Save, true, "JPEG", "jpg", false, forGood},
        {Trailer, Via::SaveAs, false, "JPEG", "jpg", true, {}},
        {Trailer, Via::SaveAs, true, "JPEG", "jpg", false, byChange},
        {Trailer, Via::SaveAs, false, "TIFF", "tif", false, byFormat},
        {Trailer, Via::SaveAs, false, "PNG", "png", false, byFormat},
        {Trailer, Via::Export, false, "JPEG", "jpg", true, {}},
        {Trailer, Via::Export, false, "Windows BMP", "bmp", false, byFormat},
        {Trailer, Via::Convert, false, "JPEG", "jpg", true, {}},
        {Trailer, Via::Convert, false, "PNG", "png", false, byFormat},
        {HiddenIptc, Via::Save, true, "JPEG", "jpg", false, forGood},
        {HiddenIptc, Via::SaveAs, false, "JPEG", "jpg", true, {}},
        {HiddenIptc, Via::SaveAs, false, "TIFF", "tif", true, {}},
        {HiddenIptc, Via::SaveAs, false, "Photoshop", "psd", true, {}},
        {HiddenIptc, Via::SaveAs, false, "PNG", "png", false, byFormat},
        {HiddenIptc, Via::Export, true, "JPEG", "jpg", false, byChange},
        {HiddenIptc, Via::Export, false, "TIFF", "tif", true, {}},
        {HiddenIptc, Via::Convert, false, "JPEG", "jpg", true, {}},
        {HiddenIptc, Via::Convert, false, "PNG", "png", false, byFormat},
        {TiffTag, Via::Save, true, "TIFF", "tif", false, forGood},
        {TiffTag, Via::SaveAs, false, "TIFF", "tif", true, {}},
        {TiffTag, Via::SaveAs, false, "PNG", "png", false, byFormat},
        {TiffTag, Via::Export, false, "JPEG", "jpg", true, {}},
        {TiffTag, Via::Convert, false, "Photoshop", "psd", true, {}},
        {TiffTag, Via::Convert, false, "PNG", "png", false, byFormat},
    };
    int n = 0;
    for (const auto& row : rows) {
        const auto& source = sources[row.source];
        ++n;
        SCOPED_TRACE(n);
        const QString file = home.file(QStringLiteral("beside%1.%2").arg(n).arg(QLatin1String(source.extension)));
        const QString copy = home.file(QStringLiteral("copy%1.%2").arg(n).arg(QLatin1String(row.extension)));
        ASSERT_TRUE(write(file, source.bytes));
        prevWin* viewer = nullptr;
        if (row.via != Via::Convert) {
            viewer = openFile(file);
            ASSERT_TRUE(viewer);
            if (row.turned)
                viewer->turnPicture(Turns::Turn::Clockwise);
        }
        const auto save = [&] { saveVia(row.via, viewer, file, copy, row.format); };
        const QString written = row.via == Via::Save ? file : copy;
        const size_t messages = ui.messages.size();
        if (!row.carried) {
            ui.messageAnswers.push_back(MessageButton::Cancel);
            save();
            ASSERT_EQ(ui.messages.size(), messages + 1);
            EXPECT_EQ(ui.messages.back().message, source.asked);
            EXPECT_TRUE(ui.messages.back().explanation.contains(row.said)) << ui.messages.back().explanation.toStdString();
            EXPECT_EQ(contents(file), source.bytes);
            EXPECT_FALSE(QFileInfo::exists(copy));
            ui.messageAnswers.push_back(MessageButton::Action);
        }
        save();
        EXPECT_EQ(ui.messages.size(), messages + (row.carried ? 0 : 2));
        if (row.carried)
            EXPECT_TRUE(source.carried(written));
        else
            EXPECT_TRUE(source.none(written));
        if (row.via != Via::Save)
            EXPECT_EQ(contents(file), source.bytes);
        if (viewer) {
            viewer->hasChanged = false;
            viewer->close();
        }
    }
}

// Saved in place, a file whose own format holds its transparency and 16 bits keeps them,
// without a question or a save dialog; one whose format cannot goes to Save As.
TEST_F(ViewerSavingTest, InPlaceSaveKeepsWhatItsOwnFormatHolds)
{
    const QImage pixels = richSource(12, 8, true, true);
    const QString tiff = home.file(QStringLiteral("in-place.tif"));
    ASSERT_TRUE(writeSamples(pixels, 16, true, tiff));
    prevWin* viewer = openFile(tiff);
    ASSERT_TRUE(viewer);
    viewer->turnPicture(Turns::Turn::Half);
    const size_t messages = ui.messages.size();
    EXPECT_TRUE(viewer->Save());
    EXPECT_EQ(ui.messages.size(), messages);
    EXPECT_EQ(asked(QStringLiteral("saveFile")), 0);
    const auto read = samplesOf(tiff);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->alpha);
    EXPECT_EQ(read->depth, 16);
    EXPECT_EQ(largestPremultipliedDifference(read->pixels, pixels.transformed(QTransform().rotate(180))), 0);
    // Saved again after another turn: the file saved is the base now, turned once more.
    viewer->turnPicture(Turns::Turn::Half);
    EXPECT_TRUE(viewer->Save());
    EXPECT_EQ(largestPremultipliedDifference(samplesOf(tiff)->pixels, pixels), 0);
    viewer->hasChanged = false;
    viewer->close();
}

// A copy saved under a name no format owns is still known for what it holds: the next copy
// keeps its 16 bits where its format can, and asks where it cannot.
// A copy saved under a name of no format's is known for what it holds: the next copy keeps
// its 16 bits where its format can, and a Targa's alpha (a Targa is told by its name alone) is
// never dropped unasked: kept, or the save refused with an error.
TEST_F(ViewerSavingTest, ACopyUnderAnUnknownNameIsKnownForWhatItHolds)
{
    const struct {
        const char* format; // of the copy under the unknown name
        bool alpha;         // of the 16-bit source
        int questions;      // asked by that first copy
    } rows[] = {
        {"PNG", false, 0},
        {"PNG", true, 0},
        {"Targa", true, 1}, // its 16 bits
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.format) + (row.alpha ? " with alpha" : ""));
        const QImage pixels = richSource(12, 8, row.alpha, true);
        const QString dir = home.file(QStringLiteral("unknown%1").arg(++n));
        QDir().mkpath(dir);
        const QString original = dir + QStringLiteral("/deep.png");
        ASSERT_TRUE(writeSamples(pixels, 16, row.alpha, original));
        prevWin* viewer = openFile(original);
        ASSERT_TRUE(viewer);
        const QString unknown = dir + QStringLiteral("/deep.kept");
        size_t messages = ui.messages.size();
        ui.dialogScripts.push_back(chooseFormat(row.format));
        ui.fileAnswers.push_back(unknown);
        ui.messageAnswers.push_back(MessageButton::Action);
        ASSERT_TRUE(viewer->SaveAs());
        ASSERT_EQ(viewer->file, unknown);
        ASSERT_EQ(ui.messages.size(), messages + row.questions);
        ui.messageAnswers.clear();

        messages = ui.messages.size();
        const QString tiff = dir + QStringLiteral("/again.tif");
        ui.dialogScripts.push_back(chooseFormat("TIFF"));
        ui.fileAnswers.push_back(tiff);
        const bool saved = viewer->SaveAs();
        if (QString(QLatin1String(row.format)) == QLatin1String("PNG")) {
            ASSERT_TRUE(saved);
            EXPECT_EQ(ui.messages.size(), messages);
            const auto read = samplesOf(tiff);
            ASSERT_TRUE(read);
            EXPECT_EQ(read->depth, 16);
            EXPECT_EQ(read->alpha, row.alpha);
            EXPECT_EQ(largestPremultipliedDifference(read->pixels, premultiplied(pixels)), 0);
        } else if (QFileInfo::exists(tiff)) {
            EXPECT_TRUE(samplesOf(tiff)->alpha);
        } else {
            EXPECT_FALSE(saved);
            EXPECT_EQ(ui.messages.size(), messages + 1);
        }
        viewer->hasChanged = false;
        viewer->close();
    }
}

TEST_F(ViewerSavingTest, FormatChangeOntoAnExistingNameAsksForAFile)
{
    const QString gif = writeGif(home.file(QStringLiteral("photo.gif")));
    const QString png = writePicture(home.file(QStringLiteral("photo.png")), solidPicture(5, 5, Qt::green));
    const QByteArray pngBytes = readBytes(png);
    const QByteArray gifBytes = readBytes(gif);
    prevWin* viewer = openFile(gif);
    ASSERT_TRUE(viewer);
    viewer->hasChanged = true;

    ui.dialogScripts.push_back(chooseFormat("PNG"));
    ui.fileAnswers.push_back(QString()); // the save dialog cancelled
    EXPECT_FALSE(viewer->Save());
    ASSERT_EQ(asked(QStringLiteral("saveFile")), 1);
    EXPECT_TRUE(ui.asked.back().detail.endsWith(QStringLiteral("/photo.png")));
    EXPECT_EQ(readBytes(png), pngBytes);
    EXPECT_EQ(readBytes(gif), gifBytes);
    EXPECT_EQ(viewer->file, gif);
    EXPECT_TRUE(viewer->hasChanged);
}

TEST_F(ViewerSavingTest, RawOriginalIsNeverWrittenOver)
{
    prevWin* viewer = openFile(writePicture(home.file(QStringLiteral("shot.png")), solidPicture(8, 8, Qt::red)));
    ASSERT_TRUE(viewer);
    // A viewer standing for a camera-raw file, as the raw dialog leaves it.
    const QString raw = home.file(QStringLiteral("shot.nef"));
    {
        QFile out(raw);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("raw sensor data");
    }
    viewer->file = raw;
    viewer->info.type = QStringLiteral("TIFF");
    viewer->hasChanged = true;
    const int dialogs = asked(QStringLiteral("dialog"));
    ui.dialogScripts.push_back(chooseFormat("TIFF"));
    ui.fileAnswers.push_back(QString());
    EXPECT_FALSE(viewer->FileSave2_Action());
    EXPECT_EQ(asked(QStringLiteral("dialog")), dialogs + 1);
    EXPECT_EQ(asked(QStringLiteral("saveFile")), 1);
    EXPECT_EQ(readBytes(raw), QByteArray("raw sensor data"));
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("shot.tif"))));
}

TEST_F(ViewerSavingTest, FailedWriteReportsAndChangesNothing)
{
    const QString folder = this->folder(QStringLiteral("locked"));
    const QString path = writePicture(folder + QStringLiteral("/pic.png"), solidPicture(8, 8, Qt::red));
    const QByteArray before = readBytes(path);
    prevWin* viewer = openFile(path);
    ASSERT_TRUE(viewer);
    viewer->hasChanged = true;
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    {
        WithoutPermissionOverride asUser;
        if (!asUser.active())
            GTEST_SKIP() << "permissions cannot be enforced here";
        EXPECT_FALSE(viewer->Save());
    }
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("Volume is locked."));
    EXPECT_EQ(readBytes(path), before);
    EXPECT_TRUE(viewer->hasChanged);

    ui.messageAnswers.push_back(MessageButton::Cancel);
    EXPECT_FALSE(viewer->close());
    EXPECT_EQ(globals::openPrevWins.size(), 1);
}

// A picture whose folder was removed, or saved into a folder that no longer exists, is told
// so: nothing is locked there.
TEST_F(ViewerSavingTest, SavingIntoAFolderThatIsGoneSaysTheFolderIsMissing)
{
    const struct {
        const char* what;
        std::function<bool(prevWin*)> save;
    } rows[] = {
        {"Save", [](prevWin* viewer) { return viewer->Save(); }},
        {"Save As", [&](prevWin* viewer) {
             ui.fileAnswers.push_back(home.file(QStringLiteral("gone/copy.png")));
             return viewer->SaveTheFileAs(QStringLiteral("PNGf"), 1024, QStringLiteral("copy.png"));
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const QString folder = this->folder(QStringLiteral("gone"));
        prevWin* viewer = openFile(writePicture(folder + QStringLiteral("/pic.png"), solidPicture(8, 8, Qt::red)));
        ASSERT_TRUE(viewer);
        viewer->hasChanged = true;
        ASSERT_TRUE(QDir(folder).removeRecursively());
        const size_t messages = ui.messages.size();
        EXPECT_FALSE(row.save(viewer));
        ASSERT_EQ(ui.messages.size(), messages + 1);
        EXPECT_EQ(ui.messages.back().message, QStringLiteral("The folder is missing."));
        EXPECT_FALSE(QFileInfo::exists(folder));
        EXPECT_TRUE(viewer->hasChanged);
        viewer->hasChanged = false;
        viewer->close();
    }
}

// Another program put a folder where the viewer's file was: a save fails saying so (a full
// disk is not the trouble), and the folder keeps what it holds.
TEST_F(ViewerSavingTest, AFileReplacedByAFolderIsSaidToBeOne)
{
    const struct {
        const char* what;
        bool edited;
        std::function<bool(prevWin*, const QString&)> save;
    } rows[] = {
        {"Save after an edit", true, [](prevWin* viewer, const QString&) { return viewer->Save(); }},
        {"Save unedited", false, [](prevWin* viewer, const QString&) { return viewer->Save(); }},
        {"Save As onto its name", true, [&](prevWin* viewer, const QString& path) {
             ui.fileAnswers.push_back(path);
             return viewer->SaveTheFileAs(QStringLiteral("PNGf"), 1024, QFileInfo(path).fileName());
         }},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const QString path = writePicture(home.file(QStringLiteral("foldered%1.png").arg(++n)), solidPicture(8, 8, Qt::red));
        prevWin* viewer = openFile(path);
        ASSERT_TRUE(viewer);
        viewer->hasChanged = row.edited;
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(QDir().mkdir(path));
        ASSERT_TRUE(write(path + QStringLiteral("/kept.txt"), "kept"));
        const size_t messages = ui.messages.size();
        EXPECT_FALSE(row.save(viewer, path));
        ASSERT_EQ(ui.messages.size(), messages + 1);
        EXPECT_EQ(ui.messages.back().message, QStringLiteral("Could not save the file."));
        EXPECT_EQ(ui.messages.back().explanation,
                  QStringLiteral("Another program put a folder where the file was, and a folder is never replaced by "
                                 "a picture. Please save the picture under another name."));
        EXPECT_EQ(QDir(path).entryList(QDir::Files), QStringList{QStringLiteral("kept.txt")});
        EXPECT_EQ(viewer->hasChanged, row.edited);
        viewer->hasChanged = false;
        viewer->close();
    }
}

// A file the user made read-only stays as it was, in its own format and when the save would
// give it a new name; the folder itself takes new files.
TEST_F(ViewerSavingTest, ReadOnlyFileIsNeitherReplacedNorRemoved)
{
    const struct {
        const char* name;
        const char* chosenFormat; // none: its own format, no dialog
        const char* wouldBe;
    } cases[] = {
        {"kept.png", nullptr, "kept.png"},
        {"other.gif", "PNG", "other.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = home.file(QString::fromLatin1(c.name));
        if (QString::fromLatin1(c.name).endsWith(QStringLiteral(".gif")))
            writeGif(path);
        else
            writePicture(path, solidPicture(8, 8, Qt::red));
        const QByteArray before = readBytes(path);
        prevWin* viewer = openFile(path);
        ASSERT_TRUE(viewer);
        viewer->rpict = mic_Rotate180(viewer->rpict);
        viewer->hasChanged = true;
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
        if (c.chosenFormat)
            ui.dialogScripts.push_back(chooseFormat(c.chosenFormat));
        const size_t messages = ui.messages.size();
        {
            WithoutPermissionOverride asUser;
            if (!asUser.active())
                GTEST_SKIP() << "permissions cannot be enforced here";
            EXPECT_FALSE(viewer->Save());
        }
        ASSERT_EQ(ui.messages.size(), messages + 1);
        EXPECT_EQ(ui.messages.back().message, QStringLiteral("Volume is locked."));
        EXPECT_EQ(readBytes(path), before);
        EXPECT_EQ(QFileInfo(path).permissions() & QFileDevice::WriteOwner, QFileDevice::Permissions());
        if (QLatin1String(c.wouldBe) != QLatin1String(c.name)) {
            EXPECT_FALSE(QFileInfo::exists(home.file(QString::fromLatin1(c.wouldBe))));
        }
        EXPECT_EQ(viewer->file, path);
        EXPECT_TRUE(viewer->hasChanged);
    }
}

TEST_F(ViewerSavingTest, PrintsCentredIntoPdfAndAsksWhenThePageIsSmaller)
{
    const QString pdf = home.file(QStringLiteral("print.pdf"));
    ui.printerScript = [&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
    };
    QImage picture = solidPicture(600, 400, Qt::darkRed);
    picture.setDotsPerMeterX(11811); // 300 pixels per inch
    picture.setDotsPerMeterY(11811);
    prevWin* viewer = openFile(writePicture(home.file(QStringLiteral("small.png")), picture));
    ASSERT_TRUE(viewer);
    ASSERT_EQ(viewer->info.HorizResolution, 300);

    ui.printAnswers.push_back(true);
    viewer->FilePrint_Action();
    EXPECT_EQ(ui.messages.size(), 0u);
    ASSERT_TRUE(QFileInfo::exists(pdf));
    EXPECT_TRUE(readBytes(pdf).startsWith("%PDF"));
    QFile::remove(pdf);

    // Too big for the page: the question first; Cancel prints nothing.
    viewer->rpict = solidPicture(6000, 4000, Qt::darkRed);
    ui.printAnswers.push_back(true);
    ui.messageAnswers.push_back(MessageButton::Cancel);
    viewer->FilePrint_Action();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("The image is to big."));
    EXPECT_FALSE(QFileInfo::exists(pdf));

    // A cancelled print dialog neither asks nor prints.
    ui.printAnswers.push_back(false);
    viewer->FilePrint_Action();
    EXPECT_EQ(ui.messages.size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(pdf));
}

// A printer takes what it is given as sRGB: a picture in another RGB space is printed in the
// colours it is shown in, not its own numbers.
TEST_F(ViewerSavingTest, PrintsTheColoursThePictureIsShownIn)
{
    const QString pdf = home.file(QStringLiteral("print.pdf"));
    ui.printerScript = [&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
    };
    const QRgb stored = qRgb(60, 170, 90);
    prevWin* viewer = openFile(writePicture(home.file(QStringLiteral("wide.png")),
                                            solidPicture(300, 200, QColor(stored)), wideProfileBytes()));
    ASSERT_TRUE(viewer);
    // The colour LittleCMS gives the stored numbers on an sRGB page.
    const QByteArray wide = wideProfileBytes();
    cmsHPROFILE from = cmsOpenProfileFromMem(wide.constData(), cmsUInt32Number(wide.size()));
    cmsHPROFILE to = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform = cmsCreateTransform(from, TYPE_RGB_8, to, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    const unsigned char in[3] = {60, 170, 90};
    unsigned char out[3] = {};
    cmsDoTransform(transform, in, out, 1);
    cmsDeleteTransform(transform);
    cmsCloseProfile(from);
    cmsCloseProfile(to);
    ASSERT_GT(qAbs(out[1] - 170) + qAbs(out[0] - 60), 10) << "the profile must move the colour";

    ui.printAnswers.push_back(true);
    viewer->FilePrint_Action();
    const QImage printed = firstPdfPicture(readBytes(pdf));
    ASSERT_FALSE(printed.isNull());
    const QRgb middle = printed.pixel(printed.width() / 2, printed.height() / 2);
    EXPECT_LE(qAbs(qRed(middle) - out[0]), 3);
    EXPECT_LE(qAbs(qGreen(middle) - out[1]), 3);
    EXPECT_LE(qAbs(qBlue(middle) - out[2]), 3);
}

TEST_F(ViewerSavingTest, CloseQuestionOverChangedFileAndAnswers)
{
    const struct {
        bool changed;
        bool hasFile;
        MessageButton answer;
        bool asks;
        bool closes;
        bool written;
    } rows[] = {
        {false, true, MessageButton::Cancel, false, true, false},
        {true, true, MessageButton::Cancel, true, false, false},
        {true, true, MessageButton::Alternate, true, true, false},
        {true, true, MessageButton::Action, true, true, true},
        {false, false, MessageButton::Cancel, true, false, false},
        {false, false, MessageButton::Alternate, true, true, false},
        {false, false, MessageButton::Action, true, true, true},
        {true, false, MessageButton::Action, true, true, true},
    };
    int n = 0;
    for (const auto& row : rows) {
        const QString path = home.file(QStringLiteral("close%1.png").arg(n));
        const QString saved = home.file(QStringLiteral("saved%1.jpg").arg(n++));
        if (row.hasFile)
            openFile(writePicture(path, solidPicture(8, 8, Qt::red)));
        else
            globals::showPicture(solidPicture(8, 8, Qt::red), QString());
        QPointer<prevWin> viewer = onlyViewer();
        ASSERT_TRUE(viewer);
        viewer->hasChanged = row.changed;
        viewer->rpict = solidPicture(8, 8, Qt::blue);
        const QByteArray before = row.hasFile ? readBytes(path) : QByteArray();
        const size_t messagesBefore = ui.messages.size();
        ui.messageAnswers.push_back(row.answer);
        if (!row.hasFile) {
            ui.dialogScripts.push_back(chooseFormat("JPEG"));
            ui.fileAnswers.push_back(saved);
        }
        viewer->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(ui.messages.size() - messagesBefore, row.asks ? 1u : 0u) << n;
        if (row.asks) {
            const QString name = row.hasFile ? QFileInfo(path).fileName() : QStringLiteral("Untitled.jpg");
            EXPECT_EQ(ui.messages.back().message,
                      QStringLiteral("Do you want to save changes to the document \"%1\" before closing?").arg(name));
        }
        EXPECT_EQ(viewer.isNull(), row.closes) << n;
        if (row.hasFile)
            EXPECT_EQ(readBytes(path) != before, row.written) << n;
        else
            EXPECT_EQ(QFileInfo::exists(saved), row.written) << n;
        ui.messageAnswers.clear();
        ui.dialogScripts.clear();
        ui.fileAnswers.clear();
        if (viewer) {
            viewer->hasChanged = false;
            viewer->file = path;
            viewer->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}

TEST_F(ViewerSavingTest, CancelInTheCloseQuestionStopsAQuit)
{
    openFile(writePicture(home.file(QStringLiteral("q.png")), solidPicture(8, 8, Qt::red)));
    onlyViewer()->hasChanged = true;
    ui.messageAnswers.push_back(MessageButton::Cancel);
    EXPECT_FALSE(program->Quit());
    EXPECT_EQ(globals::openPrevWins.size(), 1);
    onlyViewer()->rpict = solidPicture(8, 8, Qt::blue);
    ui.messageAnswers.push_back(MessageButton::Action);
    EXPECT_TRUE(program->Quit());
    EXPECT_TRUE(globals::openPrevWins.isEmpty());
    EXPECT_EQ(QImage(home.file(QStringLiteral("q.png"))).pixel(0, 0), QColor(Qt::blue).rgb());
}

} // namespace kelvara::test
