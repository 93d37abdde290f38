// The AVIF and JPEG XL libraries (with the AV1 decoders and encoders, Highway,
// Brotli, lcms and Abseil they bring) are loaded the first time a picture of
// theirs is decoded, on the worker that decodes it, not when the program
// starts: loading them and running their initialisers took several
// milliseconds before the window could show anything. Each function the
// readers call is defined here and forwards to the library's own, found once.
// Every use starts with a create (avifDecoderCreate, JxlDecoderCreate,
// JxlThreadParallelRunnerCreate), which gives null when the library cannot be
// loaded, so the reader reports the picture as unreadable; the other functions
// give a failure then too.
#include <dlfcn.h>

#include <avif/avif.h>
#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>

#include <mutex>

namespace {

// The values index kNames and the arrays in library(); kLibraries is their length and stays last.
enum Library { kAvif, kJxl, kJxlThreads, kLibraries };

// In the order of Library. The names come from the build's definitions.
constexpr const char* kNames[kLibraries] = {PLIX_AVIF_SONAME, PLIX_JXL_SONAME, PLIX_JXL_THREADS_SONAME};

// Loads each library at most once: workers arriving together wait for the one load, and a failure
// stays as a null handle that is not tried again. RTLD_NOW makes a missing symbol fail here and
// not in the middle of a decode; RTLD_LOCAL keeps the library's symbols from resolving those of
// libraries loaded later. Nothing closes the handles, so the function pointers found through them
// stay valid.
void* library(Library which) {
    static std::once_flag once[kLibraries];
    static void* handles[kLibraries] = {};
    std::call_once(once[which], [which] { handles[which] = ::dlopen(kNames[which], RTLD_NOW | RTLD_LOCAL); });
    return handles[which];
}

// F is the function's pointer type. Searching by handle looks in that library and its
// dependencies, not in the program itself; a global search could find the forwarder of the same
// name, which would then call itself without end.
template <class F>
F find(Library which, const char* name) {
    void* handle = library(which);
    return handle ? reinterpret_cast<F>(::dlsym(handle, name)) : nullptr;
}

}  // namespace

