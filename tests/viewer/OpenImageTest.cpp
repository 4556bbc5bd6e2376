#include "tests/viewer/ViewerFixtures.h"

#include "platform/thumbnails/ThumbnailCache.h"
#include "shell/ExportDialog.h"
#include "shell/proggWin.h"
#include "viewer/FullDecode.h"
#include "viewer/DescriptionWin.h"
#include "viewer/MyImporter.h"
#include "viewer/RawWindow.h"
#include "platform/pictures/MetadataReader.h"
#include "platform/runtime/Clock.h"
#include "shell/WorkBehindSheet.h"

#include <QImageReader>
#include <QThread>
#include <QtEndian>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace kelvara;
using namespace kelvara::test;

namespace {

// A PNG whose header is sound and whose compressed pixels are not: it is recognised as a
// picture and yields nothing.
QString writeUndecodablePng(const QString& path)
{
    writePicture(path, solidPicture(64, 64, Qt::darkRed));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    const qsizetype idat = bytes.indexOf("IDAT");
    EXPECT_GT(idat, 0);
    for (qsizetype i = idat + 4; i < idat + 12 && i < bytes.size(); ++i)
        bytes[i] = char(0xFF);
    file.seek(0);
    file.write(bytes);
    return path;
}

// Watches the progress sheet as it is shown: where, with which maximum, and can press Stop
// right after it is shown (during the turn the import gives to draw it).
class SheetWatch : public QObject {
public:
    SheetWatch() { qApp->installEventFilter(this); }
    ~SheetWatch() override { qApp->removeEventFilter(this); }

    int shows = 0;
    QWidget* parent = nullptr;
    int maximum = -1;
    bool pressStop = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* sheet = qobject_cast<proggWin*>(watched);
        if (sheet && event->type() == QEvent::Show) {
            ++shows;
            parent = sheet->parentWidget();
            QPointer<proggWin> shown = sheet;
            QTimer::singleShot(0, this, [this, shown] {
                if (!shown)
                    return;
                maximum = shown->ProgressBar1->maximum();
                if (pressStop)
                    shown->PushButton1->click();
            });
        }
        return QObject::eventFilter(watched, event);
    }
};

// The program's clock held still: work behind a sheet shows it only when the test says,
// however long the machine takes.
struct ClockHeld {
    ManualClock clock;
    ClockHeld() { setClock(&clock); }
    ~ClockHeld() { setClock(nullptr); }
};

// The file at `path` cut to its first `kept` bytes, or to `part` of its length, as a copy or
// download that stopped part way leaves it.
QString cutShort(const QString& path, double part, qint64 kept = 0)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadWrite));
    EXPECT_TRUE(file.resize(kept > 0 ? kept : qint64(double(file.size()) * part)));
    return path;
}

// The JPEG at `path` with its frame header stating `size`.
QString jpegStating(const QString& path, QSize size)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    const qsizetype frame = bytes.indexOf(QByteArray("\xFF\xC0", 2));
    EXPECT_GT(frame, 0);
    qToBigEndian(quint16(size.height()), bytes.data() + frame + 5);
    qToBigEndian(quint16(size.width()), bytes.data() + frame + 7);
    file.seek(0);
    file.write(bytes);
    return path;
}

// Stripes: a JPEG of it has data in every part of its scan.
QImage stripedPicture(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgb((x * 7) % 256, (y * 5) % 256, ((x / 4 + y / 4) % 2) * 255);
    }
    return picture;
}

class OpenImageTest : public ViewerTest {
protected:
    void TearDown() override
    {
        setSheetWorkRunner({});
        FullDecode::setRunner({});
        ViewerTest::TearDown();
    }
};

} // namespace

