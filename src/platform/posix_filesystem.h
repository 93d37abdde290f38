#pragma once
// The real file system, on POSIX calls (Linux for the volume list).
#include <sys/stat.h>

#include <string_view>

#include "filesystem.h"

namespace plix {

class PosixFileSystem : public IFileSystem {
public:
    std::optional<std::vector<DirEntry>> list(const std::string& folder) const override;
    std::optional<FileTime> modifiedTime(const std::string& path) const override;
    std::optional<FileStamp> stamp(const std::string& path) const override;
    bool isFolder(const std::string& path) const override;
    std::vector<Volume> volumes() const override;
    std::string workingFolder() const override;
    std::vector<std::string> mountPoints() const override;
};

// The volumes a person would pick, from the text of /proc/self/mountinfo:
// the root first, then the mount holding `home` and a /home mount when they
// are separate from the root, then the media mounted under /media,
// /run/media and /mnt, in mount order. Pseudo and image file systems are
// left out; a mount point covered by a later mount counts once, as the later.
// The stamp of a file from what stat() or fstat() said of it.
FileStamp stampOf(const struct stat& st);

std::vector<Volume> volumesFromMountInfo(std::string_view mountinfo, std::string_view home);
// Every mount point in the text of /proc/self/mountinfo, each once.
std::vector<std::string> mountPointsFromMountInfo(std::string_view mountinfo);

}  // namespace plix
