/*
 * Makes the pictures and files that the picture tests read, and the reference results they are
 * checked against. Some files come from Qt, ImageMagick, libjpeg, libtiff or LittleCMS. Others,
 * such as the Maya IFF, MacPaint, GIF, DNG, lossless JPEG and tags-only raw files, are laid out
 * byte by byte so that single fields can be bent or cut, and wholeAndDamagedRawFiles gathers the
 * DNG variants with whether each should read. Metadata goes in through Exiv2 (addMetadata,
 * withTags) and comes back through tagFactsOf. The references decode apart from the importer:
 * libjpegReduced through libjpeg, srgbReference and littleCmsColours through LittleCMS, the last
 * sharing the quadrant ink and grey tables with the writers that made its files.
 */
#include "tests/platform/pictures/PictureFixtures.h"

#include "platform/pictures/ColorProfile.h"
#include "platform/pictures/MagickCodec.h"
#include "tests/support/SavedProfile.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryFile>
#include <QtEndian>

#include <Magick++.h>
#include <exiv2/exiv2.hpp>
#include <lcms2.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <cstdio>
#include <thread>
#include <vector>

#include <jpeglib.h>

namespace kelvara::test {

// Each channel follows a simple formula of the position, and qRgb keeps only the low byte of each
// value. Red therefore wraps once x passes 7 (x = 8 gives 260, stored as 4), and green once y
// passes 6 (15 + 6 * 40 = 255 is the last unwrapped value).
QImage patternPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(20 + x * 30, 15 + y * 40, (x * 7 + y * 13) % 256));
    }
    return image;
}

// Four flat colours: red top left, green top right, yellow bottom left, blue bottom right. The
// halves split at width / 2 and height / 2 rounded down, so for an odd side the extra row or
// column joins the bottom or right quadrant; 64 x 32 gives quadrants of 32 x 16.
QImage quadrantPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    const QRgb colours[4] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(255, 255, 0), qRgb(0, 0, 255)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int quadrant = (y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1);
            image.setPixel(x, y, colours[quadrant]);
        }
    }
    return image;
}

// Creates or truncates the file; true only when it opened and every byte went out, so a short
// write counts as failure.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// An empty array stands both for a file that could not be opened and for an empty file; callers
// cannot tell them apart.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

namespace {

// Encodes an already filled Magick image with the named coder into memory. The profile is attached
// only when non-empty, and the image passed in is changed (profile, coder, quality) along the way.
// JP2 alone is given quality 100; every other coder keeps ImageMagick's own setting.
QByteArray magickWritten(Magick::Image& image, const char* coder, const QByteArray& iccProfile)
{
    if (!iccProfile.isEmpty())
        image.iccColorProfile(Magick::Blob(iccProfile.constData(), size_t(iccProfile.size())));
    image.magick(coder);
    if (QByteArray(coder) == "JP2")
        image.quality(100);
    Magick::Blob blob;
    image.write(&blob);
    return QByteArray(static_cast<const char*>(blob.data()), qsizetype(blob.length()));
}

} // namespace

QByteArray magickBytes(const QImage& picture, const char* coder, double resolution, const QByteArray& iccProfile)
{
    // Called before any Magick object is built, as in every Magick writer below; thread(1) keeps
    // ImageMagick's work on one thread.
    MagickCodec::initialize();
    Magick::ResourceLimits::thread(1);
    // RGBA8888 lays the bytes out R, G, B, A in memory on any machine, matching the "RGBA" map
    // handed to the Magick constructor next.
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    Magick::Image image(size_t(rgba.width()), size_t(rgba.height()), "RGBA", Magick::CharPixel, rgba.constBits());
    // Without alpha in the source the fourth byte, opaque after conversion, is not used as alpha.
    image.matte(picture.hasAlphaChannel());
    // Without it the Targa coder stores the top row first but marks the file as starting at
    // the bottom.
    image.orientation(Magick::TopLeftOrientation);
    // A resolution of zero or below leaves the density unset; otherwise both axes get it in pixels
    // per inch, cut to a whole number by the size_t cast, so 300.7 becomes 300.
    if (resolution > 0) {
        image.resolutionUnits(Magick::PixelsPerInchResolution);
        image.density(Magick::Geometry(size_t(resolution), size_t(resolution)));
    }
    return magickWritten(image, coder, iccProfile);
}

namespace {

// Big-endian: the high byte first, so 0x1234 appends 0x12 then 0x34.
void putBe16(QByteArray& out, quint16 value)
{
    out.append(char(value >> 8)).append(char(value & 0xff));
}

// High half first, giving four bytes in big-endian order.
void putBe32(QByteArray& out, quint32 value)
{
    putBe16(out, quint16(value >> 16));
    putBe16(out, quint16(value & 0xffff));
}

// Appends one chunk: four tag letters, the data length as a big-endian 32-bit number, the data,
// then zero bytes until the whole output is a multiple of four long. The length excludes the
// padding, and the padding counts from the start of out, so out must already be aligned: from
// empty, 5 data bytes give 4 + 4 + 5 = 13 bytes, padded with 3 zeros to 16.
void putChunk(QByteArray& out, const char* tag, const QByteArray& data)
{
    out.append(tag, 4);
    putBe32(out, quint32(data.size()));
    out.append(data);
    while (out.size() % 4)
        out.append('\0');
}

// Run-length codes one plane the way Maya IFF does: runs of 2 to 128 equal bytes as
// (0x80 | count-1, byte), everything else as literals (count-1, bytes).
QByteArray packPlane(const QByteArray& plane)
{
    QByteArray out;
    int i = 0;
    while (i < plane.size()) {
        // Counts how many bytes from i repeat plane[i], up to 128, the longest run one header byte
        // can hold.
        int run = 1;
        while (i + run < plane.size() && run < 128 && plane[i + run] == plane[i])
            ++run;
        if (run >= 2) {
            out.append(char(0x80 | (run - 1))).append(plane[i]);
            i += run;
            continue;
        }
        // No run here: the literal grows until 128 bytes or until the next two bytes are equal, so
        // that pair can open a run of its own. For "ABBB", at i = 0 the literal stops at length 1
        // because the B's repeat, giving 0x00 'A'; the three B's then give 0x82 'B'.
        int literal = 1;
        while (i + literal < plane.size() && literal < 128
               && !(i + literal + 1 < plane.size() && plane[i + literal] == plane[i + literal + 1]))
            ++literal;
        out.append(char(literal - 1)).append(plane.mid(i, literal));
        i += literal;
    }
    return out;
}

} // namespace

QByteArray mayaIffBytes(const QImage& picture, bool runLength, int tileRows)
{
    // The output is a FOR4 chunk holding CIMG, a TBHD header chunk and a nested FOR4 of TBMP and
    // its tiles, each tile an RGBA chunk for one band of rows. tileRows must be above zero, as it
    // divides below.
    const bool alpha = picture.hasAlphaChannel();
    const int channels = alpha ? 4 : 3;
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    const int width = rgba.width();
    const int height = rgba.height();
    // Tiles are bands of whole rows, rounded up: a height of 10 with tileRows 4 gives 3 tiles, of
    // rows 0-3, 4-7 and 8-9.
    const int tiles = (height + tileRows - 1) / tileRows;

    // Besides width, height, tile count and the run-length flag, only the alpha choice (3 or 1)
    // varies; the other header fields are constants.
    QByteArray header;
    putBe32(header, quint32(width));
    putBe32(header, quint32(height));
    putBe16(header, 1);
    putBe16(header, 1);
    putBe32(header, alpha ? 3 : 1);
    putBe16(header, 0);
    putBe16(header, quint16(tiles));
    putBe32(header, runLength ? 1 : 0);
    putBe32(header, 0);
    putBe32(header, 0);

    QByteArray bitmap("TBMP");
    for (int t = 0; t < tiles; ++t) {
        // Tiles count rows from the bottom of the picture.
        const int y0 = t * tileRows;
        // y1 is inclusive and cut at the last row, so the final band may be shorter than tileRows.
        const int y1 = qMin(height, y0 + tileRows) - 1;
        QByteArray tile;
        // The tile's bounds as four 16-bit numbers: first column 0, first row, last column, last
        // row; coordinates past 65535 would not fit.
        putBe16(tile, 0);
        putBe16(tile, quint16(y0));
        putBe16(tile, quint16(width - 1));
        putBe16(tile, quint16(y1));
        // Stored channel order A, B, G, R (B, G, R without alpha).
        const int order[4] = {alpha ? 3 : 2, alpha ? 2 : 1, alpha ? 1 : 0, 0};
        // One plane per stored channel, filled pixel by pixel in the stored order; without alpha
        // only three planes exist and the fourth entry of order is never read.
        QList<QByteArray> planes(channels);
        for (int y = y0; y <= y1; ++y) {
            // Tile row y counts from the bottom, so it reads scanline height - 1 - y: row 0 of the
            // first tile is the picture's last scanline.
            const uchar* row = rgba.constScanLine(height - 1 - y);
            for (int x = 0; x < width; ++x) {
                for (int c = 0; c < channels; ++c)
                    planes[c].append(char(row[x * 4 + order[c]]));
            }
        }
        // Run-length tiles hold each plane packed on its own, one plane after another; plain tiles
        // interleave the channels pixel by pixel.
        if (runLength) {
            for (const QByteArray& plane : planes)
                tile.append(packPlane(plane));
        } else {
            for (int i = 0; i < planes[0].size(); ++i) {
                for (int c = 0; c < channels; ++c)
                    tile.append(planes[c][i]);
            }
        }
        // putChunk pads each tile to four bytes; bitmap starts with the four letters TBMP, so it
        // is aligned before the first tile.
        putChunk(bitmap, "RGBA", tile);
    }

    // The chunks are assembled inside out, so the outer FOR4's length covers CIMG and both inner
    // chunks.
    QByteArray body("CIMG");
    putChunk(body, "TBHD", header);
    putChunk(body, "FOR4", bitmap);
    QByteArray out;
    putChunk(out, "FOR4", body);
    return out;
}