TEST_F(OpenImageTest, WhatOpensAndWhatIsSaid)
{
    const QString picture = writePicture(home.file(QStringLiteral("beach.png")), solidPicture(40, 30, Qt::blue));
    const QString textNamedJpg = makeTextFile(home.file(QStringLiteral("text-named-jpg.jpg")));
    const QString undecodable = writeUndecodablePng(home.file(QStringLiteral("undecodable.png")));
    const QString raw = makeTextFile(home.file(QStringLiteral("IMG_0001.CR2")));

    struct Row {
        const char* name;
        QString given;       // empty: the open dialog asks
        QString dialogAnswer;
        bool answer;
        QStringList messages;
        int viewers; // viewers opened
        QString rawName;
    };
    const Row rows[] = {
        {"Cancel in the open dialog", {}, {}, false, {}, 0, {}},
        {"a file that is not there", home.file(QStringLiteral("gone.png")), {}, false, {QStringLiteral("Filesystem error.")}, 0, {}},
        {"camera raw, by its name", raw, {}, true, {}, 0, QStringLiteral("IMG_0001.CR2")},
        {"text named .jpg", textNamedJpg, {}, false, {QStringLiteral("Filesystem error.")}, 0, {}},
        {"a recognised picture that yields nothing", undecodable, {}, false, {QStringLiteral("Filesystem error.")}, 0, {}},
        {"a picture", picture, {}, true, {}, 1, {}},
        {"a picture chosen in the open dialog", {}, picture, true, {}, 1, {}},
    };
    for (const Row& row : rows) {
        const size_t before = ui.messages.size();
        const auto viewersBefore = globals::openPrevWins.size();
        const int dialogsBefore = ui.count(QStringLiteral("openFile"));
        if (row.given.isEmpty())
            ui.fileAnswers = {row.dialogAnswer};
        EXPECT_EQ(program->OpenImage(row.given), row.answer) << row.name;
        EXPECT_EQ(ui.count(QStringLiteral("openFile")) - dialogsBefore, row.given.isEmpty() ? 1 : 0) << row.name;
        EXPECT_EQ(messagesSince(before), row.messages) << row.name;
        EXPECT_EQ(globals::openPrevWins.size() - viewersBefore, row.viewers) << row.name;
        if (!row.rawName.isEmpty()) {
            ASSERT_NE(RawWindow::existing(), nullptr) << row.name;
            EXPECT_EQ(RawWindow::existing()->NameText->text(), row.rawName);
        }
    }
}

// A damaged file is a file that cannot be opened, not a want of memory: "Out of memory." would
// send the user closing windows for nothing. A picture too large says so.
TEST_F(OpenImageTest, ADamagedFileSaysItCannotBeOpenedAndATooLargeOneSaysSo)
{
    std::vector<std::function<void()>> held;
    FullDecode::setRunner([&held](std::function<void()> job) { held.push_back(std::move(job)); });
    const auto file = [this](const char* name) { return home.file(QLatin1String(name)); };
    const QString filesystemError = QStringLiteral("Filesystem error.");
    const struct {
        const char* name;
        QString path;
        QString message;
        bool cutOnceShown = false; // cut short while its reduced picture is on show
    } rows[] = {
        {"a TIFF cut short", cutShort(writePicture(file("cut.tif"), stripedPicture(300, 200)), 0.5), filesystemError},
        {"a JPEG whose data ends early", cutShort(writePicture(file("cut.jpg"), stripedPicture(300, 200)), 0.6),
         filesystemError},
        // Larger than the screen: shown first from a reduced decode.
        {"a camera-sized JPEG whose data ends early",
         cutShort(writePicture(file("cut-camera.jpg"), stripedPicture(2400, 1800)), 0.6), filesystemError},
        // The signature and the header chunk's first fields.
        {"a PNG cut inside its header", cutShort(writePicture(file("cut-header.png"), stripedPicture(300, 200)), 0, 24),
         filesystemError},
        // Cut by another program once opened: the file changed, it is not damaged.
        {"a camera-sized JPEG cut short while its first picture is on show",
         writePicture(file("cut-later.jpg"), stripedPicture(2400, 1800)),
         QStringLiteral("The file was changed by another program while it was read."), true},
        {"a JPEG whose header states 60000 x 60000",
         jpegStating(writePicture(file("huge.jpg"), stripedPicture(64, 48)), QSize(60000, 60000)),
         QStringLiteral("The image is too large.")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const size_t before = ui.messages.size();
        program->OpenImage(row.path);
        if (row.cutOnceShown) {
            // The whole decode starts once the reduced picture has been painted.
            ASSERT_EQ(globals::openPrevWins.size(), 1);
            prevWin* viewer = globals::openPrevWins.first();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));
            viewer->PreviewCanvas->repaint();
            settle();
            ASSERT_EQ(held.size(), 1u);
            cutShort(row.path, 0.6);
        }
        // A whole decode behind a reduced picture lands (and fails) too.
        while (!held.empty()) {
            settle();
            for (auto& job : std::exchange(held, {}))
                job();
            settle();
        }
        settle();
        EXPECT_EQ(messagesSince(before), QStringList{row.message});
        EXPECT_TRUE(globals::openPrevWins.isEmpty());
    }
}

