#pragma once
// A picture file opened for decoding: a regular file whose first bytes name
// one of the formats (formats()), decoded straight from the open file, read
// in big pieces through one buffered source that every read of the open
// shares (the header's, the format's rules', the part's and the whole's), and
// from which anything that decodes later (an animation's frames) reads on.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "byte_source.h"
#include "format.h"
#include "platform/filesystem.h"
#include "platform/memory_budget.h"
#include "platform/picture.h"

namespace plix::imaging {

// A file as it was opened, before anything of it is read.
struct OpenedFile {
    std::string error;                  // why it cannot be read; empty when it can
    DecodeFailure cause = DecodeFailure::None;
    std::optional<FileStamp> stamp;     // the file as it was opened, when it was
    std::shared_ptr<const ByteSource> bytes;  // its bytes as the file system gives them
};

// How a path is opened for decoding.
using FileOpener = std::function<OpenedFile(const std::string& path)>;

// Opens path (raw bytes) without waiting for a writer (a FIFO is refused, not
// waited on); anything but a regular file is refused.
OpenedFile openRegularFile(const std::string& path);

struct PictureFile {
    std::string error;                  // why it cannot be decoded; empty when it can
    DecodeFailure cause = DecodeFailure::None;  // and that as a cause
    std::optional<FileStamp> stamp;     // the file as it was opened, when it was
    const FormatRow* format = nullptr;  // when it can be decoded
    std::shared_ptr<const BufferedBytes> bytes;
};

// The most of a file kept whole in memory while it is decoded, with a decode
// limit of limitBytes: an eighth of it, and 32 MiB at most. A larger file
// streams through a window of a few blocks.
std::size_t wholeFileBytes(std::size_t limitBytes);

// Opens path by `open` (openRegularFile when null) and tells its format by
// its first bytes, read through the buffered source, whose blocks count in
// `budget`. A file larger than limitBytes is refused.
PictureFile openPictureFile(const std::string& path, std::size_t limitBytes, MemoryBudget* budget = nullptr,
                            const FileOpener& open = nullptr);

}  // namespace plix::imaging
