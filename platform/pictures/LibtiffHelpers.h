#pragma once

#include <tiffio.h>

#include <cstdarg>

// What the program's own TIFF readers share in their calls to libtiff.
namespace kelvara::LibtiffHelpers {

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

// libtiff's own complaints about odd files go nowhere: the caller's reader says what it must.
inline void silence(const char*, const char*, va_list) {}

// A field's value, its default when the file has none, `fallback` when neither is known.
template <typename T>
T field(TIFF* tiff, ttag_t tag, T fallback)
{
    T value = fallback;
    return TIFFGetFieldDefaulted(tiff, tag, &value) == 1 ? value : fallback;
}

} // namespace kelvara::LibtiffHelpers