// A MacPaint picture of 576 x 720 one-bit pixels, optionally behind a 128-byte MacBinary wrapper.
// The source is cut to that size, and pixels beyond it stay unset.
QByteArray macPaintBytes(const QImage& picture, bool macBinary)
{
    QByteArray out;
    if (macBinary) {
        // The wrapper is zero except for a name length of 5, the name "paint" from offset 2, and
        // the eight letters PNTGMPNT at offset 65.
        QByteArray wrapper(128, '\0');
        wrapper[1] = 5;
        wrapper.replace(2, 5, "paint");
        wrapper.replace(65, 8, "PNTGMPNT");
        out.append(wrapper);
    }
    QByteArray header(512, '\0');
    header[3] = 2;
    out.append(header);
    // Threshold dither gives two colours without error diffusion. Which index is darker is read
    // from the colour table rather than assumed, and the bit is set for the darker one, the
    // leftmost pixel of each byte in its high bit.
    const QImage mono = picture.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    const bool blackIsOne = qGray(mono.color(1)) < qGray(mono.color(0));
    // All 720 rows are written even when the picture is shorter; rows past its height stay zero.
    for (int y = 0; y < 720; ++y) {
        QByteArray row(72, '\0');
        for (int x = 0; x < 576 && y < mono.height(); ++x) {
            if (x >= mono.width())
                break;
            const bool black = (mono.pixelIndex(x, y) == 1) == blackIsOne;
            if (black)
                row[x / 8] = char(quint8(row[x / 8]) | (0x80 >> (x % 8)));
        }
        // Even rows as one literal run, odd rows as runs of equal bytes where they repeat.
        if (y % 2 == 0) {
            // 71 is one less than 72, the header of a literal holding the whole row.
            out.append(char(71)).append(row);
        } else {
            // A run of n equal bytes gets the header 1 - n as a signed byte, so a lone byte gets
            // 0, a literal of one. An all-zero row becomes two bytes: 1 - 72 = -71 (0xB9) and
            // 0x00.
            int i = 0;
            while (i < 72) {
                int run = 1;
                while (i + run < 72 && run < 72 && row[i + run] == row[i])
                    ++run;
                out.append(char(1 - run)).append(row[i]);
                i += run;
            }
        }
    }
    return out;
}

namespace {

// A JPEG compressed by libjpeg from the rows `fill` writes, set up by `configure` after
// libjpeg's defaults; `profile` (when given) goes in as APP2 segments.
QByteArray libjpegCompressed(int width, int height, int components, J_COLOR_SPACE space,
                             const std::function<void(jpeg_compress_struct&)>& configure, const QByteArray& profile,
                             const std::function<void(int y, unsigned char* row)>& fill)
{
    // libjpeg's standard error manager is kept, so a compression error ends the process through
    // its default exit handler instead of returning here.
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // jpeg_mem_dest allocates and grows the output buffer itself; out and size are final only
    // after jpeg_finish_compress, and the buffer is released with std::free once copied.
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = components;
    info.in_color_space = space;
    // configure runs after jpeg_set_defaults, which would otherwise overwrite its quality,
    // sampling and other choices.
    jpeg_set_defaults(&info);
    configure(info);
    jpeg_start_compress(&info, TRUE);
    // The profile has to go in after jpeg_start_compress and before the first scanline, hence its
    // place between them.
    if (!profile.isEmpty())
        jpeg_write_icc_profile(&info, reinterpret_cast<const JOCTET*>(profile.constData()), unsigned(profile.size()));
    // One row buffer, width * components bytes, reused for every line and filled by fill for the
    // row libjpeg expects next.
    std::vector<unsigned char> row(std::size_t(width) * components);
    while (info.next_scanline < info.image_height) {
        fill(int(info.next_scanline), row.data());
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    const QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(size));
    std::free(out);
    return bytes;
}

} // namespace

QByteArray libjpegBytes(const QImage& picture, const JpegLayout& layout)
{
    // Format_RGB32 keeps each pixel as a 32-bit 0xffRRGGBB word, which on a little-endian machine
    // lies in memory as B, G, R, X, the order JCS_EXT_BGRX reads, so scanlines are copied as they
    // are.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    const auto configure = [&](jpeg_compress_struct& info) {
        // TRUE forces baseline-compatible tables. Only the luma component's sampling factors
        // change, the chroma components keeping libjpeg's defaults; restart_interval counts MCUs,
        // and 0 writes no restart markers.
        jpeg_set_quality(&info, layout.quality, TRUE);
        info.comp_info[0].h_samp_factor = layout.lumaH;
        info.comp_info[0].v_samp_factor = layout.lumaV;
        info.restart_interval = unsigned(layout.restartInterval);
        info.optimize_coding = layout.optimized ? TRUE : FALSE;
        if (layout.progressive)
            jpeg_simple_progression(&info);
    };
    return libjpegCompressed(rgb.width(), rgb.height(), 4, JCS_EXT_BGRX, configure, QByteArray(),
                             [&](int y, unsigned char* row) { std::memcpy(row, rgb.constScanLine(y), std::size_t(rgb.width()) * 4); });
}

// Writes DCT coefficients directly through jpeg_write_coefficients, so no pixels and no forward
// DCT are involved; the same seed always gives the same bytes.
QByteArray wildCoefficientJpeg(int width, int height, quint32 seed, bool flatChroma)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_YCbCr;
    jpeg_set_defaults(&info);
    // Quality 1 makes every quantization step large, so the stored coefficients multiply out to
    // values far beyond those of ordinary pictures.
    jpeg_set_quality(&info, 1, TRUE);
    jvirt_barray_ptr arrays[3];
    JDIMENSION blocksAcross[3];
    JDIMENSION blocksDown[3];
    // Block counts cover whole MCUs: a width of 20 rounds up to 2 MCUs, so 4 luma blocks and 2
    // chroma blocks across. The arrays are zeroed on request and must all be requested before
    // jpeg_write_coefficients realizes them.
    for (int c = 0; c < 3; ++c) {
        // Whole MCUs: 16 x 16 pixels for luma's 2 x 2 blocks, one chroma block.
        const int blocks = c == 0 ? 2 : 1;
        blocksAcross[c] = JDIMENSION((width + 15) / 16 * blocks);
        blocksDown[c] = JDIMENSION((height + 15) / 16 * blocks);
        arrays[c] = (*info.mem->request_virt_barray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, TRUE,
                                                      blocksAcross[c], blocksDown[c], JDIMENSION(blocks));
    }
    // Only after this call may the arrays be accessed; the coefficients are encoded later, in
    // jpeg_finish_compress.
    jpeg_write_coefficients(&info, arrays);
    quint32 state = seed;
    // A linear congruential step on 32 bits, then a value in -limit..limit: the bits above the
    // lowest eight, modulo 2 * limit + 1, minus limit. With limit 255 the remainder is 0..510,
    // giving -255..255.
    auto next = [&](int limit) {
        state = state * 1664525u + 1013904223u;
        return int((state >> 8) % quint32(2 * limit + 1)) - limit;
    };
    for (int c = 0; c < 3; ++c) {
        for (JDIMENSION row = 0; row < blocksDown[c]; ++row) {
            // One block row at a time, writable, so the values stay in the array for the encode.
            JBLOCKARRAY blocks = (*info.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&info), arrays[c],
                                                                 row, 1, TRUE);
            for (JDIMENSION column = 0; column < blocksAcross[c]; ++column) {
                // blocks[0] is the single row just accessed. DC values in -255..255 keep
                // neighbouring blocks within 510 of each other.
                JCOEF* block = blocks[0][column];
                // DC differences must stay within 11 bits, AC values within 10.
                block[0] = JCOEF(next(255));
                for (int i = 1; i < 64; ++i) {
                    // Coefficients lie in libjpeg's natural row-by-row order, so i < 8 is the
                    // block's top row of horizontal frequencies. The condition reads (c > 0 &&
                    // flatChroma) ? ... : ..., so luma always keeps every third coefficient (3, 6,
                    // ..., 63), and chroma does too unless flatChroma is set.
                    const bool kept = c > 0 && flatChroma ? i < 8 : i % 3 == 0;
                    block[i] = JCOEF(kept ? next(1023) : 0);
                }
            }
        }
    }
    // Encodes the filled arrays; the memory buffer is then copied and freed, as in
    // libjpegCompressed.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    const QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(size));
    std::free(out);
    return bytes;
}

namespace {

// jpeg_error_mgr must stay the first member: both handlers reach this struct by casting info->err
// back.
struct EighthError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    // Set when libjpeg reports a warning; false from value-initialisation until then.
    bool warned;
};

[[noreturn]] void leaveEighth(j_common_ptr info)
{
    // Replaces libjpeg's default exit: control returns to the setjmp in decodeReduced, which
    // destroys the decompressor and reports failure.
    std::longjmp(reinterpret_cast<EighthError*>(info->err)->jump, 1);
}

// Replaces libjpeg's message output: level -1, a warning such as corrupt data, is recorded; trace
// messages of higher levels are dropped, and nothing is printed.
void noteWarning(j_common_ptr info, int level)
{
    if (level < 0)
        reinterpret_cast<EighthError*>(info->err)->warned = true;
}

