/*
 * Opens a path, refuses what cannot be decoded and tells the format from the first bytes. An
 * opener yields a raw byte source and a stamp; that source is then wrapped in a buffered one,
 * which serves the sniffing read and goes out with the result. Refusals come back as a cause and a
 * message, not as exceptions.
 */
#include "picture_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/posix_filesystem.h"

namespace plix::imaging {

namespace {

std::string failure(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

OpenedFile openRegularFile(const std::string& path) {
    OpenedFile file;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        file.error = failure("cannot open");
        file.cause = DecodeFailure::CannotOpen;
        return file;
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        file.error = failure("cannot stat");
        file.cause = DecodeFailure::CannotOpen;
        ::close(fd);
        return file;
    }
    // The descriptor is handed over here, so the return below has no close of its own.
    auto bytes = std::make_shared<const FileBytes>(fd, std::int64_t(st.st_size));
    file.stamp = stampOf(st);
    if (!S_ISREG(st.st_mode)) {
        file.error = "not a regular file";
        file.cause = DecodeFailure::NotAPicture;
        return file;
    }
    file.bytes = std::move(bytes);
    return file;
}

// A limit of 80 MiB gives 10 MiB; from 256 MiB up it stays at 32 MiB.
std::size_t wholeFileBytes(std::size_t limitBytes) { return std::min<std::size_t>(limitBytes / 8, 32u << 20); }

PictureFile openPictureFile(const std::string& path, std::size_t limitBytes, MemoryBudget* budget, const FileOpener& open) {
    using F = DecodeFailure;
    OpenedFile opened = open ? open(path) : openRegularFile(path);
    PictureFile file;
    file.stamp = opened.stamp;
    // Moves `file` out, stamp included, so each call must be returned at once.
    const auto refuse = [&file](F cause, std::string why) {
        file.cause = cause;
        file.error = std::move(why);
        return std::move(file);
    };
    if (!opened.error.empty()) return refuse(opened.cause, std::move(opened.error));
    if (!opened.bytes) return refuse(F::CannotOpen, "cannot open");
    if (opened.bytes->size() <= 0) return refuse(F::NotAPicture, "empty file");
    auto bytes = std::make_shared<const BufferedBytes>(std::move(opened.bytes), wholeFileBytes(limitBytes), budget);
    unsigned char head[kSniffBytes];
    // A read that fails without setting errno would otherwise report an older error.
    errno = 0;
    const std::int64_t got = bytes->readAt(0, head, std::min<std::int64_t>(sizeof head, bytes->size()));
    if (got < 0) return refuse(F::Unreadable, failure("cannot read"));
    // The size was positive, yet nothing came, as when the file has been truncated since.
    if (got == 0) return refuse(F::NotAPicture, "empty file");
    file.format = formatOf(head, std::size_t(got));
    if (!file.format) return refuse(F::NotAPicture, "unknown format");
    // Checked after the format, so a huge file of unknown format counts as NotAPicture, not
    // Refused.
    if (std::uint64_t(bytes->size()) > limitBytes) {
        file.format = nullptr;
        return refuse(F::Refused, "too large");
    }
    file.bytes = std::move(bytes);
    return file;
}

}  // namespace plix::imaging
