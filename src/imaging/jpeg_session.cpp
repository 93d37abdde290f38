/*
 * Feeds libjpeg-turbo from a byte source through callbacks that find their session again from the
 * library's own pointers. The constructor wires up the error, input and progress managers, which
 * live inside the session, so the library's struct points into the object itself. Input arrives in
 * blocks through one buffer, with at_ marking the source offset just past it. The stop is polled
 * at each refill and progress report, the scan limit at progress reports.
 */
#include "jpeg_session.h"

namespace plix::imaging {

namespace {
constexpr std::size_t kReadBytes = 256 * 1024;
const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};
}  // namespace

JpegSession::JpegSession(const ByteSource& bytes, const DecodeStop& stop, int mostScans)
    : bytes_(bytes), stop_(stop), mostScans_(mostScans), buffer_(kReadBytes) {
    // The error manager goes in first because creating the decompressor may report through it;
    // creation also clears the struct's other fields, so src and progress are set afterwards.
    info_.err = jpeg_std_error(&errors_.pub);
    errors_.pub.error_exit = &JpegSession::errorExit;
    errors_.pub.output_message = &JpegSession::noMessage;
    errors_.session = this;
    jpeg_create_decompress(&info_);  // cannot fail: it only allocates, and the library's allocator never does
    input_.pub.init_source = &JpegSession::noInput;
    input_.pub.fill_input_buffer = &JpegSession::fill;
    input_.pub.skip_input_data = &JpegSession::skip;
    input_.pub.resync_to_restart = jpeg_resync_to_restart;
    input_.pub.term_source = &JpegSession::noInput;
    input_.session = this;
    info_.src = &input_.pub;
    progress_.pub.progress_monitor = &JpegSession::progress;
    progress_.session = this;
    info_.progress = &progress_.pub;
}

JpegSession::~JpegSession() { jpeg_destroy_decompress(&info_); }

bool JpegSession::goOn() {
    // Nothing resets a reason, so once one is set every later call returns false too. With
    // mostScans_ at 100, scan 101 is the first refused.
    if (stop_.stops()) errors_.reason = stop_.reason();
    else if (info_.input_scan_number > mostScans_) errors_.reason = "too many scans";
    return errors_.reason == nullptr;
}

// Needs a run() under way, whose setjmp it returns to.
void JpegSession::giveUp(const char* reason) {
    errors_.reason = reason;
    std::longjmp(errors_.jump, 1);
}

void JpegSession::errorExit(j_common_ptr info) {
    // Works because pub is the first member of Errors; Input and Progress depend on the same
    // layout.
    auto* errors = reinterpret_cast<Errors*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

boolean JpegSession::fill(j_decompress_ptr info) {
    JpegSession& s = *reinterpret_cast<Input*>(info->src)->session;
    if (s.stop_.stops()) s.giveUp(s.stop_.reason());
    const std::int64_t got = s.bytes_.readAt(s.at_, s.buffer_.data(), std::int64_t(s.buffer_.size()));
    if (got <= 0) {
        // The end of the data, or of what can be read of it: what came is all there is.
        info->src->next_input_byte = kEndOfImage;
        info->src->bytes_in_buffer = sizeof kEndOfImage;
        return TRUE;
    }
    s.at_ += got;
    info->src->next_input_byte = s.buffer_.data();
    info->src->bytes_in_buffer = std::size_t(got);
    return TRUE;
}

void JpegSession::skip(j_decompress_ptr info, long bytes) {
    if (bytes <= 0) return;
    jpeg_source_mgr& src = *info->src;
    if (std::size_t(bytes) <= src.bytes_in_buffer) {
        src.next_input_byte += bytes;
        src.bytes_in_buffer -= std::size_t(bytes);
        return;
    }
    // at_ already lies past the buffered bytes, so only the remainder is added: skipping 1000 with
    // 300 buffered moves it by 700. Emptying the buffer makes the library call fill() for its next
    // byte.
    JpegSession& s = *reinterpret_cast<Input*>(info->src)->session;
    // Past the fake end of image too, which is then given again.
    if (src.next_input_byte != kEndOfImage) s.at_ += bytes - std::int64_t(src.bytes_in_buffer);
    src.bytes_in_buffer = 0;
}

void JpegSession::progress(j_common_ptr info) {
    JpegSession& s = *reinterpret_cast<Progress*>(info->progress)->session;
    if (!s.goOn()) std::longjmp(s.errors_.jump, 1);
}

}  // namespace plix::imaging