// No object with a destructor in this frame: longjmp leaves it.
bool decodeReduced(const QByteArray& bytes, int numerator, uchar* pixels, int capacity, int* width, int* height,
                   bool* warned)
{
    jpeg_decompress_struct info{};
    EighthError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = leaveEighth;
    error.manager.emit_message = noteWarning;
    // setjmp returns non-zero when leaveEighth jumps back from inside any libjpeg call below; the
    // decoder is then destroyed and false returned, leaving *warned untouched.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    // Output sides are the source sides times numerator / 8, rounded up, so a 601-wide picture at
    // 1/8 comes out 76 wide.
    info.scale_num = unsigned(numerator);
    info.scale_denom = 8;
    // Four bytes per pixel in B, G, R, X order, with the accurate integer inverse DCT.
    info.out_color_space = JCS_EXT_BGRX;
    info.dct_method = JDCT_ISLOW;
    // The output size is known only after the start, so the capacity check comes here; a decode
    // that would overrun the caller's buffer is abandoned before any row is written.
    jpeg_start_decompress(&info);
    *width = int(info.output_width);
    *height = int(info.output_height);
    if (qint64(*width) * *height * 4 > capacity) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    while (info.output_scanline < info.output_height) {
        // Rows are packed without padding: row r starts at r * width * 4.
        JSAMPROW row = pixels + qsizetype(info.output_scanline) * *width * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    *warned = error.warned;
    return true;
}

} // namespace

// Decodes into a fixed buffer and copies the rows into a QImage. A null picture means the decode
// failed or needed more room; warned may be null, and is written only on success.
QImage libjpegReduced(const QByteArray& bytes, int numerator, bool* warned)
{
    // Room for the reduced decode of a picture of up to 64 megapixels at 1/8, or 4 at 1/2.
    constexpr int capacity = 4 * 1024 * 1024;
    // 4 * 1024 * 1024 bytes hold 1,048,576 pixels at four bytes each.
    std::vector<uchar> pixels(capacity);
    int width = 0;
    int height = 0;
    bool sawWarning = false;
    if (!decodeReduced(bytes, numerator, pixels.data(), capacity, &width, &height, &sawWarning))
        return QImage();
    if (warned)
        *warned = sawWarning;
    // The decoded B, G, R, X bytes match Format_RGB32's little-endian layout, so each row is
    // copied unchanged.
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        std::memcpy(picture.scanLine(y), pixels.data() + qsizetype(y) * width * 4, std::size_t(width) * 4);
    return picture;
}

// Numerator 1: one eighth of each side, rounded up.
QImage libjpegEighth(const QByteArray& bytes, bool* warned)
{
    return libjpegReduced(bytes, 1, warned);
}

// Red runs 0..255 left to right, green top to bottom, blue along the diagonal from the top-left to
// the bottom-right corner. qMax(1, ...) keeps a side of 1 from dividing by zero: a width of 1
// gives red 0 throughout, a width of 256 gives red equal to x.
QImage gradientPicture(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgb(x * 255 / qMax(1, width - 1), y * 255 / qMax(1, height - 1),
                           (x + y) * 255 / qMax(1, width + height - 2));
    }
    return picture;
}

// libtiff writes to the path of a temporary file that Qt keeps open and removes when it goes out
// of scope, after the bytes are read back. An empty result means the temporary file or the TIFF
// could not be opened.
QByteArray tiffBytes(const QImage& picture, float resolution, const QByteArray& imageResources)
{
    QTemporaryFile file;
    if (!file.open())
        return QByteArray();
    TIFF* tiff = TIFFOpen(QFile::encodeName(file.fileName()).constData(), "w");
    if (!tiff)
        return QByteArray();
    // RGB888 gives packed three-byte pixels, so each scanline starts with width * 3 bytes of R, G,
    // B, all that libtiff reads.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, rgb.width());
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, rgb.height());
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // All rows in one strip; no compression tag is set, so libtiff's default applies.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rgb.height());
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, resolution);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, resolution);
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    // The resources go into the Photoshop tag only when given.
    if (!imageResources.isEmpty())
        TIFFSetField(tiff, TIFFTAG_PHOTOSHOP, uint32_t(imageResources.size()), imageResources.constData());
    for (int y = 0; y < rgb.height(); ++y)
        TIFFWriteScanline(tiff, const_cast<uchar*>(rgb.constScanLine(y)), uint32_t(y), 0);
    TIFFClose(tiff);
    return readFile(file.fileName());
}

// Writes pages identical 4 x 3 pages, each its own directory, with every sample byte 0x40. Three
// or more samples are marked RGB, fewer as grey with zero as black.
QByteArray tiffPagesBytes(int pages, int samples, int bitsPerSample)
{
    QTemporaryFile file;
    if (!file.open())
        return QByteArray();
    TIFF* tiff = TIFFOpen(QFile::encodeName(file.fileName()).constData(), "w");
    if (!tiff)
        return QByteArray();
    const int width = 4;
    const int height = 3;
    // Bytes per row are 4 * samples * bitsPerSample / 8, so 3 samples of 16 bits give 24 bytes.
    const QByteArray row(width * samples * bitsPerSample / 8, '\x40');
    for (int page = 0; page < pages; ++page) {
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bitsPerSample);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
        for (int y = 0; y < height; ++y)
            TIFFWriteScanline(tiff, const_cast<char*>(row.constData()), uint32_t(y), 0);
        // Closes the current page's directory, so the fields set next belong to a fresh one.
        TIFFWriteDirectory(tiff);
    }
    TIFFClose(tiff);
    return readFile(file.fileName());
}

// A small uncompressed 16-bit mosaic DNG made with libtiff, its sites filled from the three given
// levels and its orientation tag stored as given.
QByteArray dngBytes(int width, int height, quint16 red, quint16 green, quint16 blue, int orientation)
{
    QTemporaryFile file;
    if (!file.open())
        return QByteArray();
    TIFF* tiff = TIFFOpen(QFile::encodeName(file.fileName()).constData(), "w");
    if (!tiff)
        return QByteArray();
    const uint8_t version[4] = {1, 4, 0, 0};
    const uint16_t patternSize[2] = {2, 2};
    const uint8_t pattern[4] = {0, 1, 1, 2}; // R G / G B
    // XYZ to camera: the identity, so the camera sees XYZ.
    const float colorMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float neutral[3] = {0.5f, 1.0f, 0.8f};
    const uint32_t white = 65535;
    TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_CFA);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(height));
    TIFFSetField(tiff, TIFFTAG_MAKE, "Testing");
    TIFFSetField(tiff, TIFFTAG_MODEL, "Mosaic 1");
    TIFFSetField(tiff, TIFFTAG_UNIQUECAMERAMODEL, "Testing Mosaic 1");
    TIFFSetField(tiff, TIFFTAG_DNGVERSION, version);
    TIFFSetField(tiff, TIFFTAG_CFAREPEATPATTERNDIM, patternSize);
    TIFFSetField(tiff, TIFFTAG_CFAPATTERN, 4, pattern);
    TIFFSetField(tiff, TIFFTAG_COLORMATRIX1, 9, colorMatrix);
    TIFFSetField(tiff, TIFFTAG_CALIBRATIONILLUMINANT1, 21); // D65
    TIFFSetField(tiff, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
    TIFFSetField(tiff, TIFFTAG_WHITELEVEL, 1, &white);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, uint16_t(orientation));
    // Even rows and even columns take red, odd rows and odd columns blue, the other sites green,
    // matching the pattern's R G / G B.
    std::vector<uint16_t> row(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool evenRow = y % 2 == 0;
            const bool evenColumn = x % 2 == 0;
            // With width 4 the columns take 1/4, 2/4, 3/4 and 4/4 of their level: in row 0 a red
            // of 40000 gives 10000 at column 0 and 30000 at column 2.
            const quint16 full = evenRow && evenColumn ? red : (!evenRow && !evenColumn ? blue : green);
            // Brighter to the right, so that only the right edge reaches white.
            row[size_t(x)] = quint16(full * (x + 1) / width);
        }
        TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0);
    }
    TIFFClose(tiff);
    return readFile(file.fileName());
}

// Takes a little-endian file (starting II*) and rewrites two entries of its first directory in a
// copy: the Compression value becomes 7 and a single strip's offset moves 4096 bytes past the end
// of the file. Any other file, or one in which both entries were not found, yields an empty array.
QByteArray dngWithDataCut(const QByteArray& dng)
{
    // libtiff writes the strip first and the tags after it: the tags are made to say the
    // strip is compressed (lossless JPEG, as cameras write it) and lies past the end.
    if (!dng.startsWith("II*"))
        return QByteArray();
    auto u16 = [&](qsizetype at) { return quint16(quint8(dng[at]) | quint8(dng[at + 1]) << 8); };
    auto u32 = [&](qsizetype at) { return quint32(u16(at) | quint32(u16(at + 2)) << 16); };
    QByteArray cut = dng;
    // The first directory's offset sits at byte 4; after its 2-byte count each entry takes 12
    // bytes: tag, type, count, then a 4-byte value or offset.
    const qsizetype directory = u32(4);
    int changed = 0;
    for (int entry = 0; entry < u16(directory); ++entry) {
        const qsizetype at = directory + 2 + 12 * entry;
        if (u16(at) == 259) { // Compression
            // Only the low byte of the inline value changes, so the value reads 7 as long as its
            // high byte was zero.
            cut[at + 8] = 7;
            ++changed;
        } else if (u16(at) == 273 && u32(at + 4) == 1) { // StripOffsets, one strip
            // With one strip the offset is the entry's own value field; a 10000-byte file gets
            // 14096, written low byte first.
            const quint32 offset = quint32(dng.size() + 4096);
            for (int b = 0; b < 4; ++b)
                cut[at + 8 + b] = char((offset >> (8 * b)) & 0xff);
            ++changed;
        }
    }
    return changed == 2 ? cut : QByteArray();
}

