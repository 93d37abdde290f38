#pragma once
// The fuzzers' input as a file, so that it is opened the way the viewer opens
// a picture: one file per process (several may run side by side), removed at
// the end.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace plix::fuzz {

class InputFile {
public:
    // In $TMPDIR (or /tmp), named by `prefix` and the process.
    explicit InputFile(const std::string& prefix) {
        const char* dir = std::getenv("TMPDIR");
        path_ = std::string(dir && *dir ? dir : "/tmp") + "/" + prefix + std::to_string(::getpid());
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

}  // namespace plix::fuzz
