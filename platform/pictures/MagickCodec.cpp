#include "platform/pictures/MagickCodec.h"

#include "platform/pictures/ColorProfile.h"
#include "platform/pictures/ColorRule.h"
#include "platform/pictures/PictureLimits.h"
#include "platform/runtime/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <Magick++.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

static void initPictureResources()
{
    Q_INIT_RESOURCE(pictures);
}

namespace kelvara {

namespace {

using MagickCore::Quantum;

// One copy of the policy serves every run: in the session's private runtime folder, else in
// the cache folder. Written atomically, as another instance may be reading it.
QString installPolicy()
{
    initPictureResources();
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString base = !runtime.isEmpty() && QFileInfo(runtime).isDir()
        ? runtime
        : QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty())
        return QString();
    const QString folder = base + QStringLiteral("/kelvara");
    QFile policy(QStringLiteral(":/kelvara/pictures/policy.xml"));
    if (!policy.open(QIODevice::ReadOnly) || !makePrivateFolder(folder)
        || !writeFileAtomically(folder + QStringLiteral("/policy.xml"), policy.readAll(),
                                QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return QString();
    return folder;
}

// ImageMagick finds its policy only in the folders the environment names while it starts.
// The variable is set for that moment alone, so the programs Kelvara starts later get the
// user's environment as it was.
class ConfigurePathForStartUp {
public:
    explicit ConfigurePathForStartUp(const QString& folder)
        : had_(qEnvironmentVariableIsSet(kName)), old_(qgetenv(kName))
    {
        QByteArray value = QFile::encodeName(folder);
        if (had_ && !old_.isEmpty())
            value += ':' + old_;
        qputenv(kName, value);
    }
    ~ConfigurePathForStartUp()
    {
        if (had_)
            qputenv(kName, old_);
        else
            qunsetenv(kName);
    }
    ConfigurePathForStartUp(const ConfigurePathForStartUp&) = delete;
    ConfigurePathForStartUp& operator=(const ConfigurePathForStartUp&) = delete;

private:
    static constexpr const char* kName = "MAGICK_CONFIGURE_PATH";
    bool had_;
    QByteArray old_;
};

bool swapsSides(Magick::OrientationType orientation)
{
    return orientation == Magick::LeftTopOrientation || orientation == Magick::RightTopOrientation
        || orientation == Magick::RightBottomOrientation || orientation == Magick::LeftBottomOrientation;
}

int depthOf(const Magick::Image& image)
{
    const int channelBits = image.depth() > 8 ? 16 : 8;
    switch (image.type()) {
    case Magick::BilevelType:
        return 1;
    case Magick::PaletteType:
    case Magick::PaletteMatteType:
        return 8;
    case Magick::GrayscaleType:
        return channelBits;
    case Magick::GrayscaleMatteType:
        return 2 * channelBits;
    case Magick::ColorSeparationType:
    case Magick::ColorSeparationMatteType:
        return 4 * channelBits;
    default:
        return (image.matte() ? 4 : 3) * channelBits;
    }
}

double toPixelsPerInch(double density, Magick::ResolutionType units)
{
    if (density <= 0.0)
        return 72.0;
    return units == Magick::PixelsPerCentimeterResolution ? density * 2.54 : density;
}

MagickCodec::Header headerOf(const Magick::Image& image, bool oriented)
{
    MagickCodec::Header header;
    QSize size(int(image.columns()), int(image.rows()));
    if (!oriented && swapsSides(image.orientation()))
        size.transpose();
    header.size = size;
    header.depth = depthOf(image);
    header.alpha = image.matte();
    header.inks = image.type() == Magick::ColorSeparationType || image.type() == Magick::ColorSeparationMatteType;
    header.deep = image.depth() > 8;
    const int orientation = int(image.orientation());
    header.orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
    const double x = image.xResolution();
    const double y = image.yResolution() > 0 ? image.yResolution() : x;
    header.xResolution = toPixelsPerInch(x, image.resolutionUnits());
    header.yResolution = toPixelsPerInch(y, image.resolutionUnits());
    const Magick::Blob icc = image.iccColorProfile();
    if (icc.length() > 0)
        header.iccProfile = QByteArray(static_cast<const char*>(icc.data()), qsizetype(icc.length()));
    return header;
}

struct MonitorContext {
    const MagickCodec::Monitor* monitor;
    bool aborted = false;
};

MagickCore::MagickBooleanType monitorProgress(const char*, const MagickCore::MagickOffsetType offset,
                                              const MagickCore::MagickSizeType span, void* data)
{
    auto* context = static_cast<MonitorContext*>(data);
    const double fraction = span > 0 ? qBound(0.0, double(offset) / double(span), 1.0) : 0.0;
    if ((*context->monitor)(fraction)) {
        context->aborted = true;
        return MagickCore::MagickFalse;
    }
    return MagickCore::MagickTrue;
}

void prepare(Magick::Image& image, const QByteArray& coder)
{
    image.quiet(true);
    image.magick(coder.toStdString());
    // Only the first scene: the composite of a layered Photoshop file.
    image.subImage(0);
    image.subRange(1);
}

// Reads into `image`; false when nothing usable came back. Warnings leave a usable picture.
template <typename Read>
bool readGuarded(Magick::Image& image, Read read)
{
    try {
        read();
    } catch (const Magick::Warning&) {
    } catch (const Magick::Exception&) {
        return false;
    }
    return image.isValid() && image.columns() > 0 && image.rows() > 0;
}

// A picture of inks (CMYK), or of grey with a grey profile, made sRGB by the colour rule from
// its samples and the file's profile: ImageMagick's own RGB of them ignores the profile. None
// for a picture of another model, or grey without a grey profile (its samples are sRGB's own
// grey); a null picture when its memory cannot be had. With `keepDeep`, 16-bit samples stay
// 16-bit (Format_RGBX64, or Format_RGBA64 with alpha).
std::optional<QImage> bySampleModel(Magick::Image& image, const QByteArray& profile, bool keepDeep)
{
    const bool inks = image.colorSpace() == Magick::CMYKColorspace;
    const bool grey = !inks && ColorProfile::fromBytes(profile).isGrey()
        && (image.colorSpace() == Magick::GRAYColorspace || image.type() == Magick::GrayscaleType
            || image.type() == Magick::GrayscaleMatteType);
    if (!inks && !grey)
        return std::nullopt;
    const bool deep = image.depth() > 8;
    const bool wide = deep && keepDeep;
    using Samples = ColorWorld::Samples;
    const auto world = ColorRule::samplesToSrgb(
        inks ? (deep ? Samples::Inks16 : Samples::Inks) : (deep ? Samples::Grey16 : Samples::Grey), profile,
        wide ? ColorWorld::Pixels::Rgbx64 : ColorWorld::Pixels::Rgb32);
    if (!world)
        return std::nullopt;
    const bool alpha = image.matte();
    const int width = int(image.columns());
    const QSize size(width, int(image.rows()));
    if (wide && !pictureWithinLimits(size, 8))
        return QImage();
    QImage pixels(size, wide ? (alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64)
                             : (alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32));
    if (pixels.isNull())
        return QImage();
    if (wide) {
        std::vector<quint16> samples(std::size_t(width) * (inks ? 4 : 1));
        std::vector<quint16> alphas(alpha ? std::size_t(width) : 0);
        for (int y = 0; y < pixels.height(); ++y) {
            image.write(0, y, size_t(width), 1, inks ? "CMYK" : "R", Magick::ShortPixel, samples.data());
            auto* line = reinterpret_cast<QRgba64*>(pixels.scanLine(y));
            world->matchSamples(samples.data(), line, width);
            if (!alpha)
                continue;
            image.write(0, y, size_t(width), 1, "A", Magick::ShortPixel, alphas.data());
            for (int x = 0; x < width; ++x)
                line[x].setAlpha(alphas[std::size_t(x)]);
        }
        return pixels;
    }
    std::vector<uchar> samples(std::size_t(width) * (inks ? 4 : 1) * (deep ? 2 : 1));
    std::vector<uchar> alphas(alpha ? std::size_t(width) : 0);
    for (int y = 0; y < pixels.height(); ++y) {
        image.write(0, y, size_t(width), 1, inks ? "CMYK" : "R", deep ? Magick::ShortPixel : Magick::CharPixel,
                    samples.data());
        auto* line = reinterpret_cast<QRgb*>(pixels.scanLine(y));
        world->matchSamples(samples.data(), line, width);
        if (!alpha)
            continue;
        image.write(0, y, size_t(width), 1, "A", Magick::CharPixel, alphas.data());
        for (int x = 0; x < width; ++x)
            line[x] = (line[x] & 0x00FFFFFFu) | (QRgb(alphas[std::size_t(x)]) << 24);
    }
    return pixels;
}

} // namespace

void MagickCodec::initialize()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const QString folder = installPolicy();
        if (folder.isEmpty()) {
            Magick::InitializeMagick(nullptr);
            return;
        }
        const ConfigurePathForStartUp configured(folder);
        Magick::InitializeMagick(nullptr);
        // Makes sure the policy has been read before the variable goes.
        MagickCore::IsRightsAuthorized(MagickCore::CoderPolicyDomain, MagickCore::ReadPolicyRights, "PSD");
    });
}