namespace {

// A lossless JPEG (predictor 1) of one 16-bit component, as cameras write a DNG's tiles: one
// Huffman table giving each difference category 0 to 16 a five-bit code.
QByteArray losslessJpeg(const std::vector<quint16>& samples, int width, int height)
{
    // A marker segment: 0xFF, the marker, then a big-endian length counting its own two bytes plus
    // the body.
    auto segment = [](QByteArray& out, quint8 marker, const QByteArray& body) {
        const int length = int(body.size()) + 2;
        out.append(char(0xff)).append(char(marker)).append(char(length >> 8)).append(char(length & 0xff)).append(body);
    };
    QByteArray out("\xff\xd8", 2);
    // Frame header for marker 0xC3: precision 16, height, width, then one component with sampling
    // 1 x 1 and table 0.
    QByteArray frame;
    frame.append(char(16)).append(char(height >> 8)).append(char(height & 0xff));
    frame.append(char(width >> 8)).append(char(width & 0xff));
    frame.append(char(1)).append(char(1)).append(char(0x11)).append(char(0));
    segment(out, 0xc3, frame);
    // Huffman table 0 has seventeen codes of length 5 and none of any other length, for the values
    // 0..16 in order. Canonical assignment then gives category c the 5-bit code c, which is why
    // put(category, 5) below writes the category itself.
    QByteArray table(1, '\0');
    for (int length = 1; length <= 16; ++length)
        table.append(char(length == 5 ? 17 : 0));
    for (int category = 0; category <= 16; ++category)
        table.append(char(category));
    segment(out, 0xc4, table);
    segment(out, 0xda, QByteArray("\x01\x01\x00\x01\x00\x00", 6));

    // Bits gather most significant first; each full byte is appended, and a 0xFF byte is followed
    // by a zero byte so it cannot read as a marker.
    quint32 bits = 0;
    int count = 0;
    auto put = [&](quint32 value, int length) {
        for (int i = length - 1; i >= 0; --i) {
            bits = (bits << 1) | ((value >> i) & 1);
            if (++count == 8) {
                out.append(char(bits));
                if (bits == 0xff)
                    out.append('\0');
                bits = 0;
                count = 0;
            }
        }
    };
    // The first row's first sample is predicted from 1 << 15, half the 16-bit range; each later
    // row's first sample from the first sample of the row above, held in firstOfRow; every other
    // sample from its left neighbour.
    int firstOfRow = 1 << 15;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int sample = samples[size_t(y) * size_t(width) + size_t(x)];
            const int predicted = x == 0 ? firstOfRow : samples[size_t(y) * size_t(width) + size_t(x) - 1];
            if (x == 0)
                firstOfRow = sample;
            // The difference is taken modulo 2^16 and read as signed 16-bit, so a step from 65000
            // to 100 gives 636 rather than -64900.
            const int difference = qint16(quint16(sample - predicted));
            // The category is the bit length of the difference's magnitude, capped at 16: 5 gives
            // 3. Category 16, reached only by -32768, carries no extra bits; a negative difference
            // stores difference + 2^category - 1, so -3 writes 00 and 3 writes 11.
            int category = 0;
            while (category < 16 && (std::abs(difference) >> category) != 0)
                ++category;
            put(quint32(category), 5);
            if (category > 0 && category < 16)
                put(quint32(difference > 0 ? difference : difference + (1 << category) - 1), category);
        }
    }
    // The last partial byte is filled with one bits before the end marker; if that makes 0xFF, it
    // is stuffed like any other.
    if (count > 0)
        put(0xff, 8 - count);
    out.append("\xff\xd9", 2);
    return out;
}

} // namespace