// The library's own function, found on the first call; fallback when it is missing.
#define PLIX_FORWARD(lib, name, fallback, ...)                                  \
    static const auto real = find<decltype(&::name)>(lib, #name);               \
    if (!real) return fallback;                                                 \
    return real(__VA_ARGS__)

extern "C" {

// ---------------------------------------------------------------- AVIF

avifDecoder* avifDecoderCreate(void) { PLIX_FORWARD(kAvif, avifDecoderCreate, nullptr); }
// For a function without a result the fallback is left empty, so the macro's failure branch
// becomes a plain return, and returning a void call is valid C++.
void avifDecoderDestroy(avifDecoder* decoder) { PLIX_FORWARD(kAvif, avifDecoderDestroy, , decoder); }
void avifDecoderSetIO(avifDecoder* decoder, avifIO* io) { PLIX_FORWARD(kAvif, avifDecoderSetIO, , decoder, io); }
// `real` is a static of each forwarder, set on its first call in a way that is safe between
// threads. Later calls only test the pointer, and a function that was not found stays on its
// fallback.
avifResult avifDecoderParse(avifDecoder* decoder) {
    PLIX_FORWARD(kAvif, avifDecoderParse, AVIF_RESULT_UNKNOWN_ERROR, decoder);
}
avifResult avifDecoderNextImage(avifDecoder* decoder) {
    PLIX_FORWARD(kAvif, avifDecoderNextImage, AVIF_RESULT_UNKNOWN_ERROR, decoder);
}
avifResult avifDecoderNthImage(avifDecoder* decoder, uint32_t frameIndex) {
    PLIX_FORWARD(kAvif, avifDecoderNthImage, AVIF_RESULT_UNKNOWN_ERROR, decoder, frameIndex);
}
// On the fallback outTiming is not written, so it may be read only after a success.
avifResult avifDecoderNthImageTiming(const avifDecoder* decoder, uint32_t frameIndex, avifImageTiming* outTiming) {
    PLIX_FORWARD(kAvif, avifDecoderNthImageTiming, AVIF_RESULT_UNKNOWN_ERROR, decoder, frameIndex, outTiming);
}
avifResult avifImageYUVToRGB(const avifImage* image, avifRGBImage* rgb) {
    PLIX_FORWARD(kAvif, avifImageYUVToRGB, AVIF_RESULT_UNKNOWN_ERROR, image, rgb);
}
// Without the library this leaves rgb as it was, and no result says so; only an earlier failed
// create tells the caller.
void avifRGBImageSetDefaults(avifRGBImage* rgb, const avifImage* image) {
    PLIX_FORWARD(kAvif, avifRGBImageSetDefaults, , rgb, image);
}
// The fallback is a string literal, so the text can be put in a message and needs no freeing, as
// with the library's own.
const char* avifResultToString(avifResult result) {
    PLIX_FORWARD(kAvif, avifResultToString, "the AVIF library cannot be loaded", result);
}

// ---------------------------------------------------------------- JPEG XL

JxlDecoder* JxlDecoderCreate(const JxlMemoryManager* memory_manager) {
    PLIX_FORWARD(kJxl, JxlDecoderCreate, nullptr, memory_manager);
}
// The decoder has to go back to the library that made it, which holds because create and destroy
// both look in kJxl.
void JxlDecoderDestroy(JxlDecoder* dec) { PLIX_FORWARD(kJxl, JxlDecoderDestroy, , dec); }
JxlDecoderStatus JxlDecoderSubscribeEvents(JxlDecoder* dec, int events_wanted) {
    PLIX_FORWARD(kJxl, JxlDecoderSubscribeEvents, JXL_DEC_ERROR, dec, events_wanted);
}
JxlDecoderStatus JxlDecoderSetKeepOrientation(JxlDecoder* dec, JXL_BOOL skip_reorientation) {
    PLIX_FORWARD(kJxl, JxlDecoderSetKeepOrientation, JXL_DEC_ERROR, dec, skip_reorientation);
}
JxlDecoderStatus JxlDecoderSetUnpremultiplyAlpha(JxlDecoder* dec, JXL_BOOL unpremul_alpha) {
    PLIX_FORWARD(kJxl, JxlDecoderSetUnpremultiplyAlpha, JXL_DEC_ERROR, dec, unpremul_alpha);
}
// The runner and its opaque pointer travel together: the library hands the second back to the
// first on each call.
JxlDecoderStatus JxlDecoderSetParallelRunner(JxlDecoder* dec, JxlParallelRunner parallel_runner,
                                             void* parallel_runner_opaque) {
    PLIX_FORWARD(kJxl, JxlDecoderSetParallelRunner, JXL_DEC_ERROR, dec, parallel_runner, parallel_runner_opaque);
}
JxlDecoderStatus JxlDecoderSetInput(JxlDecoder* dec, const uint8_t* data, size_t size) {
    PLIX_FORWARD(kJxl, JxlDecoderSetInput, JXL_DEC_ERROR, dec, data, size);
}
// The library's result is the number of input bytes not yet processed, so the fallback of 0 reads
// as nothing left over.
size_t JxlDecoderReleaseInput(JxlDecoder* dec) { PLIX_FORWARD(kJxl, JxlDecoderReleaseInput, 0, dec); }
void JxlDecoderCloseInput(JxlDecoder* dec) { PLIX_FORWARD(kJxl, JxlDecoderCloseInput, , dec); }
// The fallback is an error and not a request for more input, so a loop that feeds the decoder can
// end on it.
JxlDecoderStatus JxlDecoderProcessInput(JxlDecoder* dec) {
    PLIX_FORWARD(kJxl, JxlDecoderProcessInput, JXL_DEC_ERROR, dec);
}
JxlDecoderStatus JxlDecoderGetBasicInfo(const JxlDecoder* dec, JxlBasicInfo* info) {
    PLIX_FORWARD(kJxl, JxlDecoderGetBasicInfo, JXL_DEC_ERROR, dec, info);
}
JxlDecoderStatus JxlDecoderGetFrameHeader(const JxlDecoder* dec, JxlFrameHeader* header) {
    PLIX_FORWARD(kJxl, JxlDecoderGetFrameHeader, JXL_DEC_ERROR, dec, header);
}
void JxlDecoderSkipFrames(JxlDecoder* dec, size_t amount) { PLIX_FORWARD(kJxl, JxlDecoderSkipFrames, , dec, amount); }
JxlDecoderStatus JxlDecoderGetColorAsEncodedProfile(const JxlDecoder* dec, const JxlPixelFormat* unused_format,
                                                    JxlColorProfileTarget target, JxlColorEncoding* color_encoding) {
    PLIX_FORWARD(kJxl, JxlDecoderGetColorAsEncodedProfile, JXL_DEC_ERROR, dec, unused_format, target, color_encoding);
}
// Gives the size of the buffer that JxlDecoderGetColorAsICCProfile is to fill; on the fallback
// *size is not written.
JxlDecoderStatus JxlDecoderGetICCProfileSize(const JxlDecoder* dec, const JxlPixelFormat* unused_format,
                                             JxlColorProfileTarget target, size_t* size) {
    PLIX_FORWARD(kJxl, JxlDecoderGetICCProfileSize, JXL_DEC_ERROR, dec, unused_format, target, size);
}
JxlDecoderStatus JxlDecoderGetColorAsICCProfile(const JxlDecoder* dec, const JxlPixelFormat* unused_format,
                                                JxlColorProfileTarget target, uint8_t* icc_profile, size_t size) {
    PLIX_FORWARD(kJxl, JxlDecoderGetColorAsICCProfile, JXL_DEC_ERROR, dec, unused_format, target, icc_profile, size);
}
JxlDecoderStatus JxlDecoderSetPreferredColorProfile(JxlDecoder* dec, const JxlColorEncoding* color_encoding) {
    PLIX_FORWARD(kJxl, JxlDecoderSetPreferredColorProfile, JXL_DEC_ERROR, dec, color_encoding);
}
JxlDecoderStatus JxlDecoderSetImageOutCallback(JxlDecoder* dec, const JxlPixelFormat* format,
                                               JxlImageOutCallback callback, void* opaque) {
    PLIX_FORWARD(kJxl, JxlDecoderSetImageOutCallback, JXL_DEC_ERROR, dec, format, callback, opaque);
}

// ---------------------------------------------------------------- JPEG XL's threads

void* JxlThreadParallelRunnerCreate(const JxlMemoryManager* memory_manager, size_t num_worker_threads) {
    // The runner lives in a library of its own, which may fail to load when the decoder's has
    // loaded, so a null here is separate from a null decoder.
    PLIX_FORWARD(kJxlThreads, JxlThreadParallelRunnerCreate, nullptr, memory_manager, num_worker_threads);
}
void JxlThreadParallelRunnerDestroy(void* runner_opaque) {
    PLIX_FORWARD(kJxlThreads, JxlThreadParallelRunnerDestroy, , runner_opaque);
}
// Given as the runner to JxlDecoderSetParallelRunner, it is this forwarder that the decoder calls,
// and it passes the work on to the threads' library. The fallback is a failure code, so the
// decoder does not take work that never ran for done.
JxlParallelRetCode JxlThreadParallelRunner(void* runner_opaque, void* jpegxl_opaque, JxlParallelRunInit init,
                                           JxlParallelRunFunction func, uint32_t start_range, uint32_t end_range) {
    PLIX_FORWARD(kJxlThreads, JxlThreadParallelRunner, JXL_PARALLEL_RET_RUNNER_ERROR, runner_opaque, jpegxl_opaque,
                 init, func, start_range, end_range);
}

}  // extern "C"
