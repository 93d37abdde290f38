#pragma once
// A picture file opened for decoding: a regular file whose first bytes name
// one of the formats (formats()), decoded straight from the open file, so
// that its bytes never sit in memory beside the picture, and read from the
// same open file for as long as anything decodes from it.
#include <memory>
#include <optional>
#include <string>

#include "byte_source.h"
#include "format.h"
#include "platform/filesystem.h"
#include "platform/picture.h"

namespace plix::imaging {

struct PictureFile {
    std::string error;                  // why it cannot be decoded; empty when it can
    DecodeFailure cause = DecodeFailure::None;  // and that as a cause
    std::optional<FileStamp> stamp;     // the file as it was opened, when it was
    const FormatRow* format = nullptr;  // when it can be decoded
    std::shared_ptr<const FileBytes> bytes;
};

// Opens path (raw bytes) without waiting for a writer (a FIFO is refused, not
// waited on). A file larger than limitBytes is refused.
PictureFile openPictureFile(const std::string& path, std::size_t limitBytes);

}  // namespace plix::imaging