// Lays out a little-endian DNG byte by byte so that each field of layout can bend one part: tile
// count, compression, where the data is said to be and how long, whether it is written, how much
// of it, and where the file is cut. The tags carry the same texts, pattern bytes and numeric
// values as dngBytes.
QByteArray handLaidDng(const DngLayout& layout)
{
    struct Entry {
        quint16 tag;
        quint16 type;
        quint32 count;
        QByteArray value;
    };
    auto le16 = [](QByteArray& out, quint32 value) {
        out.append(char(value & 0xff)).append(char((value >> 8) & 0xff));
    };
    auto le32 = [&](QByteArray& out, quint32 value) {
        le16(out, value & 0xffff);
        le16(out, value >> 16);
    };
    // tiles of 0 or less still make one piece, stored as a strip. tileWidth drops columns that do
    // not divide evenly, so a width of 10 in 4 tiles gives tiles 2 wide, covering columns 0-7.
    const int tiles = std::max(layout.tiles, 1);
    const int tileWidth = layout.width / tiles;
    // One piece of data a strip or tile: its samples, or their lossless JPEG.
    std::vector<QByteArray> pieces;
    for (int tile = 0; tile < tiles; ++tile) {
        // Each piece holds its own columns, row by row: one value throughout when layout.value is
        // zero or more, otherwise 1000 + 50000 * x / width, where x counts across the whole
        // picture, so the ramp carries on from tile to tile.
        std::vector<quint16> samples;
        for (int y = 0; y < layout.height; ++y) {
            for (int x = tile * tileWidth; x < (tile + 1) * tileWidth; ++x)
                samples.push_back(layout.value >= 0 ? quint16(layout.value) : quint16(1000 + 50000 * x / layout.width));
        }
        QByteArray piece;
        // Compression 7 stores each piece as a lossless JPEG of its tile; any other value stores
        // the raw little-endian 16-bit samples, whatever the tag says.
        if (layout.compression == 7) {
            piece = losslessJpeg(samples, tileWidth, layout.height);
        } else {
            for (const quint16 sample : samples)
                le16(piece, sample);
        }
        pieces.push_back(piece);
    }
    std::vector<Entry> entries;
    // Entry builders by TIFF type: 4 LONG, 3 SHORT, 1 BYTE, 2 ASCII with its terminating NUL
    // counted, and rationals of type 5 or 10 stored as value * 10000 over 10000, so 0.8 becomes
    // 8000/10000.
    auto long1 = [&](quint16 tag, quint32 value) {
        Entry entry{tag, 4, 1, {}};
        le32(entry.value, value);
        entries.push_back(entry);
    };
    auto shorts = [&](quint16 tag, std::initializer_list<quint16> values) {
        Entry entry{tag, 3, quint32(values.size()), {}};
        for (const quint16 value : values)
            le16(entry.value, value);
        entries.push_back(entry);
    };
    auto bytes = [&](quint16 tag, const QByteArray& value) {
        entries.push_back({tag, 1, quint32(value.size()), value});
    };
    auto text = [&](quint16 tag, const char* value) {
        const QByteArray held(value, qsizetype(std::strlen(value)) + 1);
        entries.push_back({tag, 2, quint32(held.size()), held});
    };
    auto rationals = [&](quint16 tag, quint16 type, std::initializer_list<double> values) {
        Entry entry{tag, type, quint32(values.size()), {}};
        for (const double value : values) {
            le32(entry.value, quint32(qint32(std::lround(value * 10000))));
            le32(entry.value, 10000);
        }
        entries.push_back(entry);
    };
    long1(254, 0);
    long1(256, quint32(layout.width));
    long1(257, quint32(layout.height));
    shorts(258, {16});
    shorts(259, {quint16(layout.compression)});
    shorts(262, {32803}); // colour filter array
    text(271, "Testing");
    text(272, "Mosaic 1");
    shorts(274, {1});
    shorts(277, {1});
    shorts(284, {1});
    // tiles above zero writes the tile width and length; otherwise one strip of every row.
    if (layout.tiles > 0) {
        long1(322, quint32(tileWidth));
        long1(323, quint32(layout.height));
    } else {
        long1(278, quint32(layout.height));
    }
    // The offsets are filled in once the data's place is known.
    const quint16 offsetsTag = layout.tiles > 0 ? 324 : 273;
    // The offsets entry is pushed as zeros of the right size; where its values land is found while
    // writing, and they are patched afterwards.
    Entry offsets{offsetsTag, 4, quint32(tiles), QByteArray(4 * tiles, '\0')};
    entries.push_back(offsets);
    Entry counts{quint16(layout.tiles > 0 ? 325 : 279), 4, quint32(tiles), {}};
    // Each count is its piece's real size, unless layout.dataBytes is zero or more, which puts
    // that one number in every count.
    for (const QByteArray& piece : pieces)
        le32(counts.value, layout.dataBytes >= 0 ? quint32(layout.dataBytes) : quint32(piece.size()));
    entries.push_back(counts);
    shorts(33421, {2, 2});
    bytes(33422, QByteArray("\x00\x01\x01\x02", 4)); // R G / G B
    bytes(50706, QByteArray("\x01\x04\x00\x00", 4));
    text(50708, "Testing Mosaic 1");
    long1(50717, 65535);
    rationals(50721, 10, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    rationals(50728, 5, {0.5, 1, 0.8});
    shorts(50778, {21});
    // The padding entry's spaces go to the value area and push the data further from the header.
    if (layout.padding > 0)
        bytes(700, QByteArray(layout.padding, ' '));
    // TIFF readers expect entries in ascending tag order, so every entry, the padding included, is
    // sorted before writing.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });

    QByteArray out("II*\0", 4);
    le32(out, 8);
    // Values too long for four bytes follow the directory: 8-byte header, 2-byte count, 12 bytes
    // an entry, 4-byte next-directory offset. The 22 entries of a one-strip file without padding
    // put them at 8 + 2 + 264 + 4 = 278.
    const qsizetype valuesAt = 8 + 2 + 12 * qsizetype(entries.size()) + 4;
    QByteArray values;
    qsizetype offsetsAt = -1;
    le16(out, quint32(entries.size()));
    for (const Entry& entry : entries) {
        le16(out, entry.tag);
        le16(out, entry.type);
        le32(out, entry.count);
        // Four bytes or fewer go inline, padded with zeros; so with one piece the offset itself is
        // inline, and with several it sits in the value area.
        const bool inline_ = entry.value.size() <= 4;
        if (entry.tag == offsetsTag)
            offsetsAt = inline_ ? out.size() : valuesAt + values.size();
        if (inline_) {
            out.append(entry.value.leftJustified(4, '\0'));
        } else {
            le32(out, quint32(valuesAt + values.size()));
            values.append(entry.value);
            // Each value is padded to an even length, keeping the next on a word boundary.
            if (values.size() % 2)
                values.append('\0');
        }
    }
    // A next-directory offset of 0: the file has one directory.
    le32(out, 0);
    out.append(values);
    // Data goes right after the values unless layout.dataAt says otherwise; each offset then
    // advances by its piece's real size, or by dataBytes when that is set.
    qint64 pieceAt = layout.dataAt >= 0 ? layout.dataAt : out.size();
    for (int tile = 0; tile < tiles; ++tile) {
        QByteArray offset;
        le32(offset, quint32(pieceAt));
        out.replace(offsetsAt + 4 * tile, 4, offset);
        pieceAt += layout.dataBytes >= 0 ? layout.dataBytes : pieces[size_t(tile)].size();
    }
    // With withData false the offsets point at data that is not there; piecesWritten below zero
    // writes every piece, otherwise only that many.
    if (layout.withData) {
        for (int piece = 0; piece < tiles && (layout.piecesWritten < 0 || piece < layout.piecesWritten); ++piece)
            out.append(pieces[size_t(piece)]);
    }
    // keep below zero returns the whole file; otherwise it is cut to its first keep bytes.
    return layout.keep >= 0 ? out.left(layout.keep) : out;
}

// A file of tags alone for a 400 x 400 picture, its entries 16 bytes each: tag, type, count and
// value, all little-endian 32-bit.
QByteArray iiqTagsOnly()
{
    auto le32 = [](QByteArray& out, quint32 value) {
        for (int b = 0; b < 4; ++b)
            out.append(char((value >> (8 * b)) & 0xff));
    };
    constexpr quint32 side = 400;
    const QByteArray model = QByteArray("P 45+").leftJustified(64, '\0');
    enum : quint32 { entries = 10, directoryAt = 16 };
    // Layout: a 16-byte header, then at 16 an 8-byte entry count and zero, then ten 16-byte
    // entries, so the model text starts at 16 + 8 + 160 = 184 and the strips at 184 + 64 = 248.
    const quint32 modelAt = directoryAt + 8 + 16 * entries;
    const quint32 stripsAt = modelAt + quint32(model.size());
    // The header is this fixed 8-byte string, then the directory offset and a zero word.
    QByteArray out("IIII\0waR", 8);
    le32(out, directoryAt);
    le32(out, 0);
    le32(out, entries);
    le32(out, 0);
    auto entry = [&](quint32 tag, quint32 type, quint32 count, quint32 data) {
        le32(out, tag);
        le32(out, type);
        le32(out, count);
        le32(out, data);
    };
    entry(0x108, 4, 1, side); // raw width
    entry(0x109, 4, 1, side); // raw height
    entry(0x10a, 4, 1, 0);    // left margin
    entry(0x10b, 4, 1, 0);    // top margin
    entry(0x10c, 4, 1, side); // width
    entry(0x10d, 4, 1, side); // height
    entry(0x10e, 4, 1, 3);    // compressed
    entry(0x10f, 4, 1, stripsAt); // the data
    entry(0x21c, 4, 1, stripsAt); // the strip table
    entry(0x301, 1, quint32(model.size()), modelAt);
    out.append(model);
    // 4 * 400 = 1600 zero bytes at offset 248, where both the data entry and the strip-table entry
    // point; the file ends at 1848 bytes.
    out.append(QByteArray(4 * side, '\0'));
    return out;
}

// Fourteen cases, each a description, the bytes and a flag that is true only for the four whole
// files. Truncations are measured against tags-only twins of the same layout.
std::vector<RawFileCase> wholeAndDamagedRawFiles()
{
    const QByteArray whole = handLaidDng({});
    const QByteArray tagsOnly = handLaidDng({.withData = false});
    const DngLayout lossless{.compression = 7, .tiles = 4, .padding = 2048};
    const QByteArray losslessTiles = handLaidDng(lossless);
    DngLayout losslessTagsOnly = lossless;
    losslessTagsOnly.withData = false;
    // The tags-only twin has the same entries and value sizes, so its size is exactly where the
    // whole file's data begins.
    const qsizetype losslessTags = handLaidDng(losslessTagsOnly).size();
    // A quarter of the data: about a tile's.
    const qsizetype tileBytes = (losslessTiles.size() - losslessTags) / 4;
    return {
        {"tags alone, lossless data said to start at the header",
         handLaidDng({.compression = 7, .dataAt = 0, .dataBytes = 0, .withData = false}), false},
        {"tags alone, lossless tiles said to lie among the tags",
         handLaidDng({.compression = 7, .tiles = 2, .dataAt = 8, .dataBytes = 100, .withData = false, .padding = 2048}),
         false},
        {"tags alone, lossless tiles said to lie past the end",
         handLaidDng({.compression = 7, .tiles = 4, .withData = false, .padding = 2048}), false},
        {"tags alone, plain data said to lie past the end", tagsOnly, false},
        {"tags alone, an IIQ whose data is said to be its strip table", iiqTagsOnly(), false},
        {"plain data cut short", whole.left(tagsOnly.size() + (whole.size() - tagsOnly.size()) / 2), false},
        {"tags cut short", tagsOnly.left(tagsOnly.size() / 2), false},
        {"a header alone", whole.left(8), false},
        {"whole", whole, true},
        {"whole, every photosite alike", handLaidDng({.value = 2048}), true},
        {"whole, lossless tiles", losslessTiles, true},
        {"whole, lossless tiles, every photosite alike", handLaidDng({.value = 2048, .compression = 7, .tiles = 4}),
         true},
        {"lossless tiles cut short within the second", losslessTiles.left(losslessTags + tileBytes * 3 / 2), false},
        {"lossless tiles cut short after the second",
         handLaidDng({.compression = 7, .tiles = 4, .piecesWritten = 2, .padding = 2048}), false},
    };
}

// A GIF89a of one frame with a 256-entry global palette and LZW data made only of literal codes.
// Threshold conversion to 8-bit indices keeps at most 256 colours; unused palette slots are black.
QByteArray gifBytes(const QImage& picture)
{
    const QImage indexed = picture.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
    auto le16 = [](QByteArray& out, int value) { out.append(char(value & 0xff)).append(char(value >> 8)); };
    QByteArray out("GIF89a");
    le16(out, indexed.width());
    le16(out, indexed.height());
    out.append(char(0xf7)).append('\0').append('\0'); // 256-colour global table
    for (int i = 0; i < 256; ++i) {
        const QRgb colour = i < indexed.colorCount() ? indexed.color(i) : 0;
        out.append(char(qRed(colour))).append(char(qGreen(colour))).append(char(qBlue(colour)));
    }
    // Image descriptor: the frame at 0, 0 covering the whole picture, then a zero flags byte.
    out.append(',');
    le16(out, 0);
    le16(out, 0);
    le16(out, indexed.width());
    le16(out, indexed.height());
    out.append('\0');
    // With a minimum code size of 8, code 256 clears the table, 257 ends the data, and codes start
    // 9 bits wide.
    out.append(char(8)); // minimum code size
    // Nine-bit codes, a clear code often enough that the code size never grows: every
    // pixel is then a literal code.
    QByteArray data;
    quint32 bits = 0;
    int count = 0;
    // Codes go in least significant bit first, 9 bits each; whole bytes leave as soon as 8 bits
    // gather.
    auto code = [&](int value) {
        bits |= quint32(value) << count;
        count += 9;
        while (count >= 8) {
            data.append(char(bits & 0xff));
            bits >>= 8;
            count -= 8;
        }
    };
    int sinceClear = 0;
    code(256);
    for (int y = 0; y < indexed.height(); ++y) {
        for (int x = 0; x < indexed.width(); ++x) {
            // Each code after a clear adds a table entry from 258 up; clearing every 250 codes
            // keeps the next entry at most 258 + 250 = 508, below 512, where the code width would
            // grow to 10 bits.
            if (sinceClear == 250) {
                code(256);
                sinceClear = 0;
            }
            code(indexed.pixelIndex(x, y));
            ++sinceClear;
        }
    }
    code(257);
    if (count > 0)
        data.append(char(bits & 0xff));
    // The data goes out in sub-blocks of at most 255 bytes, each behind its length; a zero-length
    // block then ends the frame and ';' ends the file.
    for (int i = 0; i < data.size(); i += 255) {
        const QByteArray block = data.mid(i, 255);
        out.append(char(block.size())).append(block);
    }
    out.append('\0').append(';');
    return out;
}

// Exiv2 opens the file in place and reads what it holds, so that metadata already there is written
// back with the new tags. Each EXIF key is set from text, the ICC profile is replaced when given,
// and the file is rewritten. Any exception, such as an unknown format or an invalid key, gives
// false.
bool addMetadata(const QString& path, const QList<QPair<QString, QString>>& tags, const QByteArray& iccProfile)
{
    try {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        image->readMetadata();
        Exiv2::ExifData& exif = image->exifData();
        for (const auto& [key, value] : tags)
            exif[key.toStdString()] = value.toStdString();
        if (!iccProfile.isEmpty()) {
            Exiv2::DataBuf icc(reinterpret_cast<const Exiv2::byte*>(iccProfile.constData()), long(iccProfile.size()));
            image->setIccProfile(icc);
        }
        image->writeMetadata();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// A fixed 26-byte EXIF block whose only varying byte, at offset 19, takes the orientation; char
// keeps just its low byte.
QByteArray exifBlock(int orientation)
{
    QByteArray block("MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\0\0\0\0\0\0\0", 26);
    block[19] = char(orientation);
    return block;
}

// The CRC is the bitwise CRC-32 that PNG uses (reflected polynomial 0xEDB88320, start and final
// XOR of all ones) over the chunk type and data, not the length.
QByteArray pngWithExifChunk(const QByteArray& png, const QByteArray& exif)
{
    auto be32 = [](quint32 value) {
        QByteArray out(4, '\0');
        qToBigEndian(value, out.data());
        return out;
    };
    const QByteArray body = QByteArray("eXIf") + exif;
    quint32 crc = 0xffffffffu;
    for (char byte : body) {
        crc ^= quint8(byte);
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? 0xedb88320u ^ (crc >> 1) : crc >> 1;
    }
    // Signature (8) and header chunk (25) come first.
    QByteArray out = png;
    // Insertion at 33 relies on the header chunk coming first with its 13 data bytes, as PNG
    // requires; the new chunk's length field counts only the EXIF bytes.
    out.insert(33, be32(quint32(exif.size())) + body + be32(crc ^ 0xffffffffu));
    return out;
}

QByteArray srgbProfileBytes()
{
    // LittleCMS's own sRGB profile, turned into bytes by savedProfile.
    return savedProfile(cmsCreate_sRGBProfile());
}

// Average absolute difference per colour channel, from 0 for equal pictures to 255 for black
// against white; alpha is not compared. Pictures of different sizes give -1, and two empty
// pictures of equal size divide 0 by 0.
double meanDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    double total = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            total += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    }
    return total / (3.0 * a.width() * a.height());
}

} // namespace kelvara::test

