#pragma once
// One decompression by libjpeg-turbo, over a byte source: the library's
// errors, its input and its progress reports as this library wants them.
//
// The library gives up by jumping out of itself (longjmp) back to the
// run() it was called from: run() is the only way into it, and what runs
// there holds nothing that needs destroying. A stopped decode, or one past
// the most scans, gives up the same way, from the library's next read or
// progress report. Once the data ends (or a read fails) the library is given
// an end of image, as its own readers do, and decodes the rest from nothing.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "byte_source.h"
#include "decode_stop.h"

#if !defined(LIBJPEG_TURBO_VERSION_NUMBER) || LIBJPEG_TURBO_VERSION_NUMBER < 2000000
#error "libjpeg-turbo 2.0 or newer is needed (Debian: libjpeg62-turbo-dev)"
#endif

namespace plix::imaging {

class JpegSession {
public:
    JpegSession(const ByteSource& bytes, const DecodeStop& stop, int mostScans);
    ~JpegSession();
    JpegSession(const JpegSession&) = delete;
    JpegSession& operator=(const JpegSession&) = delete;

    jpeg_decompress_struct& info() { return info_; }

    // Runs `call`, which calls into the library; false when the library gave
    // up inside it (why() says why) or the decode was stopped.
    template <class Call>
    [[gnu::noinline]] bool run(Call&& call) {
        if (setjmp(errors_.jump) != 0) return false;
        call();
        return true;
    }
    // Why the last run() failed: the stop's reason, "too many scans", or the library's message.
    const char* why() const { return errors_.reason ? errors_.reason : errors_.message; }
    // False, with why() set, once the decode is stopped or past the most scans.
    bool goOn();
    // How far the library has read into the data, in bytes.
    std::int64_t bytesRead() const { return at_ - std::int64_t(input_.pub.bytes_in_buffer); }
    std::int64_t size() const { return bytes_.size(); }

private:
    struct Errors {
        jpeg_error_mgr pub;
        JpegSession* session;
        jmp_buf jump;
        char message[JMSG_LENGTH_MAX];
        const char* reason;
    };
    struct Input {
        jpeg_source_mgr pub;
        JpegSession* session;
    };
    struct Progress {
        jpeg_progress_mgr pub;
        JpegSession* session;
    };
    static void errorExit(j_common_ptr info);
    static void noMessage(j_common_ptr) {}
    static void noInput(j_decompress_ptr) {}
    static boolean fill(j_decompress_ptr info);
    static void skip(j_decompress_ptr info, long bytes);
    static void progress(j_common_ptr info);
    [[noreturn]] void giveUp(const char* reason);

    jpeg_decompress_struct info_{};
    Errors errors_{};
    Input input_{};
    Progress progress_{};
    const ByteSource& bytes_;
    const DecodeStop& stop_;
    const int mostScans_;
    std::vector<unsigned char> buffer_;
    std::int64_t at_ = 0;  // where the next read starts
};

}  // namespace plix::imaging