TEST_F(OpenImageTest, OnlyFilesOverOneMebibyteShowTheProgressSheetOnTheBrowser)
{
    const ClockHeld still;
    struct Row {
        qint64 size;
        int shows;
    };
    const Row rows[] = {{1048576, 0}, {1048577, 1}};
    for (const Row& row : rows) {
        const QString name = QStringLiteral("padded-%1.png").arg(row.size);
        const QString file = writePicture(home.file(name), solidPicture(50, 40, Qt::darkGreen));
        padFile(file, row.size);
        SheetWatch watch;
        EXPECT_TRUE(program->OpenImage(file)) << row.size;
        settle();
        EXPECT_EQ(watch.shows, row.shows) << row.size;
        if (row.shows) {
            EXPECT_EQ(watch.parent, BrowserWin::existing());
            EXPECT_EQ(watch.maximum, 100);
            EXPECT_TRUE(!proggWin::current() || !proggWin::current()->isVisible()) << "closed at the end";
        }
        ASSERT_FALSE(globals::openPrevWins.isEmpty());
        EXPECT_EQ(QFileInfo(globals::openPrevWins.last()->file).fileName(), name);
        EXPECT_EQ(globals::openPrevWins.last()->rpict.size(), QSize(50, 40));
    }
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(OpenImageTest, StopAtTheFirstReportEndsTheImportQuietly)
{
    // The header is read behind a sheet of its own, which shows only after a while.
    const ClockHeld still;
    const QString file = writePicture(home.file(QStringLiteral("large.png")), solidPicture(50, 40, Qt::darkGreen));
    padFile(file, 2 * 1048576);
    SheetWatch watch;
    watch.pressStop = true;
    // The decode starts only once Stop was pressed, so it cannot end first.
    std::atomic<bool> pressed{false};
    std::vector<std::thread> held;
    setSheetWorkRunner([&](std::function<void()> job) {
        // The first job reads the header; the decode is the second.
        held.emplace_back([&pressed, first = held.empty(), job = std::move(job)] {
            for (int i = 0; i < 10000 && !first && !pressed; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            job();
        });
    });
    QTimer pressWatch;
    // The watch reads the bar's maximum as it presses Stop.
    QObject::connect(&pressWatch, &QTimer::timeout, [&] { pressed = watch.maximum == 100; });
    pressWatch.start(1);
    EXPECT_FALSE(program->OpenImage(file));
    pressWatch.stop();
    for (std::thread& thread : held)
        thread.join();
    setSheetWorkRunner({});
    EXPECT_EQ(watch.shows, 1);
    EXPECT_TRUE(globals::openPrevWins.isEmpty());
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_FALSE(ThumbnailCache::has(file)) << "no viewer, so no thumbnail either";

    // The next import starts clear.
    watch.pressStop = false;
    EXPECT_TRUE(program->OpenImage(file));
    EXPECT_EQ(globals::openPrevWins.size(), 1);
}

TEST_F(OpenImageTest, ProgressReportsSetTheBarInWholePercents)
{
    struct Row {
        double fraction;
        int bar;
    };
    const Row rows[] = {{0.014, 1}, {0.114, 11}, {0.016, 1}, {0.999, 99}, {0.0, 0}, {0.905, 90}, {1.0, 100}};
    for (const Row& row : rows) {
        MyImporter importer;
        importer.ProgressOpen();
        EXPECT_FALSE(importer.ProgressUpdatePercent(row.fraction)) << row.fraction << ": nobody pressed Stop";
        EXPECT_EQ(importer.percent(), row.bar) << row.fraction;
        importer.ProgressClose();
    }
    // The reports come on the decoding thread: they make no sheet themselves.
    EXPECT_EQ(proggWin::current(), nullptr);
}

TEST_F(OpenImageTest, ConvertImageOffersTheExportDialog)
{
    const QString picture = writePicture(home.file(QStringLiteral("source.png")), solidPicture(30, 20, Qt::magenta));
    const QString text = makeTextFile(home.file(QStringLiteral("notes.jpg")));
    const QString taken = writePicture(home.file(QStringLiteral("taken.jpg")), solidPicture(5, 5, Qt::black));
    const QByteArray takenBytes = readBytes(taken);
    const QString tiff = exportDialogFilterEntry(ExportFormat::Tiff);
    const QString png = exportDialogFilterEntry(ExportFormat::Png);
    const QString replace = QStringLiteral("taken.jpg already exists.");
    QImage clear(30, 20, QImage::Format_RGBA64);
    clear.fill(QColor(200, 100, 50, 128));
    const QString deep = home.file(QStringLiteral("deep.png"));
    ASSERT_TRUE(clear.save(deep, "PNG"));
    const QString poorer = QStringLiteral("The saved file will not keep the picture's transparency and its 16-bit depth.");

    struct Row {
        const char* name;
        QString given;         // empty: the open dialog asks (answered with `picture`)
        QStringList answers;   // the file dialogs' answers, in order
        QStringList types;     // the file types chosen in the save dialogs, in order
        std::vector<MessageButton> questions; // the answers to the replace questions
        bool answer;
        QStringList messages;
        QString written;       // the file expected afterwards, with its format
        QByteArray format;
    };
    const Row rows[] = {
        {"Cancel in the open dialog", {}, {QString()}, {}, {}, false, {}, {}, {}},
        {"not there", home.file(QStringLiteral("gone.png")), {}, {}, {}, false, {QStringLiteral("Filesystem error.")}, {}, {}},
        {"no picture", text, {}, {}, {}, false, {QStringLiteral("Filesystem error.")}, {}, {}},
        {"export cancelled still answers true", picture, {QString()}, {}, {}, true, {}, {}, {}},
        {"as TIFF by its extension", picture, {home.file(QStringLiteral("out.tif"))}, {}, {}, true, {},
         home.file(QStringLiteral("out.tif")), "tiff"},
        {"a format's extension wins over the chosen type", picture, {home.file(QStringLiteral("typed.tif"))}, {png},
         {}, true, {}, home.file(QStringLiteral("typed.tif")), "tiff"},
        {"chosen in the open dialog, as PNG", {}, {picture, home.file(QStringLiteral("out.png"))}, {}, {}, true, {},
         home.file(QStringLiteral("out.png")), "png"},
        {"no extension, no type chosen: the proposed JPEG", picture, {home.file(QStringLiteral("plain"))}, {}, {}, true,
         {}, home.file(QStringLiteral("plain.jpg")), "jpeg"},
        {"the chosen type decides format and extension", picture, {home.file(QStringLiteral("chosen"))}, {tiff}, {},
         true, {}, home.file(QStringLiteral("chosen.tif")), "tiff"},
        {"an unknown extension gets the type's too", picture, {home.file(QStringLiteral("v.2"))}, {png}, {}, true, {},
         home.file(QStringLiteral("v.2.png")), "png"},
        {"a completed name that exists: No keeps it and shows the dialog again", picture,
         {home.file(QStringLiteral("taken")), QString()}, {}, {MessageButton::Cancel}, true, {replace}, {}, {}},
        {"a source with alpha and 16 bits into JPEG: Cancel writes nothing", deep,
         {home.file(QStringLiteral("kept.jpg"))}, {}, {MessageButton::Cancel}, true, {poorer}, {}, {}},
        {"a source with alpha and 16 bits into JPEG: Yes writes the opaque copy", deep,
         {home.file(QStringLiteral("flat.jpg"))}, {}, {MessageButton::Action}, true, {poorer},
         home.file(QStringLiteral("flat.jpg")), "jpeg"},
        {"a source with alpha and 16 bits into TIFF: kept without a question", deep,
         {home.file(QStringLiteral("whole.tif"))}, {}, {}, true, {}, home.file(QStringLiteral("whole.tif")), "tiff"},
    };
    for (const Row& row : rows) {
        const size_t before = ui.messages.size();
        ui.fileAnswers.assign(row.answers.begin(), row.answers.end());
        ui.filterAnswers.assign(row.types.begin(), row.types.end());
        ui.messageAnswers.assign(row.questions.begin(), row.questions.end());
        EXPECT_EQ(program->ConvertImage(row.given), row.answer) << row.name;
        EXPECT_EQ(messagesSince(before), row.messages) << row.name;
        if (!row.written.isEmpty()) {
            QImageReader reader(row.written);
            EXPECT_EQ(reader.format(), row.format) << row.name;
            EXPECT_EQ(reader.size(), QSize(30, 20)) << row.name;
        }
        EXPECT_TRUE(ui.fileAnswers.empty()) << row.name;
        EXPECT_TRUE(ui.filterAnswers.empty()) << row.name;
        EXPECT_TRUE(ui.messageAnswers.empty()) << row.name;
    }
    EXPECT_EQ(readBytes(taken), takenBytes);
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("chosen.jpg"))));
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("chosen"))));
    EXPECT_TRUE(globals::openPrevWins.isEmpty()) << "converting opens no viewer";
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("kept.jpg"))));
    EXPECT_EQ(ui.count(QStringLiteral("saveFile")), 12);
    EXPECT_EQ(QImageReader(home.file(QStringLiteral("whole.tif"))).read().format(), QImage::Format_RGBA64);
    // Only the "No" showed the dialog again, at the name it was about.
    const auto again = std::count_if(ui.asked.begin(), ui.asked.end(), [&](const auto& asked) {
        return asked.kind == QLatin1String("saveFile") && asked.detail == taken;
    });
    EXPECT_EQ(again, 1);

    // "Yes" replaces the file in one step, and the question was the dialog's own.
    const size_t before = ui.messages.size();
    ui.fileAnswers = {home.file(QStringLiteral("taken"))};
    ui.messageAnswers = {MessageButton::Action};
    EXPECT_TRUE(program->ConvertImage(picture));
    ASSERT_EQ(messagesSince(before), QStringList{replace});
    EXPECT_EQ(ui.messages.back().explanation, QStringLiteral("Do you want to replace it?"));
    EXPECT_EQ(ui.messages.back().actionCaption, QStringLiteral("Yes"));
    EXPECT_EQ(ui.messages.back().cancelCaption, QStringLiteral("No"));
    QImageReader replaced(taken);
    EXPECT_EQ(replaced.format(), "jpeg");
    EXPECT_EQ(replaced.size(), QSize(30, 20));
}