namespace kelvara::test {

namespace {

// Qt's JPEG encoder at quality 95, into memory.
QByteArray jpegBytes(const QImage& picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(95);
    writer.write(picture);
    return bytes;
}

// Qt's PNG encoder with its default settings, into memory.
QByteArray pngBytes(const QImage& picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

// Middle colours, none at the edge of either gamut, so a conversion shows in every channel.
QImage softQuadrants(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    const QRgb colours[4] = {qRgb(200, 80, 60), qRgb(60, 170, 90), qRgb(220, 200, 70), qRgb(50, 80, 190)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, colours[(y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1)]);
    }
    return image;
}

// Adds a fixed set of EXIF, IPTC and XMP entries and an ICC profile to a file held in memory and
// returns the rewritten bytes, or an empty array on any Exiv2 exception. Orientation 6 goes into
// both EXIF and XMP, and the untagged input bytes serve as the EXIF thumbnail.
QByteArray withTags(const QByteArray& file, const QByteArray& profile)
{
    try {
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(file.constData()), long(file.size()));
        // Reading first keeps whatever the file already carries next to the new entries.
        image->readMetadata();
        Exiv2::ExifData& exif = image->exifData();
        exif["Exif.Image.Make"] = "Kelvara Test";
        exif["Exif.Image.Orientation"] = uint16_t(6);
        exif["Exif.Photo.DateTimeOriginal"] = "2024:05:06 07:08:09";
        Exiv2::ExifThumb(exif).setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(file.constData()), long(file.size()));
        Exiv2::IptcData& iptc = image->iptcData();
        iptc["Iptc.Application2.Keywords"] = "kelvara-keyword";
        iptc["Iptc.Application2.Caption"] = "A caption from another program";
        Exiv2::XmpData& xmp = image->xmpData();
        xmp["Xmp.dc.title"] = "lang=\"x-default\" Kelvara title";
        xmp["Xmp.xmp.Rating"] = "4";
        xmp["Xmp.tiff.Orientation"] = "6";
        Exiv2::DataBuf icc(reinterpret_cast<const Exiv2::byte*>(profile.constData()), long(profile.size()));
        image->setIccProfile(icc);
        image->writeMetadata();
        // The image's memory I/O now holds the rewritten file; it is reopened and read in full
        // from the start.
        Exiv2::BasicIo& io = image->io();
        io.open();
        QByteArray out(qsizetype(io.size()), '\0');
        io.seek(0, Exiv2::BasicIo::beg);
        io.read(reinterpret_cast<Exiv2::byte*>(out.data()), long(out.size()));
        io.close();
        return out;
    } catch (const std::exception&) {
        return QByteArray();
    }
}

// A TIFF of 8-bit inks (4 samples) or grey (1) in strips, its rows as `fill` writes them.
QByteArray tiffWritten(int width, int height, int samples, const QByteArray& profile, bool lzw,
                       const std::function<void(int y, uint8_t* row)>& fill)
{
    // Rows go out in strips of 8 with the chosen compression; four samples are marked as CMYK
    // inks, one as grey with zero as black, and the profile is embedded only when given.
    QTemporaryFile file;
    if (!file.open())
        return QByteArray();
    TIFF* tiff = TIFFOpen(QFile::encodeName(file.fileName()).constData(), "w");
    if (!tiff)
        return QByteArray();
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, samples == 4 ? PHOTOMETRIC_SEPARATED : PHOTOMETRIC_MINISBLACK);
    if (samples == 4)
        TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_CMYK);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, lzw ? COMPRESSION_LZW : COMPRESSION_NONE);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 8);
    if (!profile.isEmpty())
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, uint32_t(profile.size()), profile.constData());
    std::vector<uint8_t> row(std::size_t(width) * samples);
    for (int y = 0; y < height; ++y) {
        fill(y, row.data());
        TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0);
    }
    TIFFClose(tiff);
    return readFile(file.fileName());
}

QByteArray cmykTiffBytes(int width, int height, const QByteArray& profile)
{
    // Cyan rises left to right and magenta top to bottom, both staying below 255, since x * 255 /
    // width never reaches it, over fixed yellow 60 and black 20.
    return tiffWritten(width, height, 4, profile, false, [&](int y, uint8_t* row) {
        for (int x = 0; x < width; ++x) {
            row[std::size_t(x) * 4 + 0] = uint8_t(x * 255 / width);
            row[std::size_t(x) * 4 + 1] = uint8_t(y * 255 / height);
            row[std::size_t(x) * 4 + 2] = 60;
            row[std::size_t(x) * 4 + 3] = 20;
        }
    });
}

} // namespace

// An RGB profile built by LittleCMS from a white point, three primaries and one gamma 2.2 curve
// shared by all channels, the curve freed once the profile exists.
QByteArray adobeRgbProfileBytes()
{
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    return withFixedDate(savedProfile(profile));
}

QByteArray cmykProfileBytes()
{
    // A real press profile, which LittleCMS reads and converts with: the one the program
    // carries for inks without a profile.
    return ColorProfile::builtInPress().bytes();
}

// Six test files, each with its name, its bytes, the profile it carries and three flags. The grey
// file's profile is read from a system path, so it is empty where that file is absent.
QList<SourcePicture> sourcePictures()
{
    const QByteArray adobe = adobeRgbProfileBytes();
    // Blocks of 16 x 16, whose colours JPEG's halved colour resolution keeps.
    QImage palette(64, 48, QImage::Format_Indexed8);
    // Index 0 is fully transparent and fills the first 16 columns; the rest cycle through indices
    // 1..3 by 16 x 16 block, so x = 20, y = 5 gives 1 + (1 + 0) % 3 = 2, the green.
    palette.setColorTable({qRgba(0, 0, 0, 0), qRgb(200, 30, 30), qRgb(30, 160, 60), qRgb(40, 60, 200)});
    for (int y = 0; y < palette.height(); ++y) {
        for (int x = 0; x < palette.width(); ++x)
            palette.setPixel(x, y, x < 16 ? 0 : 1 + (x / 16 + y / 16) % 3);
    }
    // 16-bit channels: red climbs by 4000 a column from 77, green by 5000 a row from 33, and blue
    // is 30000 throughout.
    QImage deep(16, 12, QImage::Format_RGBX64);
    for (int y = 0; y < deep.height(); ++y) {
        for (int x = 0; x < deep.width(); ++x)
            deep.setPixelColor(x, y, QColor::fromRgba64(quint16(x * 4000 + 77), quint16(y * 5000 + 33), 30000, 65535));
    }
    const QByteArray cmyk = cmykProfileBytes();
    const QByteArray lStar = readFile(QStringLiteral("/usr/share/color/icc/Gray-CIE_L.icc"));
    return {
        {"adobe-tags.jpg", withTags(jpegBytes(softQuadrants(64, 48)), adobe), adobe, true, true, false},
        {"palette-transparent.png", pngBytes(palette), {}, false, false, true},
        {"deep.png", pngBytes(deep), {}, false, false, true},
        {"cmyk.tif", cmykTiffBytes(16, 12, cmyk), cmyk, false, false, true},
        {"inks-adobe.jpg", inkJpegBytes(64, 48, cmyk, true), cmyk, false, false, true},
        {"grey-l-star.jpg", greyJpegBytes(64, 48, lStar), lStar, false, false, false},
    };
}

