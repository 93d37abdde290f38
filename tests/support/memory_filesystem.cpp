/*
 * Keeps the whole tree as one sorted map from full path to node, with no links between nodes: what
 * lies in a folder is read off the path text. The adding methods fill in the folders above a path,
 * and list() walks the stretch of keys that begin with the folder's path. Reading a time is const
 * for the caller yet changes state, as it counts the read and may take the file away.
 */
#include "memory_filesystem.h"

#include <algorithm>

namespace plix::test {

MemoryFileSystem::MemoryFileSystem() { nodes_["/"] = {EntryKind::Folder, 0, false}; }

// "/a/b" gives "/a", and "/a" gives "/", as does a path with no slash.
std::string MemoryFileSystem::parentOf(const std::string& path) {
    auto pos = path.find_last_of('/');
    if (pos == std::string::npos || pos == 0) return "/";
    return path.substr(0, pos);
}

void MemoryFileSystem::addFolder(const std::string& path) {
    // The root is its own parent, so the recursion must end here.
    if (path.empty() || path == "/") return;
    addFolder(parentOf(path));
    // A node already there stays as it is, so adding a file below a folder keeps that folder's
    // time and hidden flag.
    nodes_.try_emplace(path, Node{EntryKind::Folder, 0, false});
}

void MemoryFileSystem::addFile(const std::string& path, FileTime time) {
    addFolder(parentOf(path));
    // Replaces any node at the path, which resets size and hidden flag: setSize() and setHidden()
    // belong after this call.
    nodes_[path] = {EntryKind::File, time, false, ++lastInode_, 0};
}

void MemoryFileSystem::addOther(const std::string& path) {
    addFolder(parentOf(path));
    nodes_[path] = {EntryKind::Other, 0, false};
}

// Like setSize() and setHidden(), throws std::out_of_range for a path that was not added.
void MemoryFileSystem::setTime(const std::string& path, FileTime time) { nodes_.at(path).time = time; }
void MemoryFileSystem::setSize(const std::string& path, std::int64_t size) { nodes_.at(path).size = size; }
void MemoryFileSystem::remove(const std::string& path) { nodes_.erase(path); }
void MemoryFileSystem::setHidden(const std::string& path, bool hidden) { nodes_.at(path).hidden = hidden; }
// Only list() heeds this; isFolder() still says true.
void MemoryFileSystem::setUnreadable(const std::string& folder, bool u) {
    if (u) unreadable_.insert(folder); else unreadable_.erase(folder);
}

std::optional<std::vector<DirEntry>> MemoryFileSystem::list(const std::string& folder) const {
    auto it = nodes_.find(folder);
    if (it == nodes_.end() || it->second.kind != EntryKind::Folder || unreadable_.count(folder)) return std::nullopt;
    std::vector<DirEntry> out;
    // The root already ends in a slash; "//" would match no child.
    std::string prefix = folder == "/" ? "/" : folder + "/";
    // Keys that share a prefix lie together in the map, so the walk can stop at the first one
    // without it.
    for (auto n = nodes_.lower_bound(prefix); n != nodes_.end(); ++n) {
        const std::string& p = n->first;
        if (p.compare(0, prefix.size(), prefix) != 0) break;
        // Direct children only: under "/a/", "/a/b" is listed while "/a/b/c" has a further slash
        // and is skipped. The root's own key equals its prefix and is skipped too.
        if (p.size() == prefix.size() || p.find('/', prefix.size()) != std::string::npos) continue;
        std::string name = p.substr(prefix.size());
        bool hidden = n->second.hidden || name[0] == '.';  // as on POSIX
        out.push_back({std::move(name), n->second.kind, hidden});
    }
    // Reverse name order: callers must not rely on the listing being sorted.
    std::reverse(out.begin(), out.end());
    return out;
}

std::optional<FileTime> MemoryFileSystem::modifiedTime(const std::string& path) const {
    ++timeReads_;
    // The erase succeeds once per mark, so a file added again afterwards is timed as usual.
    if (vanishing_.erase(path)) {
        const_cast<MemoryFileSystem*>(this)->nodes_.erase(path);
        return std::nullopt;
    }
    auto it = nodes_.find(path);
    if (it == nodes_.end()) return std::nullopt;
    return it->second.time;
}

std::optional<FileStamp> MemoryFileSystem::stamp(const std::string& path) const {
    auto it = nodes_.find(path);
    if (it == nodes_.end() || it->second.kind != EntryKind::File) return std::nullopt;
    // The first field is the same for every file, so the inode is what tells apart two files of
    // equal size and time.
    return FileStamp{1, it->second.inode, it->second.size, it->second.time};
}

bool MemoryFileSystem::isFolder(const std::string& path) const {
    auto it = nodes_.find(path);
    return it != nodes_.end() && it->second.kind == EntryKind::Folder;
}

}  // namespace plix::test
