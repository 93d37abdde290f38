/*
 * Cuts trailing separators off folder paths and joins names to them purely as text: no file system
 * is asked, and separators inside a path stay as they are.
 */
#include "paths.h"

namespace plix {

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// The length of path without the trailing characters `drop` accepts, never below `keep`.
template <class Drop>
std::size_t trimmedLength(std::string_view path, std::size_t keep, Drop drop) {
    // An empty path stays empty, since the loop runs only while more than `keep` characters
    // remain.
    std::size_t n = path.size();
    while (n > keep && drop(path[n - 1])) --n;
    return n;
}

}  // namespace

std::string trimTrailingSlashes(std::string_view path) {
    return std::string(path.substr(0, trimmedLength(path, 1, [](char c) { return c == '/'; })));
}

std::string folderOfPath(std::string_view path) {
    // "C:\\" keeps three characters and becomes "C:\".
    const bool driveRoot = path.size() >= 3 && path[1] == ':' && isSeparator(path[2]);
    return std::string(path.substr(0, trimmedLength(path, driveRoot ? 3 : 1, isSeparator)));
}

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (isSeparator(folder.back())) return folder + name;
    return folder + "/" + name;
}

}  // namespace plix