// A reference conversion with LittleCMS alone: the picture, in Format_RGB32, is transformed in
// place row by row from the given profile to sRGB with perceptual intent, TYPE_BGRA_8 matching
// RGB32's little-endian byte order. No profile returns the picture only reformatted; a transform
// that cannot be made leaves the rows unconverted.
QImage srgbReference(const QImage& picture, const QByteArray& profile)
{
    QImage out = picture.convertToFormat(QImage::Format_RGB32);
    if (profile.isEmpty())
        return out;
    cmsHPROFILE from = cmsOpenProfileFromMem(profile.constData(), cmsUInt32Number(profile.size()));
    cmsHPROFILE to = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform = cmsCreateTransform(from, TYPE_BGRA_8, to, TYPE_BGRA_8, INTENT_PERCEPTUAL, 0);
    for (int y = 0; transform && y < out.height(); ++y)
        cmsDoTransform(transform, out.scanLine(y), out.scanLine(y), cmsUInt32Number(out.width()));
    if (transform)
        cmsDeleteTransform(transform);
    cmsCloseProfile(from);
    cmsCloseProfile(to);
    return out;
}

namespace {

// The value of a key, as text; empty when the data has no such key.
template <typename Data, typename Key>
QString valueOf(const Data& data, const char* key)
{
    // findKey returns end() when the key is absent, giving an empty string; otherwise the value as
    // Exiv2 writes it out as text.
    const auto found = data.findKey(Key(key));
    return found == data.end() ? QString() : QString::fromStdString(found->toString());
}

// none is returned whenever the text is not a whole number, empty text included.
long numberOr(const QString& text, long none)
{
    bool ok = false;
    const long value = text.toLong(&ok);
    return ok ? value : none;
}

} // namespace

// Reads back keyword, caption, title, rating and both orientations with Exiv2. An exception stops
// reading where it happened: facts already read are kept and the rest keep their defaults. An
// absent or non-numeric orientation gives -1.
TagFacts tagFactsOf(const QString& path)
{
    TagFacts facts;
    try {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        image->readMetadata();
        const Exiv2::IptcData& iptc = image->iptcData();
        facts.keyword = valueOf<Exiv2::IptcData, Exiv2::IptcKey>(iptc, "Iptc.Application2.Keywords");
        facts.caption = valueOf<Exiv2::IptcData, Exiv2::IptcKey>(iptc, "Iptc.Application2.Caption");
        const Exiv2::XmpData& xmp = image->xmpData();
        facts.title = valueOf<Exiv2::XmpData, Exiv2::XmpKey>(xmp, "Xmp.dc.title");
        facts.rating = valueOf<Exiv2::XmpData, Exiv2::XmpKey>(xmp, "Xmp.xmp.Rating");
        facts.xmpOrientation = numberOr(valueOf<Exiv2::XmpData, Exiv2::XmpKey>(xmp, "Xmp.tiff.Orientation"), -1);
        facts.exifOrientation =
            numberOr(valueOf<Exiv2::ExifData, Exiv2::ExifKey>(image->exifData(), "Exif.Image.Orientation"), -1);
    } catch (const std::exception&) {
    }
    return facts;
}

// Cyan, magenta, yellow and black for the four quadrants in quadrantOf's order: top left, top
// right, bottom left, bottom right.
const unsigned char kQuadrantInks[4][4] = {
    {20, 200, 230, 10}, {220, 30, 40, 60}, {180, 20, 200, 0}, {90, 100, 110, 150}};
// Grey levels in the same quadrant order.
const unsigned char kQuadrantGreys[4] = {30, 90, 160, 220};

namespace {

// 0 top left, 1 top right, 2 bottom left, 3 bottom right, with the halves split at width / 2 and
// height / 2, rounded down.
int quadrantOf(int x, int y, int width, int height)
{
    return (y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1);
}

// Samples as a decoder gives them, before any colour conversion: components per pixel, packed
// rows, the embedded profile if any, and inverted when a JPEG carried an Adobe marker.
struct Samples {
    int width = 0;
    int height = 0;
    int components = 0;
    bool inverted = false;
    QByteArray profile;
    std::vector<unsigned char> bytes;
};

// As in EighthError, manager must stay first for jpegFailed's cast.
struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void jpegFailed(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1);
}

// Decodes with libjpeg to raw inks or grey: four-component files come out as CMYK, every other
// file as grey, so a colour JPEG yields one component. Errors jump back to the setjmp and give
// false; warnings still go through libjpeg's default output.
bool jpegSamples(const QByteArray& file, Samples& samples)
{
    jpeg_decompress_struct info{};
    JpegFailure error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegFailed;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(file.constData()), (unsigned long)file.size());
    // APP2 segments must be saved before the header is read for jpeg_read_icc_profile to find the
    // profile; 0xFFFF keeps each one whole.
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    JOCTET* icc = nullptr;
    unsigned int iccSize = 0;
    if (jpeg_read_icc_profile(&info, &icc, &iccSize)) {
        samples.profile = QByteArray(reinterpret_cast<const char*>(icc), qsizetype(iccSize));
        // libjpeg allocates the joined profile with malloc, so it is freed with std::free once
        // copied.
        std::free(icc);
    }
    info.out_color_space = info.num_components == 4 ? JCS_CMYK : JCS_GRAYSCALE;
    jpeg_start_decompress(&info);
    samples.width = int(info.output_width);
    samples.height = int(info.output_height);
    samples.components = info.output_components;
    // libjpeg notes the Adobe marker while reading the header.
    samples.inverted = info.saw_Adobe_marker;
    samples.bytes.resize(std::size_t(samples.width) * samples.height * samples.components);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = samples.bytes.data() + std::size_t(info.output_scanline) * samples.width * samples.components;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// Reads contiguous scanlines with libtiff. The result is true only for 1 or 4 samples per pixel,
// though the samples are read either way; width and height stay 0 if their tags are missing.
bool tiffSamples(const QString& path, Samples& samples)
{
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tiff)
        return false;
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t count = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &count);
    uint32_t iccSize = 0;
    void* icc = nullptr;
    // TIFFGetField returns 1 only when the tag is present; the profile is copied because its
    // memory belongs to libtiff until TIFFClose.
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &iccSize, &icc) == 1)
        samples.profile = QByteArray(static_cast<const char*>(icc), qsizetype(iccSize));
    samples.width = int(width);
    samples.height = int(height);
    samples.components = count;
    samples.bytes.resize(std::size_t(width) * height * count);
    for (uint32_t y = 0; y < height; ++y)
        TIFFReadScanline(tiff, samples.bytes.data() + std::size_t(y) * width * count, y, 0);
    TIFFClose(tiff);
    return count == 1 || count == 4;
}

} // namespace

// With adobe set, libjpeg writes an Adobe marker and the inks go in as 255 - ink; jpegSamples then
// reports inverted and littleCmsColours reads them as TYPE_CMYK_8_REV, so both kinds decode to the
// same colours.
QByteArray inkJpegBytes(int width, int height, const QByteArray& profile, bool adobe)
{
    const auto configure = [adobe](jpeg_compress_struct& info) {
        jpeg_set_quality(&info, 95, TRUE);
        info.write_Adobe_marker = adobe;
    };
    return libjpegCompressed(width, height, 4, JCS_CMYK, configure, profile, [&](int y, unsigned char* row) {
        for (int x = 0; x < width; ++x) {
            for (int i = 0; i < 4; ++i) {
                const unsigned char ink = kQuadrantInks[quadrantOf(x, y, width, height)][i];
                row[x * 4 + i] = adobe ? 255 - ink : ink;
            }
        }
    });
}

// Alpha of the bottom-right quadrant in inkTiffBytes; the other three quadrants are opaque.
const unsigned char kQuadrantAlpha = 102;

// Writes CMYK inks, with unassociated alpha when asked, in strips of 8 rows or 32 x 32 tiles,
// planar or contiguous, 8 or 16 bits, raw or LZW. 16-bit files are opened big-endian ("wb"), 8-bit
// ones little-endian ("wl").
QByteArray inkTiffBytes(int width, int height, const QByteArray& profile, const InkTiffLayout& layout)
{
    QTemporaryFile file;
    if (!file.open())
        return QByteArray();
    TIFF* tiff = TIFFOpen(QFile::encodeName(file.fileName()).constData(), layout.deep ? "wb" : "wl");
    if (!tiff)
        return QByteArray();
    const int samples = layout.alpha ? 5 : 4;
    const int bytes = layout.deep ? 2 : 1;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8 * bytes);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_CMYK);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, layout.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, layout.lzw ? COMPRESSION_LZW : COMPRESSION_NONE);
    if (layout.alpha) {
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    const int blockWidth = layout.tiled ? 32 : width;
    const int blockHeight = layout.tiled ? 32 : 8;
    if (layout.tiled) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, blockWidth);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, blockHeight);
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, blockHeight);
    }
    if (!profile.isEmpty())
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, uint32_t(profile.size()), profile.constData());
    // 16-bit values spread each 8-bit value over the range: inks as ink * 256 + 128 (200 becomes
    // 51328) and alpha as alpha * 257, so 255 becomes 65535.
    const auto sample = [&](int x, int y, int s) -> unsigned {
        const int quadrant = quadrantOf(x, y, width, height);
        if (s == 4) {
            const unsigned alpha = quadrant == 3 ? kQuadrantAlpha : 255;
            return layout.deep ? alpha * 257 : alpha;
        }
        const unsigned ink = kQuadrantInks[quadrant][s];
        return layout.deep ? ink * 256 + 128 : ink;
    };
    // Planar files write one sample a block, plane by plane, so sample(..., plane + 0) takes that
    // plane's channel; contiguous files write a single pass with all samples interleaved.
    const int planes = layout.planar ? samples : 1;
    const int blockSamples = samples / planes;
    for (int plane = 0; plane < planes; ++plane) {
        for (int top = 0; top < height; top += blockHeight) {
            for (int left = 0; left < width; left += blockWidth) {
                // Tiles are always a full 32 x 32, zero past the picture's edge; strips shrink to
                // the rows left, so a height of 12 gives strips of 8 and 4 rows.
                const int rows = layout.tiled ? blockHeight : std::min(blockHeight, height - top);
                std::vector<uint8_t> block(std::size_t(blockWidth) * rows * blockSamples * bytes);
                for (int r = 0; r < rows && top + r < height; ++r) {
                    for (int c = 0; c < blockWidth && left + c < width; ++c) {
                        for (int i = 0; i < blockSamples; ++i) {
                            const unsigned value = sample(left + c, top + r, plane + i);
                            const std::size_t at = (std::size_t(r) * blockWidth + c) * blockSamples + i;
                            if (layout.deep)
                                reinterpret_cast<uint16_t*>(block.data())[at] = uint16_t(value);
                            else
                                block[at] = uint8_t(value);
                        }
                    }
                }
                // TIFFComputeTile and TIFFComputeStrip find the block's index from its top-left
                // corner and plane.
                if (layout.tiled)
                    TIFFWriteEncodedTile(tiff, TIFFComputeTile(tiff, uint32_t(left), uint32_t(top), 0, uint16_t(plane)),
                                         block.data(), tmsize_t(block.size()));
                else
                    TIFFWriteEncodedStrip(tiff, TIFFComputeStrip(tiff, uint32_t(top), uint16_t(plane)), block.data(),
                                          tmsize_t(block.size()));
            }
        }
    }
    TIFFClose(tiff);
    return readFile(file.fileName());
}

