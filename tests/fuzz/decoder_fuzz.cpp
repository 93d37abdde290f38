// libFuzzer target: every input is written to a file and opened the way the
// viewer opens a picture, through QtDecoder::decodeFile; a GIF's frames are
// then decoded one after the other as the animation decodes them.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/corpus.h"
#include "platform/qt/decode/qt_decoder.h"

namespace {

// One file per process (several may run side by side), removed at the end.
class InputFile {
public:
    InputFile() {
        const char* dir = std::getenv("TMPDIR");
        path_ = std::string(dir && *dir ? dir : "/tmp") + "/plix-fuzz-" + std::to_string(::getpid());
    }
    ~InputFile() { ::unlink(path_.c_str()); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool write(const std::uint8_t* data, std::size_t size) const {
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        if (!f) return false;
        const bool ok = std::fwrite(data, 1, size, f) == size;
        return std::fclose(f) == 0 && ok;
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace

// Where the pixel reads below go, so that they are not optimised away.
std::uint32_t plixFuzzPixelSum = 0;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static plix::qt::QtDecoder decoder(PLIX_FUZZ_LIMIT_MB);
    static const InputFile input;
    if (!input.write(data, size)) std::abort();
    const plix::DecodeResult result = decoder.decodeFile(input.path());
    if (!result.picture) return 0;
    const plix::Picture& p = *result.picture;
    if (!plix::corpus::framesKeepTheirScreen(data, size, p.width(), p.height(), decoder.limitBytes())) std::abort();
    // Every row's ends must be there: a picture smaller than it says shows here.
    if (p.width() <= 0 || p.height() <= 0) std::abort();
    for (int y = 0; y < p.height(); ++y) plixFuzzPixelSum += p.pixel(0, y) ^ p.pixel(p.width() - 1, y);
    return 0;
}