// Convert Image decodes the picture and writes the copy off the window's thread.
TEST_F(OpenImageTest, ConvertImageDecodesAndWritesWhileTheWindowsThreadGoesOn)
{
    const QString picture = writePicture(home.file(QStringLiteral("big.png")), solidPicture(3000, 2000, Qt::darkYellow));
    WindowTickWatch watch;
    ui.fileAnswers = {home.file(QStringLiteral("copy.tif"))};
    EXPECT_TRUE(program->ConvertImage(picture));
    watch.join();
    EXPECT_EQ(watch.jobs(), 4) << "the header, the decode, the look at what the file holds, and the write";
    EXPECT_EQ(watch.jobsWhileTicking(), 4);
    EXPECT_EQ(QImageReader(home.file(QStringLiteral("copy.tif"))).size(), QSize(3000, 2000));
    EXPECT_TRUE(ui.messages.empty());
}

namespace {

// Counts the files the metadata reader reads, and those it reads on the window's thread.
class MetadataReads {
public:
    MetadataReads()
    {
        MetadataReader::setReadWatch([this](const QString&) {
            ++reads;
            if (QThread::currentThread() == qApp->thread())
                ++onWindowsThread;
        });
    }
    ~MetadataReads() { MetadataReader::setReadWatch({}); }
    MetadataReads(const MetadataReads&) = delete;
    MetadataReads& operator=(const MetadataReads&) = delete;