std::optional<MagickCodec::Header> MagickCodec::ping(const QByteArray& blob, const QByteArray& coder)
{
    initialize();
    if (blob.isEmpty() || coder.isEmpty())
        return std::nullopt;
    try {
        Magick::Image image;
        prepare(image, coder);
        const Magick::Blob data(blob.constData(), size_t(blob.size()));
        if (!readGuarded(image, [&] { image.ping(data); }))
            return std::nullopt;
        return headerOf(image, false);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<MagickCodec::Picture> MagickCodec::decode(const QByteArray& blob, const QByteArray& coder,
                                                       const Monitor& monitor, bool deep)
{
    initialize();
    if (blob.isEmpty() || coder.isEmpty())
        return std::nullopt;
    try {
        Magick::Image image;
        prepare(image, coder);
        MonitorContext context{&monitor};
        if (monitor)
            MagickCore::SetImageInfoProgressMonitor(image.imageInfo(), monitorProgress, &context);
        const Magick::Blob data(blob.constData(), size_t(blob.size()));
        const bool read = readGuarded(image, [&] { image.read(data); });
        if (monitor) {
            MagickCore::SetImageInfoProgressMonitor(image.imageInfo(), nullptr, nullptr);
            if (read)
                MagickCore::SetImageProgressMonitor(image.image(), nullptr, nullptr);
        }
        if (!read || context.aborted)
            return std::nullopt;
        // Also for Targa: ImageMagick keeps its rows in stored order and gives the origin
        // as the orientation.
        image.autoOrient();
        Picture picture;
        picture.header = headerOf(image, true);
        if (std::optional<QImage> converted = bySampleModel(image, picture.header.iccProfile, deep)) {
            if (converted->isNull())
                return std::nullopt;
            picture.image = std::move(*converted);
            return picture;
        }
        // Exported as bytes row by row; pixelColor() gives wrong colours for palette pictures.
        // A picture without alpha is exported without it: its opacity values are not kept.
        const bool alpha = image.matte();
        if (deep && image.depth() > 8) {
            // Four 16-bit words a pixel; a picture without alpha gets it opaque, as RGBX64 wants.
            if (!pictureWithinLimits(picture.header.size, 8))
                return std::nullopt;
            QImage pixels(picture.header.size, alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64);
            if (pixels.isNull())
                return std::nullopt;
            for (int y = 0; y < pixels.height(); ++y)
                image.write(0, y, size_t(pixels.width()), 1, "RGBA", Magick::ShortPixel, pixels.scanLine(y));
            picture.image = std::move(pixels);
            return picture;
        }
        QImage pixels(picture.header.size, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
        if (pixels.isNull())
            return std::nullopt;
        for (int y = 0; y < pixels.height(); ++y)
            image.write(0, y, size_t(pixels.width()), 1, alpha ? "RGBA" : "RGB", Magick::CharPixel, pixels.scanLine(y));
        picture.image = std::move(pixels);
        return picture;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace kelvara
