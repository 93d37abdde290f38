/*
 * Answers questions about folders, files and mounts from system calls and keeps no state between
 * calls; a call that fails shows up as nullopt, false or a fallback value. The mount queries read
 * the whole of /proc/self/mountinfo into a string and hand it to free functions that depend on
 * that text alone. There parseLine turns each line into a Mount or drops it, and the volume list
 * is then picked from the mounts that remain. Paths are compared as text, so volumes() resolves
 * links in the home folder before passing it on.
 */
#include "posix_filesystem.h"

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <unordered_map>

#include "paths.h"

namespace plix {

namespace {

EntryKind kindOf(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return EntryKind::File;
    if (S_ISDIR(st.st_mode)) return EntryKind::Folder;
    return EntryKind::Other;
}

// Follows links; a link that leads nowhere (or cannot be followed) is Other.
EntryKind kindAt(int dirFd, const char* name) {
    struct stat st {};
    if (::fstatat(dirFd, name, &st, 0) != 0) return EntryKind::Other;
    return kindOf(st);
}

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

std::optional<std::vector<DirEntry>> PosixFileSystem::list(const std::string& folder) const {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // From here the DIR owns fd and closedir closes it, so only the failure branch closes fd by
    // hand. The descriptor stays usable for kindAt while dir lives.
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
    if (!dir) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<DirEntry> entries;
    for (;;) {
        // readdir returns null both at the end and on an error, and leaves errno alone at the end,
        // so only a cleared errno tells them apart. On an error the entries gathered so far are
        // dropped, so a partial list never looks complete.
        errno = 0;
        const dirent* e = ::readdir(dir.get());
        if (!e) {
            if (errno != 0) return std::nullopt;
            break;
        }
        const char* name = e->d_name;
        // Skips only "." and ".."; names such as ".config" or "..." are kept and marked by the
        // leading dot.
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        EntryKind kind = EntryKind::Other;
        // d_type saves a stat per entry where the file system fills it in;
        // links and file systems that leave it unknown are asked directly.
        switch (e->d_type) {
        case DT_REG: kind = EntryKind::File; break;
        case DT_DIR: kind = EntryKind::Folder; break;
        case DT_LNK:
        case DT_UNKNOWN: kind = kindAt(fd, name); break;
        default: kind = EntryKind::Other; break;
        }
        entries.push_back({name, kind, name[0] == '.'});
    }
    return entries;
}

namespace {
FileTime modifiedNanoseconds(const struct stat& st) {
    constexpr FileTime perSecond = 1'000'000'000;
    FileTime ns = 0;
    // Out-of-range times are clamped by the sign of the seconds instead of wrapping:
    // 10'000'000'000 s would be 10^19 ns, above the 64-bit limit of about 9.22 * 10^18, and gives
    // INT64_MAX. Times before 1970 work too: -1 s plus 500'000'000 ns gives -500'000'000.
    if (__builtin_mul_overflow(static_cast<FileTime>(st.st_mtim.tv_sec), perSecond, &ns) ||
        __builtin_add_overflow(ns, static_cast<FileTime>(st.st_mtim.tv_nsec), &ns))
        return st.st_mtim.tv_sec < 0 ? INT64_MIN : INT64_MAX;
    return ns;
}

}  // namespace

FileStamp stampOf(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::int64_t>(st.st_size), modifiedNanoseconds(st)};
}

// Asks for the modification time alone: a network file system may then
// answer from what it already knows of the file, or fetch less.
std::optional<FileTime> PosixFileSystem::modifiedTime(const std::string& path) const {
    struct statx st {};
    // statx can succeed without supplying a field that was asked for, so the returned mask is
    // checked as well.
    if (::statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_MTIME, &st) != 0 || !(st.stx_mask & STATX_MTIME))
        return std::nullopt;
    // Passing through a struct stat reuses the same conversion as stampOf, so both give the same
    // number for the same time.
    struct stat plain {};
    plain.st_mtim.tv_sec = st.stx_mtime.tv_sec;
    plain.st_mtim.tv_nsec = st.stx_mtime.tv_nsec;
    return modifiedNanoseconds(plain);
}

std::optional<FileStamp> PosixFileSystem::stamp(const std::string& path) const {
    struct stat st {};
    // stat follows links, so a link to a regular file gets the stamp of its target; folders and
    // devices get none.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return stampOf(st);
}

