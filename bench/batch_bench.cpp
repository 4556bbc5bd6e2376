// Batch conversion speed: the batch run (headless, thumbnails included) against vipsthumbnail
// and ImageMagick on the camera-sized JPEGs of the thumbnail benchmark, each resized to a
// longer side of 1600 pixels at quality 786. The tools run in each form they can (a process a
// core with their own threads, a process a core kept to one thread, vips in one process), and
// the batch is set against each tool's fastest. `djpeg -scale 1/2` of the same files, a
// process a core, is the decode alone: the floor under every one of them.
//
//   kelvara_bench_batch <data folder> [pictures]
//
// The pictures are those of <data folder>/camera (made by kelvara_bench_thumbnails, or here
// when missing). Each contestant runs in a process of its own, so each peak memory is its own.
//
//   kelvara_bench_batch --measure kelvara-whole <data folder> <pictures> <out folder>
//
// runs the batch alone with the batch window's own settings (each picture written whole at
// the highest quality) and prints its seconds and peak MiB.
#include "batch/BatchNaming.h"
#include "bench/BenchPictures.h"
#include "batch/BatchRun.h"
#include "platform/formats/ExportFormats.h"
#include "platform/runtime/KelvaraApplication.h"
#include "platform/runtime/ModalUi.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>

#include <sys/resource.h>

using namespace kelvara;

namespace {

constexpr int kLongerSide = 1600;
constexpr int kQuality = 786;

class QuietUi : public QtModalUi {
public:
    void beep() override {}
};

// The thumbnail benchmark's pictures, made here when missing.
QStringList cameraPictures(const QString& folder, int count)
{
    bench::makeCameraPictures(folder, count, QSize(6000, 4000));
    QStringList files;
    for (int i = 0; i < count; ++i)
        files << bench::cameraPicturePath(folder, i);
    return files;
}

double seconds(const QElapsedTimer& timer)
{
    return timer.nsecsElapsed() / 1e9;
}

long peakMiB(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_maxrss / 1024;
}

// The contestants, each run in a child: "<seconds> <peak MiB>" on standard output.
int measure(const QString& which, const QStringList& files, const QString& out)
{
    const int jpegQuality = libraryQuality(ExportFormat::Jpeg, kQuality);
    QElapsedTimer timer;
    timer.start();
    // "kelvara-whole": the batch window's own settings, every picture written whole at the
    // highest quality (files of about 20 MB), which only the child mode runs.
    const bool whole = which == QLatin1String("kelvara-whole");
    if (which == QLatin1String("kelvara") || whole) {
        BatchJob job;
        for (const QString& file : files)
            job.items.push_back({file, false, 0});
        batchSetting& s = job.settings[0];
        if (!whole) {
            s.scaling = true;
            s.scalingWidth = kLongerSide;
            s.quality = kQuality;
        }
        job.destination = out;
        job.date = runDate(QDate::currentDate());
        const BatchRunResult result = runBatch(job, {}, batchWorkers());
        if (result.written != files.size())
            return 1;
        std::printf("%.3f %ld\n", seconds(timer), peakMiB(RUSAGE_SELF));
        return 0;
    }
    // A peer is "<tool>:<form>": "many" runs one process a core with the tool's own threads,
    // "single" one process a core each kept to one thread, "one" a single process for all.
    const QString tool = which.section(QLatin1Char(':'), 0, 0);
    const QString form = which.section(QLatin1Char(':'), 1, 1);
    QStringList arguments{QStringLiteral("-0")};
    if (form != QLatin1String("one")) {
        // The files shared evenly, so that every core has a process.
        const int threads = QThread::idealThreadCount();
        const int perProcess = std::max(1, int((files.size() + threads - 1) / threads));
        arguments << QStringLiteral("-P") << QString::number(threads) << QStringLiteral("-n")
                  << QString::number(perProcess);
    }
    if (tool == QLatin1String("vips")) {
        arguments << QStringLiteral("vipsthumbnail") << QStringLiteral("-s") << QString::number(kLongerSide)
                  << QStringLiteral("-o") << out + QStringLiteral("/%s.jpg[Q=%1]").arg(jpegQuality);
    } else if (tool == QLatin1String("djpeg")) {
        // The decode alone, reduced as the others decode these files (1/2 for 1600 of 6000):
        // the floor of any converter built on libjpeg.
        arguments << QStringLiteral("sh") << QStringLiteral("-c")
                  << QStringLiteral("for f; do djpeg -scale 1/2 \"$f\" > /dev/null; done")
                  << QStringLiteral("djpeg-batch");
    } else {
        // convert takes one input per run; the size hint lets its JPEG reader shrink.
        arguments << QStringLiteral("sh") << QStringLiteral("-c")
                  << QStringLiteral("for f; do convert -define jpeg:size=%1x%1 \"$f\" -resize %2x%2 -quality %3 "
                                    "\"%4/$(basename \"$f\")\"; done")
                         .arg(2 * kLongerSide)
                         .arg(kLongerSide)
                         .arg(jpegQuality)
                         .arg(out)
                  << QStringLiteral("convert-batch");
    }
    QProcess xargs;
    if (form == QLatin1String("single")) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VIPS_CONCURRENCY"), QStringLiteral("1"));
        environment.insert(QStringLiteral("MAGICK_THREAD_LIMIT"), QStringLiteral("1"));
        xargs.setProcessEnvironment(environment);
    }
    xargs.start(QStringLiteral("xargs"), arguments);
    if (!xargs.waitForStarted())
        return 1;
    xargs.write(files.join(QChar(0)).toLocal8Bit() + '\0');
    xargs.closeWriteChannel();
    xargs.waitForFinished(-1);
    if (xargs.exitCode() != 0)
        return 1;
    // The largest of the tool's processes.
    std::printf("%.3f %ld\n", seconds(timer), peakMiB(RUSAGE_CHILDREN));
    return 0;
}

