// Thumbnail speed: the browser's real load path against vipsthumbnail and ImageMagick on the
// same generated camera-sized JPEGs, and a 10,000-cell folder with a warm cache.
//
//   kelvara_bench_thumbnails <data folder> [pictures]
//
// The pictures are generated once into <data folder>/camera (kept for later runs).
#include "bench/BenchPictures.h"
#include "browser/BrowserWin.h"
#include "common/BusyArrows.h"
#include "common/fartThread.h"
#include "platform/cameras/CameraDetector.h"
#include "platform/runtime/DecodePool.h"
#include "platform/runtime/KelvaraApplication.h"
#include "platform/runtime/ModalUi.h"
#include "shell/PrefsClass.h"
#include "shell/globals.h"
#include "shell/proggWin.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>

#include <sys/resource.h>

using namespace kelvara;

namespace {

// Always answers that no camera is connected; main installs it through setCameraDetector before
// any folder is opened.
class NoCamera : public CameraDetector {
public:
    bool cameraConnected() override { return false; }
};

// A quiet stand-in for the dialogs (the load's beep and sheet need no answers).
class QuietUi : public QtModalUi {
public:
    // beep does nothing, so the loads run without sound.
    void beep() override {}
};

// Prints only when makeCameraPictures reports a nonzero count made, so a run that makes none
// prints nothing.
void makePictures(const QString& folder, int count, QSize size, const QByteArray& format = "jpeg")
{
    const int made = bench::makeCameraPictures(folder, count, size, format);
    if (made)
        std::printf("generated %d pictures of %dx%d in %s\n", made, size.width(), size.height(), qPrintable(folder));
}

double seconds(const QElapsedTimer& timer)
{
    return timer.nsecsElapsed() / 1e9;
}

// The ru_maxrss value is divided by 1024, taking it as kilobytes as on Linux; 2,097,152 gives 2048
// MiB.
long peakMemoryMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// Polls done, and between polls lets the event loop run for up to 5 ms so that the browser's
// queued work can advance. There is no timeout, so a load that never finishes spins forever.
void spinUntil(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Opens the folder in a fresh browser and answers (seconds until loaded, seconds until the
// cells on the first screen have their thumbnails).
std::pair<double, double> browse(const QString& folder, bool preload)
{
    // The globals are set before openfolder so that this load reads them.
    globals::preload = preload;
    globals::subdir = false;
    BrowserWin* browser = BrowserWin::instance();
    QElapsedTimer timer;
    timer.start();
    browser->openfolder(folder);
    // The first mark: the cell list has stopped loading.
    spinUntil([&] { return !browser->cells().loading(); });
    const double loaded = seconds(timer);
    // The second mark: every cell from 1 to bilder() that is on screen has showed set, and no cell
    // is still producing.
    spinUntil([&] {
        const GridCanvas* grid = browser->findChild<GridCanvas*>(QStringLiteral("Canvas1"));
        for (int i = 1; i <= browser->bilder(); ++i)
            if (grid->isOnScreen(i) && !browser->pic(i).showed)
                return false;
        return browser->cells().producing() == 0;
    });
    const double painted = seconds(timer);
    // After closing, deferred deletes are delivered and the shared pool is drained, so the next
    // browse starts with no work left over from this one.
    browser->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    DecodePool::shared().waitForDone();
    return {loaded, painted};
}

// Runs the program through xargs -0 with idealThreadCount processes at once and four files per
// command, placing the extra arguments after the program so the file names come last. It answers
// -1 if xargs does not start or exits nonzero, otherwise the seconds from just before the start.
double runTool(const QString& program, const QStringList& arguments, const QStringList& files)
{
    QProcess xargs;
    QStringList args{QStringLiteral("-0"), QStringLiteral("-P"), QString::number(QThread::idealThreadCount()),
                     QStringLiteral("-n"), QStringLiteral("4"), program};
    xargs.start(QStringLiteral("xargs"), args + arguments);
    QElapsedTimer timer;
    timer.start();
    if (!xargs.waitForStarted())
        return -1;
    // Names are joined with NUL, and a final NUL ends the last one, matching -0.
    xargs.write(files.join(QChar(0)).toLocal8Bit() + '\0');
    xargs.closeWriteChannel();
    xargs.waitForFinished(-1);
    return xargs.exitCode() == 0 ? seconds(timer) : -1;
}

} // namespace

// 10,000 files of one small picture, their thumbnails cached by a first load; then the
// load that a user sees, with preloading off.
int measureBigFolder(const QString& data)
{
    // The folder is built only when P09999.jpg is missing: one picture is saved, copied 10,000
    // times as P00000.jpg to P09999.jpg (i = 42 gives P00042.jpg), and the source is removed.
    const QString big = QDir(data).filePath(QStringLiteral("big"));
    if (!QFile::exists(QDir(big).filePath(QStringLiteral("P09999.jpg")))) {
        QDir().mkpath(big);
        const QString source = QDir(big).filePath(QStringLiteral("source.picture"));
        bench::photoLike(1024, 768, 7).save(source, "JPEG", 85);
        for (int i = 0; i < 10000; ++i)
            QFile::copy(source, QDir(big).filePath(QStringLiteral("P%1.jpg").arg(i, 5, 10, QLatin1Char('0'))));
        QFile::remove(source);
    }
    // The first load, with preload on, fills the thumbnail cache; the peak memory is read after
    // it, and the second load, with preload off, is the one that is timed.
    browse(big, true);
    const long afterFirstLoad = peakMemoryMiB();
    const auto load = browse(big, false);
    std::printf("\n10,000-cell folder:\n");
    std::printf("  first load, preload on, empty cache: peak memory %ld MiB\n", afterFirstLoad);
    std::printf("  cached, preload off: loaded in %.2f s, first screen painted in %.2f s\n", load.first, load.second);
    return 0;
}

int main(int argc, char** argv)
{
    // The offscreen platform is forced here, unlike the other benches, which keep a platform
    // already set.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <data folder> [pictures]\n", argv[0]);
        return 2;
    }
    // Generate mode: an optional "WxH" sets the size, for example 3000x2000. A value that does not
    // split into two parts, or whose parts read as 0, gives an empty size and prints the usage.
    if (QByteArray(argv[1]) == "--generate" && argc > 3) {
        // For scripts/bench: the pictures only, --generate <folder> <count> [<width>x<height> [jpeg|tiff]].
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QCoreApplication generator(argc, argv);
        QSize size(6000, 4000);
        if (argc > 4) {
            const QList<QByteArray> sides = QByteArray(argv[4]).split('x');
            size = sides.size() == 2 ? QSize(sides[0].toInt(), sides[1].toInt()) : QSize();
        }
        const QByteArray format = argc > 5 ? QByteArray(argv[5]) : QByteArray("jpeg");
        if (size.isEmpty() || (format != "jpeg" && format != "tiff")) {
            std::fprintf(stderr, "usage: %s --generate <folder> <count> [<width>x<height> [jpeg|tiff]]\n", argv[0]);
            return 2;
        }
        // At least one picture is made, even if the count reads as 0.
        makePictures(QString::fromLocal8Bit(argv[2]), std::max(1, std::atoi(argv[3])), size, format);
        return 0;
    }
    if (QByteArray(argv[1]) == "--preload-prefs") {
        // For scripts/bench: a preferences file (in $XDG_CONFIG_HOME) with preloading on.
        QCoreApplication writer(argc, argv);
        QString error;
        if (!PrefsClass::InitPrefFile(QStringLiteral("Kelvara Prefs"), &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        PrefsClass::SetPrefBoolean(QStringLiteral("preload"), true);
        return PrefsClass::WritePrefsFile(&error) ? 0 : 1;
    }
    // With --big the folder comes from argv[2], and only measureBigFolder runs.
    const bool big = QByteArray(argv[1]) == "--big";
    const QString data = QDir(QString::fromLocal8Bit(argv[big ? 2 : 1])).absolutePath();
    const int count = !big && argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
    // A temporary HOME, cache and config are set before the application is built, so the run
    // starts with no cache or preferences of its own and leaves none behind.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    KelvaraApplication app(argc, argv);
    NoCamera camera;
    // The stubs are installed before any browse and are reset to null before they go out of scope
    // at the end of main.
    setCameraDetector(&camera);
    QuietUi ui;
    setModalUi(&ui);
    if (big)
        return measureBigFolder(data);

    // Names are IMG_ followed by a zero-padded four-digit index; 7 gives IMG_0007.jpg.
    const QString camerFolder = QDir(data).filePath(QStringLiteral("camera"));
    makePictures(camerFolder, count, QSize(6000, 4000));
    QStringList files;
    for (int i = 0; i < count; ++i)
        files << QDir(camerFolder).filePath(QStringLiteral("IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0')));

    std::printf("\n%d pictures of 6000x4000 (24 megapixels), %d threads\n\n", count, QThread::idealThreadCount());
    // The same folder is opened twice; the second load finds the cache that the first one filled.
    const auto cold = browse(camerFolder, true);
    const auto warm = browse(camerFolder, true);

    QTemporaryDir out;
    const double vips = runTool(QStringLiteral("vipsthumbnail"),
                                {QStringLiteral("-s"), QStringLiteral("128"), QStringLiteral("-o"),
                                 out.filePath(QStringLiteral("%s.jpg"))},
                                files);
    // ImageMagick's convert takes one input per run; the size hint lets its JPEG reader shrink.
    QStringList convertScript{QStringLiteral("-c"),
                              QStringLiteral("for f; do convert -define jpeg:size=256x256 \"$f\" -thumbnail 128x128 \"%1/$(basename \"$f\").png\"; done")
                                  .arg(out.path()),
                              QStringLiteral("convert-batch")};
    // sh -c runs the loop, with "convert-batch" as $0 and the file names that xargs appends as
    // "$@", so "for f" visits each of them.
    const double magick = runTool(QStringLiteral("sh"), convertScript, files);

    // A failed tool's -1 gives a rate of 0; 200 pictures in 8 s give 25 per second.
    auto rate = [count](double s) { return s > 0 ? count / s : 0.0; };
    std::printf("%-48s %10s %12s %10s\n", "", "seconds", "pictures/s", "Kelvara x");
    std::printf("%-48s %10.2f %12.1f %10s\n", "Kelvara, preload on, empty cache", cold.first, rate(cold.first), "");
    std::printf("%-48s %10.2f %12.1f %10s\n", "Kelvara, preload on, warm cache", warm.first, rate(warm.first), "");
    // The last column is the tool's seconds over Kelvara's cold-load seconds, so 2.00 means the
    // tool took twice as long.
    if (vips > 0)
        std::printf("%-48s %10.2f %12.1f %10.2f\n", "vipsthumbnail -s 128", vips, rate(vips), vips / cold.first);
    else
        std::printf("%-48s %10s\n", "vipsthumbnail -s 128", "not available");
    if (magick > 0)
        std::printf("%-48s %10.2f %12.1f %10.2f\n", "convert -define jpeg:size -thumbnail", magick, rate(magick),
                    magick / cold.first);
    else
        std::printf("%-48s %10s\n", "convert -define jpeg:size -thumbnail", "not available");

    // The big folder is measured in a process of its own, so its peak memory is its own.
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // The child is this same executable started with --big; its output is forwarded, and it
    // inherits the temporary HOME and XDG settings set above.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--big"), data});
    child.waitForFinished(-1);
    setModalUi(nullptr);
    setCameraDetector(nullptr);
    return 0;
}