// The quadrant inks through ImageMagick with the given coder and sample depth.
QByteArray inkMagickBytes(int width, int height, const char* coder, const QByteArray& profile, int depth)
{
    MagickCodec::initialize();
    Magick::ResourceLimits::thread(1);
    std::vector<unsigned char> inks(std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            std::memcpy(&inks[(std::size_t(y) * width + x) * 4], kQuadrantInks[quadrantOf(x, y, width, height)], 4);
    }
    Magick::Image image(size_t(width), size_t(height), "CMYK", Magick::CharPixel, inks.data());
    image.depth(size_t(depth));
    return magickWritten(image, coder, profile);
}

// Grey quadrant levels read into ImageMagick as intensity ("I") and marked as a grayscale image,
// written at the given depth.
QByteArray greyMagickBytes(int width, int height, const char* coder, const QByteArray& profile, int depth)
{
    MagickCodec::initialize();
    Magick::ResourceLimits::thread(1);
    std::vector<unsigned char> greys(std::size_t(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            greys[std::size_t(y) * width + x] = kQuadrantGreys[quadrantOf(x, y, width, height)];
    }
    Magick::Image image(size_t(width), size_t(height), "I", Magick::CharPixel, greys.data());
    image.type(Magick::GrayscaleType);
    image.depth(size_t(depth));
    return magickWritten(image, coder, profile);
}

// Grey quadrants through libjpeg at quality 95, with the profile as APP2 segments when given.
QByteArray greyJpegBytes(int width, int height, const QByteArray& profile)
{
    const auto configure = [](jpeg_compress_struct& info) { jpeg_set_quality(&info, 95, TRUE); };
    return libjpegCompressed(width, height, 1, JCS_GRAYSCALE, configure, profile, [&](int y, unsigned char* row) {
        for (int x = 0; x < width; ++x)
            row[x] = kQuadrantGreys[quadrantOf(x, y, width, height)];
    });
}

// Inks in contiguous strips of 8 rows through tiffWritten, raw or LZW.
QByteArray inkTiffBytes(int width, int height, const QByteArray& profile, bool lzw)
{
    return tiffWritten(width, height, 4, profile, lzw, [&](int y, uint8_t* row) {
        for (int x = 0; x < width; ++x)
            std::memcpy(row + std::size_t(x) * 4, kQuadrantInks[quadrantOf(x, y, width, height)], 4);
    });
}

// One uncompressed grey sample a pixel.
QByteArray greyTiffBytes(int width, int height, const QByteArray& profile)
{
    return tiffWritten(width, height, 1, profile, false, [&](int y, uint8_t* row) {
        for (int x = 0; x < width; ++x)
            row[x] = kQuadrantGreys[quadrantOf(x, y, width, height)];
    });
}

namespace {

// Fills one point of an ink profile's table: the inks' Lab, through sRGB, by complements.
cmsInt32Number plainInkPoint(const cmsUInt16Number in[], cmsUInt16Number out[], void* toLab)
{
    // Each ink's complement is scaled by what black leaves of the paper, then converted to Lab: no
    // ink gives white, full cyan alone gives RGB (0, 65535, 65535), and full black gives black
    // whatever the other inks.
    const double paper = 1.0 - in[3] / 65535.0;
    const cmsUInt16Number rgb[3] = {cmsUInt16Number(std::lround((65535 - in[0]) * paper)),
                                    cmsUInt16Number(std::lround((65535 - in[1]) * paper)),
                                    cmsUInt16Number(std::lround((65535 - in[2]) * paper))};
    cmsDoTransform(static_cast<cmsHTRANSFORM>(toLab), rgb, out, 1);
    // TRUE lets LittleCMS go on to the next grid point.
    return TRUE;
}

} // namespace

// A version 4 input profile from CMYK to Lab whose single table is filled by plainInkPoint, with 9
// grid points for each ink, 9^4 = 6561 points in all.
QByteArray plainInkProfileBytes()
{
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toLab = cmsCreateTransform(srgb, TYPE_RGB_16, lab, TYPE_Lab_16, INTENT_PERCEPTUAL, 0);
    // The profiles can close once the transform is built; the transform itself lives until the
    // sampling is done.
    cmsCloseProfile(srgb);
    cmsCloseProfile(lab);
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 4.3);
    cmsSetDeviceClass(profile, cmsSigInputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 4, 3);
    cmsStage* table = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
    cmsStageSampleCLut16bit(table, plainInkPoint, toLab, 0);
    // The layout a version 4 table takes: curves (here none), the table, curves.
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
    cmsPipelineInsertStage(pipeline, cmsAT_END, table);
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsWriteTag(profile, cmsSigAToB0Tag, pipeline);
    cmsPipelineFree(pipeline);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsMLU* name = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(name, "en", "US", "Plain inks");
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, name);
    cmsMLUfree(name);
    // Deleted only here, after cmsStageSampleCLut16bit has used it for every grid point.
    cmsDeleteTransform(toLab);
    return withFixedDate(savedProfile(profile));
}

// A grey profile with D50 white and a gamma 1.0 curve, so grey levels map linearly.
QByteArray linearGreyProfileBytes()
{
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), linear);
    cmsFreeToneCurve(linear);
    return withFixedDate(savedProfile(profile));
}

// A reference for ink and grey files apart from the importer: libjpeg or libtiff give the raw
// samples and LittleCMS alone converts them to sRGB. Files starting FF D8 go to the JPEG reader,
// all others to the TIFF reader.
QImage littleCmsColours(const QString& path)
{
    const QByteArray file = readFile(path);
    Samples samples;
    const bool read = file.startsWith("\xFF\xD8") ? jpegSamples(file, samples) : tiffSamples(path, samples);
    if (!read || samples.width <= 0 || samples.height <= 0)
        return QImage();
    const bool inks = samples.components == 4;
    QImage out(samples.width, samples.height, QImage::Format_RGB32);
    // Grey without a profile is shown as it stands, each level copied to all three channels.
    if (samples.profile.isEmpty() && !inks) {
        for (int y = 0; y < out.height(); ++y) {
            for (int x = 0; x < out.width(); ++x) {
                const int grey = samples.bytes[std::size_t(y) * samples.width + x];
                out.setPixel(x, y, qRgb(grey, grey, grey));
            }
        }
        return out;
    }
    // Inks without a profile fall back to the built-in press profile, the same one
    // cmykProfileBytes returns.
    const QByteArray profile = samples.profile.isEmpty() ? ColorProfile::builtInPress().bytes() : samples.profile;
    cmsHPROFILE from = cmsOpenProfileFromMem(profile.constData(), cmsUInt32Number(profile.size()));
    cmsHPROFILE to = cmsCreate_sRGBProfile();
    const cmsUInt32Number type = inks ? (samples.inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8) : TYPE_GRAY_8;
    // Perceptual intent, 8 bits each way; a profile LittleCMS cannot open or convert from gives a
    // null picture.
    cmsHTRANSFORM transform = from ? cmsCreateTransform(from, type, to, TYPE_RGB_8, INTENT_PERCEPTUAL, 0) : nullptr;
    if (from)
        cmsCloseProfile(from);
    cmsCloseProfile(to);
    if (!transform)
        return QImage();
    // One row at a time through a packed RGB buffer, then into the picture pixel by pixel.
    std::vector<unsigned char> rgb(std::size_t(samples.width) * 3);
    for (int y = 0; y < out.height(); ++y) {
        cmsDoTransform(transform, samples.bytes.data() + std::size_t(y) * samples.width * samples.components, rgb.data(),
                       cmsUInt32Number(samples.width));
        for (int x = 0; x < out.width(); ++x)
            out.setPixel(x, y, qRgb(rgb[x * 3], rgb[x * 3 + 1], rgb[x * 3 + 2]));
    }
    cmsDeleteTransform(transform);
    return out;
}

// Starts count threads at once, thread i running task(i), and returns only after every one has
// joined; a count of zero or less runs nothing. An exception escaping task ends the process, as
// with any std::thread.
void spreadOnThreads(int count, const std::function<void(int)>& task)
{
    std::vector<std::thread> threads;
    for (int index = 0; index < count; ++index)
        threads.emplace_back(task, index);
    for (std::thread& thread : threads)
        thread.join();
}

} // namespace kelvara::test
