#pragma once

#include "tests/shell/AppFixture.h"

#include "platform/export/PictureExporter.h"
#include "platform/pictures/ColorProfile.h"
#include "shell/Menu.h"
#include "shell/WorkBehindSheet.h"
#include "viewer/OpenViewers.h"
#include "viewer/prevWin.h"
#include "tests/support/SavedProfile.h"

#include <QFile>
#include <QImage>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include <lcms2.h>

namespace kelvara::test {

inline QImage solidPicture(int width, int height, QColor colour)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(colour);
    // 72 pixels per inch, whatever the screen's resolution.
    picture.setDotsPerMeterX(2835);
    picture.setDotsPerMeterY(2835);
    return picture;
}

// Writes a picture file through the program's exporter (the format by the extension), with
// an embedded profile when one is given. A grey or CMYK profile, which the exporter never
// embeds with RGB pixels, is put into the written file afterwards.
inline QString writePicture(const QString& path, const QImage& picture, const QByteArray& iccProfile = {})
{
    PictureExporter exporter;
    const auto format = exportFormatForExtension(path.section(QLatin1Char('.'), -1));
    EXPECT_TRUE(format.has_value()) << path.toStdString();
    exporter.OpenExporter(format.value_or(ExportFormat::Png));
    exporter.setInputPicture(picture);
    exporter.setOutputFile(path, ExistingFile::Replace);
    const bool rgb = ColorProfile::fromBytes(iccProfile).isRgb();
    if (rgb)
        exporter.setColorSyncProfileData(iccProfile);
    EXPECT_TRUE(exporter.Export()) << exporter.errorString().toStdString();
    if (!iccProfile.isEmpty() && !rgb) {
        EXPECT_TRUE(embedProfileInFile(path, iccProfile)) << path.toStdString();
    }
    return path;
}

// Adds bytes after a picture's end, which the decoders never read: a picture file of any
// size at least its own.
inline void padFile(const QString& path, qint64 size)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_LE(file.size(), size);
    ASSERT_TRUE(file.resize(size));
}

// An RGB profile with sRGB's primaries but linear tone curves: a grey of 128 stored under it
// is much lighter on an sRGB screen.
inline QByteArray linearProfileBytes()
{
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {linear, linear, linear};
    const QByteArray bytes = savedProfile(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(linear);
    return bytes;
}

// A wide-gamut RGB profile (Adobe-like primaries, gamma 2.2).
inline QByteArray wideProfileBytes()
{
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    const QByteArray bytes = savedProfile(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(gamma);
    return bytes;
}

inline QByteArray greyProfileBytes()
{
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    const QByteArray bytes = savedProfile(cmsCreateGrayProfile(cmsD50_xyY(), gamma));
    cmsFreeToneCurve(gamma);
    return bytes;
}

// While it lives, work behind a sheet starts only once a timer on the window's thread has
// ticked three more times: work done on that thread instead never sees them, and so a test
// tells whether each piece of work left the window's thread.
class WindowTickWatch {
public:
    WindowTickWatch()
    {
        QObject::connect(&tick_, &QTimer::timeout, [this] { ++ticks_; });
        tick_.start(1);
        setSheetWorkRunner([this](std::function<void()> job) {
            watchers_.emplace_back([this, job = std::move(job)] {
                const int from = ticks_;
                for (int i = 0; i < 10000 && ticks_ < from + 3; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (ticks_ >= from + 3)
                    ++whileTicking_;
                job();
            });
        });
    }
    ~WindowTickWatch()
    {
        setSheetWorkRunner({});
        join();
    }
    WindowTickWatch(const WindowTickWatch&) = delete;
    WindowTickWatch& operator=(const WindowTickWatch&) = delete;

    // The pieces of work started, and those that saw the window's thread go on first.
    int jobs() const { return int(watchers_.size()); }
    int jobsWhileTicking() const { return whileTicking_; }
    void join()
    {
        for (std::thread& watcher : watchers_) {
            if (watcher.joinable())
                watcher.join();
        }
    }

private:
    QTimer tick_;
    std::atomic<int> ticks_{0};
    std::atomic<int> whileTicking_{0};
    std::vector<std::thread> watchers_;
};

// The program started and shown, ready to open pictures.
class ViewerTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        open();
    }

    prevWin* onlyViewer() const
    {
        EXPECT_EQ(globals::openPrevWins.size(), 1);
        return globals::openPrevWins.isEmpty() ? nullptr : globals::openPrevWins[0].data();
    }

    // The messages shown since `before`.
    QStringList messagesSince(size_t before) const
    {
        QStringList texts;
        for (size_t i = before; i < ui.messages.size(); ++i)
            texts << ui.messages[i].message;
        return texts;
    }
};

} // namespace kelvara::test