    std::atomic<int> reads{0};
    std::atomic<int> onWindowsThread{0};
};

} // namespace

// A PNG of hundreds of megabytes keeps its metadata wherever among its chunks: reading it is
// reading the file, which the window's thread never does, whatever the format.
TEST_F(OpenImageTest, OpeningAndDescribingReadNoMetadataOnTheWindowsThread)
{
    const QImage picture = stripedPicture(640, 480);
    const char* names[] = {"picture.png", "picture.jpg", "picture.tif"};
    for (const char* name : names) {
        const QString file = writePicture(home.file(QString::fromLatin1(name)), picture);
        {
            MetadataReads watch;
            ASSERT_TRUE(program->OpenImage(file)) << name;
            settle();
            EXPECT_GT(watch.reads, 0) << name << ": the viewer has the file's metadata";
            EXPECT_EQ(watch.onWindowsThread, 0) << name << ": opened";
        }
        {
            MetadataReads watch;
            DescriptionWin::instance()->GetImageDescription(file);
            settle();
            EXPECT_GT(watch.reads, 0) << name;
            EXPECT_EQ(watch.onWindowsThread, 0) << name << ": described";
        }
        ASSERT_FALSE(globals::openPrevWins.isEmpty());
        EXPECT_EQ(globals::openPrevWins.last()->rpict.size(), QSize(640, 480)) << name;
    }
    EXPECT_TRUE(ui.messages.empty());
}
