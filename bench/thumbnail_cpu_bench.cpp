// CPU time per thumbnail of camera JPEGs through the picture importer (the reduced decode,
// the scale to a 128-pixel cell and the turn upright), one thread, no cache.
// Usage: thumbnail_cpu_bench <folder> [--runs n]
#include "platform/pictures/PictureImporter.h"

#include <QDir>
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: thumbnail_cpu_bench <folder> [--runs n]\n");
        return 2;
    }
    const int runs = argc > 3 && QByteArray(argv[2]) == "--runs" ? std::max(1, std::atoi(argv[3])) : 3;
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const QStringList names = folder.entryList({QStringLiteral("*.jpg"), QStringLiteral("*.JPG")}, QDir::Files, QDir::Name);
    if (names.isEmpty())
        return 2;
    std::vector<double> perRun;
    QSize made;
    for (int run = 0; run < runs; ++run) {
        const double start = threadCpuMs();
        for (const QString& name : names)
            made = kelvara::PictureImporter(folder.filePath(name)).makeScaledPicture(QSize(128, 128)).size();
        perRun.push_back((threadCpuMs() - start) / names.size());
    }
    std::sort(perRun.begin(), perRun.end());
    std::printf("%lld files, thumbnails of %dx%d: CPU per thumbnail %.1f ms (median of %d runs, min %.1f)\n",
                static_cast<long long>(names.size()), made.width(), made.height(), perRun[perRun.size() / 2], runs,
                perRun.front());
    return 0;
}