struct Figures {
    double seconds = -1;
    long peak = 0;
};

Figures runChild(const QString& which, const QString& data, int count)
{
    QTemporaryDir out;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--measure"), which, data, QString::number(count), out.path()});
    child.waitForFinished(-1);
    Figures figures;
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
    if (child.exitCode() == 0 && fields.size() == 2) {
        figures.seconds = fields[0].toDouble();
        figures.peak = fields[1].toLong();
    }
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const bool child = argc >= 6 && QByteArray(argv[1]) == "--measure";
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <data folder> [pictures]\n", argv[0]);
        return 2;
    }
    const QString data = QDir(QString::fromLocal8Bit(argv[child ? 3 : 1])).absolutePath();
    const int count = child ? std::atoi(argv[4]) : (argc > 2 ? std::max(1, std::atoi(argv[2])) : 200);
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    KelvaraApplication app(argc, argv);
    QuietUi ui;
    setModalUi(&ui);
    const QStringList files = cameraPictures(QDir(data).filePath(QStringLiteral("camera")), count);
    if (child) {
        const int status = measure(QString::fromLocal8Bit(argv[2]), files, QString::fromLocal8Bit(argv[5]));
        setModalUi(nullptr);
        return status;
    }

    std::printf("\n%d pictures of 6000x4000 to a longer side of %d at quality %d (libjpeg %d), %d threads\n\n", count,
                kLongerSide, kQuality, libraryQuality(ExportFormat::Jpeg, kQuality), QThread::idealThreadCount());
    const Figures kelvara = runChild(QStringLiteral("kelvara"), data, count);
    const struct {
        const char* name;
        const char* peer;
    } peers[] = {{"vipsthumbnail -s 1600, a process a core", "vips:many"},
                 {"  the same, each process one thread", "vips:single"},
                 {"  one process, its own threads", "vips:one"},
                 {"convert -define jpeg:size -resize, a process a core", "magick:many"},
                 {"  the same, each process one thread", "magick:single"},
                 {"djpeg -scale 1/2 to nowhere, a process a core", "djpeg:many"}};
    auto rate = [count](double s) { return s > 0 ? count / s : 0.0; };
    std::printf("%-52s %9s %11s %10s %14s\n", "", "seconds", "pictures/s", "peak MiB", "Kelvara speed x");
    auto print = [&](const char* name, const Figures& figures) {
        if (figures.seconds <= 0) {
            std::printf("%-52s %9s\n", name, "not available");
            return;
        }
        const double ratio = kelvara.seconds > 0 ? figures.seconds / kelvara.seconds : 0;
        std::printf("%-52s %9.2f %11.2f %10ld %14.2f\n", name, figures.seconds, rate(figures.seconds), figures.peak,
                    ratio);
    };
    print("Kelvara batch run, thumbnails included", kelvara);
    // Each tool is compared in its fastest form, measured here beside the others.
    QMap<QString, std::pair<QString, double>> fastest;
    for (const auto& peer : peers) {
        const Figures figures = runChild(QString::fromLatin1(peer.peer), data, count);
        print(peer.name, figures);
        const QString tool = QString::fromLatin1(peer.peer).section(QLatin1Char(':'), 0, 0);
        if (figures.seconds > 0 && (!fastest.contains(tool) || figures.seconds < fastest[tool].second))
            fastest[tool] = {QString::fromLatin1(peer.peer), figures.seconds};
    }
    if (kelvara.seconds > 0) {
        for (auto it = fastest.cbegin(); it != fastest.cend(); ++it)
            std::printf("against %s's fastest form (%s): %.2fx\n", qPrintable(it.key()), qPrintable(it->first),
                        it->second / kelvara.seconds);
    }
    setModalUi(nullptr);
    return 0;
}
