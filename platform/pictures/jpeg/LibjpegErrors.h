#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace kelvara {

// libjpeg's error handling for a decode that never prints and never ends the process: an
// error jumps back to `jump` (set with setjmp before libjpeg is called), a warning is only
// counted, and the caller judges a decode that met one as damaged.
struct LibjpegErrors {
    jpeg_error_mgr manager; // first: libjpeg hands it back as the whole
    std::jmp_buf jump;

    // A decode's or an encode's.
    template <typename Info>
    void attach(Info& info)
    {
        info.err = jpeg_std_error(&manager);
        manager.error_exit = leave;
        manager.emit_message = quiet;
    }

private:
    [[noreturn]] static void leave(j_common_ptr info)
    {
        std::longjmp(reinterpret_cast<LibjpegErrors*>(info->err)->jump, 1);
    }
    static void quiet(j_common_ptr info, int level)
    {
        if (level < 0)
            ++info->err->num_warnings;
    }
};

} // namespace kelvara
