#pragma once
// An in-memory file system: folders, files with the times a test sets,
// hidden files, unreadable folders, files that vanish on being timed.
#include <map>
#include <set>
#include <string>

#include "platform/filesystem.h"

namespace plix::test {

class MemoryFileSystem : public IFileSystem {
public:
    MemoryFileSystem();  // holds "/" as the only volume, working folder "/"

    void addFolder(const std::string& path);  // and every folder above it
    void addFile(const std::string& path, FileTime time = 0);
    void addOther(const std::string& path);   // a FIFO, device or dangling link
    void setTime(const std::string& path, FileTime time);
    void setSize(const std::string& path, std::int64_t size);
    void remove(const std::string& path);
    void setHidden(const std::string& path, bool hidden = true);
    void setUnreadable(const std::string& folder, bool unreadable = true);
    // The file disappears the first time its time is read after the listing.
    void vanishOnTimeRead(const std::string& path) { vanishing_.insert(path); }
    void setVolumes(std::vector<Volume> v) { volumes_ = std::move(v); }
    void setWorkingFolder(std::string p) { cwd_ = std::move(p); }
    int timeReads() const { return timeReads_; }
    void resetCounters() const { timeReads_ = 0; }

    std::optional<std::vector<DirEntry>> list(const std::string& folder) const override;
    std::optional<FileTime> modifiedTime(const std::string& path) const override;
    std::optional<FileStamp> stamp(const std::string& path) const override;
    bool isFolder(const std::string& path) const override;
    std::vector<Volume> volumes() const override { return volumes_; }
    std::string workingFolder() const override { return cwd_; }

private:
    // Every file added gets an inode of its own, so a file added again in
    // the same place is another file.
    struct Node { EntryKind kind; FileTime time; bool hidden; std::uint64_t inode = 0; std::int64_t size = 0; };
    static std::string parentOf(const std::string& path);
    std::map<std::string, Node> nodes_;
    std::set<std::string> unreadable_;
    mutable std::set<std::string> vanishing_;
    std::vector<Volume> volumes_{{"/", ""}};
    std::string cwd_ = "/";
    mutable int timeReads_ = 0;
    std::uint64_t lastInode_ = 0;
};

}  // namespace plix::test