bool PosixFileSystem::isFolder(const std::string& path) const {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string PosixFileSystem::workingFolder() const {
    std::string buf(256, '\0');
    for (;;) {
        // ERANGE means the buffer is too short for the path, so it doubles from 256 to 512 and so
        // on until the path and its terminator fit.
        if (::getcwd(buf.data(), buf.size())) {
            buf.resize(std::char_traits<char>::length(buf.c_str()));
            return buf;
        }
        if (errno != ERANGE) return "/";  // the working folder was removed
        buf.resize(buf.size() * 2);
    }
}

// ---------------------------------------------------------------- Volumes

namespace {

struct Mount {
    std::string point;
    std::string type;
    std::string source;
};

// The mount table writes space, tab, newline and backslash as \ooo.
std::string unescapeOctal(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    auto octal = [](char c) { return c >= '0' && c <= '7'; };
    for (std::size_t i = 0; i < s.size(); ++i) {
        // All three digits must be present, otherwise the backslash is copied as it stands. "\040"
        // gives 0 * 64 + 4 * 8 + 0 = 32, a space.
        if (s[i] == '\\' && i + 3 < s.size() && octal(s[i + 1]) && octal(s[i + 2]) && octal(s[i + 3])) {
            int v = (s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0');
            out.push_back(static_cast<char>(v & 0xFF));
            i += 3;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// The fields are views into line, so the text behind it must outlive them. Runs of spaces yield no
// empty fields.
std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && line[pos] == ' ') ++pos;
        if (pos >= line.size()) break;
        std::size_t end = line.find(' ', pos);
        if (end == std::string_view::npos) end = line.size();
        fields.push_back(line.substr(pos, end - pos));
        pos = end;
    }
    return fields;
}

// "id parent major:minor root mount-point options [optional...] - type source super-options"
std::optional<Mount> parseLine(std::string_view line) {
    auto f = splitFields(line);
    // Six fixed fields, the dash and three fields after it make ten. The optional fields vary in
    // number, so the dash is searched for from index 6, and the type and source are found relative
    // to it. In "36 35 98:0 / /mnt/a rw - ext4 /dev/sda1 rw" the dash is f[6], the type f[7] and
    // the source f[8].
    if (f.size() < 10) return std::nullopt;
    std::size_t dash = 6;
    while (dash < f.size() && f[dash] != "-") ++dash;
    if (dash + 2 >= f.size()) return std::nullopt;
    // Unescaping comes after splitting, so a space inside a mount point cannot break it into two
    // fields.
    Mount m{unescapeOctal(f[4]), unescapeOctal(f[dash + 1]), unescapeOctal(f[dash + 2])};
    if (m.point.empty() || m.point.front() != '/') return std::nullopt;
    if (m.point.ends_with(" (deleted)")) return std::nullopt;
    return m;
}

// Kernel and desktop pseudo file systems, and images that no one browses
// into (snap packages, live media layers).
bool isPseudo(std::string_view type) {
    static constexpr std::string_view pseudo[] = {
        "proc",        "sysfs",      "tmpfs",       "devtmpfs",    "devpts",        "cgroup",
        "cgroup2",     "securityfs", "pstore",      "bpf",         "debugfs",       "tracefs",
        "configfs",    "fusectl",    "mqueue",      "hugetlbfs",   "autofs",        "binfmt_misc",
        "efivarfs",    "rpc_pipefs", "nsfs",        "ramfs",       "overlay",       "squashfs",
        "selinuxfs",   "nfsd",       "rootfs",      "devfs",       "fuse.portal",   "fuse.gvfsd-fuse",
        "fuse.snapfuse", "fuse.lxcfs", "fuse.gvfs-fuse-daemon", "fuse.xdg-document-portal"};
    for (auto p : pseudo)
        if (type == p) return true;
    return false;
}

// Whether `path` is `dir` or lies below it, component by component.
bool within(std::string_view path, std::string_view dir) {
    // The root needs its own case because it ends in the separator that the test below expects
    // after dir.
    if (dir == "/") return !path.empty() && path.front() == '/';
    // The character after the prefix decides: "/media/usb" has '/' at index 6 and lies within
    // "/media", while "/media2" has '2' there and does not. Here dir must have no trailing slash.
    return path.starts_with(dir) && (path.size() == dir.size() || path[dir.size()] == '/');
}

std::string lastComponent(std::string_view path) {
    std::string p = trimTrailingSlashes(path);
    std::size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string rootLabel(const Mount& m) {
    if (!m.source.empty() && m.source.front() == '/') return lastComponent(m.source);  // /dev/sda1 -> sda1
    if (!m.source.empty() && m.source != "none") return m.source;                         // overlay
    return m.type;
}

}  // namespace

std::vector<Volume> volumesFromMountInfo(std::string_view mountinfo, std::string_view home) {
    // The mounts by mount point, in the order of first mounting; a later
    // mount on the same point hides the earlier one.
    std::vector<Mount> mounts;
    std::unordered_map<std::string, std::size_t> byPoint;
    std::size_t pos = 0;
    while (pos < mountinfo.size()) {
        std::size_t end = mountinfo.find('\n', pos);
        if (end == std::string_view::npos) end = mountinfo.size();
        if (auto m = parseLine(mountinfo.substr(pos, end - pos))) {
            // The index is taken before the push, so it names the slot that a new mount is about
            // to fill. A later mount on the same point overwrites that slot and so keeps the
            // earlier one's place in the order.
            auto [it, fresh] = byPoint.try_emplace(m->point, mounts.size());
            if (fresh) mounts.push_back(std::move(*m));
            else mounts[it->second] = std::move(*m);
        }
        pos = end + 1;
    }

    std::vector<Volume> vols;
    const Mount* root = nullptr;
    for (auto& m : mounts)
        if (m.point == "/") root = &m;
    // The root is listed even when no line describes it, then with an empty label, and its type is
    // not tested against the pseudo list.
    vols.push_back({"/", root ? rootLabel(*root) : std::string()});

    auto listed = [&](const std::string& point) {
        for (auto& v : vols)
            if (v.root == point) return true;
        return false;
    };
    // The steps below may offer the same mount more than once, for example /home as the mount
    // holding home and again by name; listed() keeps the first.
    auto add = [&](const Mount& m) {
        if (m.point == "/" || isPseudo(m.type) || listed(m.point)) return;
        vols.push_back({m.point, lastComponent(m.point)});
    };

    // The deepest mount holding home, when that is not the root itself.
    const std::string homePath = trimTrailingSlashes(home);
    if (!homePath.empty() && homePath.front() == '/') {
        const Mount* best = nullptr;
        for (auto& m : mounts)
            if (within(homePath, m.point) && (!best || m.point.size() > best->point.size())) best = &m;
        if (best) add(*best);
    }
    for (auto& m : mounts)
        if (m.point == "/home") add(m);
    for (auto& m : mounts)
        if (m.point != "/" && (within(m.point, "/media") || within(m.point, "/run/media") || within(m.point, "/mnt")))
            add(m);
    return vols;
}

std::vector<std::string> mountPointsFromMountInfo(std::string_view mountinfo) {
    std::vector<std::string> points;
    std::size_t pos = 0;
    while (pos < mountinfo.size()) {
        std::size_t end = mountinfo.find('\n', pos);
        if (end == std::string_view::npos) end = mountinfo.size();
        if (auto m = parseLine(mountinfo.substr(pos, end - pos)))
            if (std::find(points.begin(), points.end(), m->point) == points.end()) points.push_back(std::move(m->point));
        pos = end + 1;
    }
    return points;
}

std::vector<std::string> PosixFileSystem::mountPoints() const {
    std::ifstream in("/proc/self/mountinfo", std::ios::binary);
    // Reads to the end of the stream without relying on a file size, which /proc reports as zero.
    // If the file cannot be opened the text is empty and so is the result.
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return mountPointsFromMountInfo(text);
}

std::vector<Volume> PosixFileSystem::volumes() const {
    std::ifstream in("/proc/self/mountinfo", std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

    std::string home;
    // An unset or empty HOME falls back to the user database; if that has nothing either, home
    // stays empty and the home step is skipped.
    if (const char* h = std::getenv("HOME"); h && *h) {
        home = h;
    } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
        home = pw->pw_dir;
    }
    // A home reached through a link lies on the volume of its target.
    if (!home.empty()) {
        // realpath allocates the result, which must be freed here. If it fails, home keeps its
        // unresolved form.
        if (char* real = ::realpath(home.c_str(), nullptr)) {
            home = real;
            std::free(real);
        }
    }
    return volumesFromMountInfo(text, home);
}

}  // namespace plix
