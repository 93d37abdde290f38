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
#include "input_file.h"
#include "platform/services.h"
#include "qt/decode/qt_decoder.h"

using plix::fuzz::InputFile;

// Where the pixel reads below go, so that they are not optimised away.
std::uint32_t plixFuzzPixelSum = 0;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static plix::MemoryBudget budget(plix::kReadAheadBytes);
    static plix::qt::QtDecoder decoder(PLIX_FUZZ_LIMIT_MB, budget);
    static const InputFile input("plix-fuzz-");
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
