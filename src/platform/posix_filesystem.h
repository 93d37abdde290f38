#pragma once
// The real file system, on POSIX calls.
#include "filesystem.h"

namespace plix {

class PosixFileSystem : public IFileSystem {
public:
    std::optional<std::vector<DirEntry>> list(const std::string& folder) const override;
    std::optional<FileTime> modifiedTime(const std::string& path) const override;
    bool isFolder(const std::string& path) const override;
    std::vector<Volume> volumes() const override;
    std::string workingFolder() const override;
    std::string programFolder() const override;
};

}  // namespace plix
