#include "picture_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix_filesystem.h"

namespace plix::imaging {

namespace {

std::string failure(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

struct Why {
    DecodeFailure cause = DecodeFailure::None;
    std::string text;
};

// Why the open file cannot be decoded, or nothing; `format` is set from its first bytes.
Why check(const FileBytes& bytes, const struct stat& st, std::size_t limitBytes, const FormatRow*& format) {
    using F = DecodeFailure;
    if (!S_ISREG(st.st_mode)) return {F::NotAPicture, "not a regular file"};
    if (st.st_size == 0) return {F::NotAPicture, "empty file"};
    unsigned char head[kSniffBytes];
    std::int64_t got = 0;
    while (got < std::int64_t(sizeof head) && got < st.st_size) {
        const std::int64_t n = bytes.readAt(got, head + got, std::int64_t(sizeof head) - got);
        if (n < 0) return {F::Unreadable, failure("cannot read")};
        if (n == 0) break;
        got += n;
    }
    if (got == 0) return {F::NotAPicture, "empty file"};
    format = formatOf(head, std::size_t(got));
    if (!format) return {F::NotAPicture, "unknown format"};
    if (std::uint64_t(st.st_size) > limitBytes) return {F::Refused, "too large"};
    return {};
}

}  // namespace

PictureFile openPictureFile(const std::string& path, std::size_t limitBytes) {
    PictureFile file;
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
    auto bytes = std::make_shared<const FileBytes>(fd, std::int64_t(st.st_size));
    file.stamp = stampOf(st);
    const FormatRow* format = nullptr;
    Why why = check(*bytes, st, limitBytes, format);
    file.error = std::move(why.text);
    file.cause = why.cause;
    if (!file.error.empty()) return file;
    file.format = format;
    file.bytes = std::move(bytes);
    return file;
}

}  // namespace plix::imaging
