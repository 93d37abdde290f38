#pragma once
// File-system queries the viewer needs. Paths are byte strings in the
// platform's own encoding (UTF-8 on Linux); they are never re-encoded, so a
// name that is not valid text still opens.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plix {

enum class EntryKind { File, Folder, Other };

struct DirEntry {
    std::string name;
    EntryKind kind = EntryKind::File;  // links are followed; a dangling link is Other
    bool hidden = false;
};

struct Volume {
    std::string root;   // "/", "/home", "/media/usb"
    std::string label;  // shown beside the root in the drive list
    bool operator==(const Volume&) const = default;
};

// Nanoseconds since the epoch, at the file system's own resolution.
using FileTime = std::int64_t;

// What makes a file the same file: a picture decoded from it may be shown
// again only while all four are unchanged.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    FileTime modified = 0;
    bool operator==(const FileStamp&) const = default;
};

class IFileSystem {
public:
    virtual ~IFileSystem() = default;
    // The entries of a folder, in no particular order; nullopt when it cannot be read.
    virtual std::optional<std::vector<DirEntry>> list(const std::string& folder) const = 0;
    // Modification time; nullopt when the file is gone or cannot be queried.
    virtual std::optional<FileTime> modifiedTime(const std::string& path) const = 0;
    // The file's identity, size and modification time (links followed);
    // nullopt when it is gone or cannot be queried.
    virtual std::optional<FileStamp> stamp(const std::string& path) const = 0;
    virtual bool isFolder(const std::string& path) const = 0;
    // The volumes a person would pick from, root first.
    virtual std::vector<Volume> volumes() const = 0;
    // The process's working folder.
    virtual std::string workingFolder() const = 0;
    // Where file systems are mounted ("/" and every mount point), as the
    // kernel's own table says: it never waits on a share. Empty when not known.
    virtual std::vector<std::string> mountPoints() const { return {}; }
};

}  // namespace plix
