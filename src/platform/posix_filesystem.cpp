#include "posix_filesystem.h"

namespace plix {
// Stand-in; the real implementation follows.
std::optional<std::vector<DirEntry>> PosixFileSystem::list(const std::string&) const { return std::nullopt; }
std::optional<FileTime> PosixFileSystem::modifiedTime(const std::string&) const { return std::nullopt; }
bool PosixFileSystem::isFolder(const std::string&) const { return false; }
std::vector<Volume> PosixFileSystem::volumes() const { return {{"/", ""}}; }
std::string PosixFileSystem::workingFolder() const { return "/"; }
std::string PosixFileSystem::programFolder() const { return "/"; }
}  // namespace plix
