// plix_slowfs: a read-only mirror of a folder that answers like a slow network share.
//
//   plix_slowfs SOURCE MOUNTPOINT [--delay-ms=N] [--dead-while=FLAG] [--cache-s=S]
//               [--log=FILE] [--threads=N] [-f] [-d] [-o OPTIONS]
//
// Every call the kernel makes (lookup, getattr, readdir, open, read, readlink, ...) waits
// --delay-ms milliseconds before it is answered, and keeps waiting for as long as the file
// FLAG exists: a share whose server has gone. A call whose caller gives up (a signal, the
// process killed) ends at once with EINTR, so that nothing stays stuck in the kernel;
// SIGTERM ends the program, answers what still waits with ENOTCONN and unmounts.
//
// The kernel keeps names and attributes for --cache-s seconds (1 by default, as it does
// for any FUSE file system; 0 asks it every time). Failed lookups are not kept. Listings
// and file contents are not kept either: every listing and every open reads through
// the share again.
//
// The low-level API, so that the log tells a lookup from a getattr. The kernel always
// hands interrupts to a low-level file system (there is no "intr" option to set); the
// waits below poll fuse_req_interrupted(). The calls are served by up to --threads
// threads at once (128 by default); a call the kernel cannot hand to a free thread waits
// in the kernel's queue, and an interrupt also needs a free thread to be read, so keep
// the number well above the calls that may wait on a dead share at the same time.
//
// --log=FILE appends one line per call as it arrives: its kind and the path under the
// mountpoint ("lookup /a/b.jpg", "read /a/b.jpg 0 131072", "readdir /a 0").
//
// The flag file must not lie inside the mirror itself.

#define FUSE_USE_VERSION 312
#include <fuse_lowlevel.h>
#include <linux/fuse.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Options {
  unsigned delay_ms = 0;
  char* dead_while = nullptr;
  char* log = nullptr;
  double cache_s = 1.0;
  unsigned threads = 128;
  char* source = nullptr;
  int help = 0;
};

enum { KeyHelp = 1 };

const fuse_opt option_spec[] = {
    {"--delay-ms=%u", offsetof(Options, delay_ms), 0},
    {"--dead-while=%s", offsetof(Options, dead_while), 0},
    {"--log=%s", offsetof(Options, log), 0},
    {"--cache-s=%lf", offsetof(Options, cache_s), 0},
    {"--threads=%u", offsetof(Options, threads), 0},
    FUSE_OPT_KEY("-h", KeyHelp),
    FUSE_OPT_KEY("--help", KeyHelp),
    FUSE_OPT_END,
};

// The nodes the kernel knows, by the id handed to it; id 1 is the mirror's root. A node
// is never forgotten: the mirror is for tests and benchmarks, and a path per file the
// kernel has looked up is little memory.
class Nodes {
 public:
  Nodes() { paths_.emplace_back(); }

  // The path of a node relative to the source ("" for the root), or nothing.
  std::optional<std::string> path(fuse_ino_t ino) {
    std::shared_lock lock(mutex_);
    if (ino < FUSE_ROOT_ID || ino - FUSE_ROOT_ID >= paths_.size()) return std::nullopt;
    return paths_[ino - FUSE_ROOT_ID];
  }

  fuse_ino_t id(const std::string& path) {
    {
      std::shared_lock lock(mutex_);
      if (auto it = ids_.find(path); it != ids_.end()) return it->second;
    }
    std::unique_lock lock(mutex_);
    if (auto it = ids_.find(path); it != ids_.end()) return it->second;
    paths_.push_back(path);
    fuse_ino_t ino = FUSE_ROOT_ID + paths_.size() - 1;
    ids_.emplace(path, ino);
    return ino;
  }

 private:
  std::shared_mutex mutex_;
  std::deque<std::string> paths_;
  std::unordered_map<std::string, fuse_ino_t> ids_;
};

struct Mirror {
  int source_fd = -1;
  int log_fd = -1;
  std::string dead_while;
  Clock::duration delay{};
  double cache_s = 1.0;
  fuse_session* session = nullptr;
  Nodes nodes;
};

Mirror mirror;

// A path relative to the source for the *at() calls.
const char* at_path(const std::string& rel) { return rel.empty() ? "." : rel.c_str(); }

std::string child_path(const std::string& parent, const char* name) {
  return parent.empty() ? std::string(name) : parent + "/" + name;
}

void log_call(const char* kind, const std::string& rel, const std::string& extra = {}) {
  if (mirror.log_fd < 0) return;
  std::string line = kind;
  line += " /";
  for (char c : rel) {
    if (c == '\n') {
      line += "\\n";
    } else {
      line += c;
    }
  }
  if (!extra.empty()) line += " " + extra;
  line += '\n';
  // One write per line on a file opened for appending: lines from several threads never mix.
  [[maybe_unused]] ssize_t n = write(mirror.log_fd, line.data(), line.size());
}

bool share_dead() {
  if (mirror.dead_while.empty()) return false;
  struct stat st {};
  return stat(mirror.dead_while.c_str(), &st) == 0;
}

// Waits the call's turn: the delay, then for as long as the share is dead. False when the
// call has been answered here instead (its caller gave up, or the program is ending).
bool wait_turn(fuse_req_t req) {
  const Clock::time_point deadline = Clock::now() + mirror.delay;
  for (;;) {
    if (fuse_req_interrupted(req)) {
      fuse_reply_err(req, EINTR);
      return false;
    }
    if (fuse_session_exited(mirror.session)) {
      fuse_reply_err(req, ENOTCONN);
      return false;
    }
    const Clock::time_point now = Clock::now();
    if (now < deadline) {
      std::this_thread::sleep_for(std::min<Clock::duration>(deadline - now, 2ms));
    } else if (share_dead()) {
      std::this_thread::sleep_for(10ms);
    } else {
      return true;
    }
  }
}

// The node's path, logged with the call's kind, once the call's turn has come.
std::optional<std::string> begin(fuse_req_t req, fuse_ino_t ino, const char* kind,
                                 const std::string& extra = {}) {
  std::optional<std::string> rel = mirror.nodes.path(ino);
  log_call(kind, rel.value_or("?"), extra);
  if (!wait_turn(req)) return std::nullopt;
  if (!rel) {
    fuse_reply_err(req, ESTALE);
    return std::nullopt;
  }
  return rel;
}

struct Listing {
  struct Entry {
    std::string name;
    ino_t ino;
    unsigned char type;
  };
  std::vector<Entry> entries;
};

void* as_pointer(uint64_t fh) { return reinterpret_cast<void*>(static_cast<uintptr_t>(fh)); }
uint64_t as_handle(void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

// ---------------------------------------------------------------- the kernel's device

// Lookups and listings in one folder must run at the same time, as on a network share:
// without FUSE_PARALLEL_DIROPS in the answer to INIT the kernel sends them one at a time.
// libfuse before 3.17 never puts it there, whatever the file system wants, so the answer
// gets it on its way to the kernel when the kernel offers it.
#if FUSE_VERSION < FUSE_MAKE_VERSION(3, 17)
#define PLIX_SLOWFS_ADD_PARALLEL_DIROPS 1
std::atomic<uint64_t> init_unique{0};  // the INIT request being answered, 0 when none

ssize_t device_read(int fd, void* buf, size_t len, void*) {
  ssize_t n = read(fd, buf, len);
  if (n >= static_cast<ssize_t>(sizeof(fuse_in_header) + sizeof(fuse_init_in) - sizeof(fuse_init_in::unused))) {
    fuse_in_header in{};
    std::memcpy(&in, buf, sizeof in);
    if (in.opcode == FUSE_INIT) {
      fuse_init_in init{};
      std::memcpy(&init, static_cast<const char*>(buf) + sizeof in, offsetof(fuse_init_in, flags) + sizeof init.flags);
      if (init.flags & FUSE_PARALLEL_DIROPS) init_unique = in.unique;
    }
  }
  return n;
}

ssize_t device_writev(int fd, iovec* iov, int count, void*) {
  if (init_unique != 0 && count >= 2 && iov[0].iov_len >= sizeof(fuse_out_header) &&
      iov[1].iov_len >= offsetof(fuse_init_out, flags) + sizeof(uint32_t)) {
    fuse_out_header out{};
    std::memcpy(&out, iov[0].iov_base, sizeof out);
    if (out.unique == init_unique && out.error == 0) {
      char* flags = static_cast<char*>(iov[1].iov_base) + offsetof(fuse_init_out, flags);
      uint32_t value = 0;
      std::memcpy(&value, flags, sizeof value);
      value |= FUSE_PARALLEL_DIROPS;
      std::memcpy(flags, &value, sizeof value);
      init_unique = 0;
    }
  }
  return writev(fd, iov, count);
}
#endif

// ---------------------------------------------------------------- reading

void op_init(void*, fuse_conn_info* conn) {
  if (conn->capable & FUSE_CAP_PARALLEL_DIROPS) conn->want |= FUSE_CAP_PARALLEL_DIROPS;
}

void op_lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
  std::optional<std::string> dir = mirror.nodes.path(parent);
  const std::string rel = child_path(dir.value_or("?"), name);
  log_call("lookup", rel);
  if (!wait_turn(req)) return;
  if (!dir) {
    fuse_reply_err(req, ESTALE);
    return;
  }
  fuse_entry_param e{};
  if (fstatat(mirror.source_fd, rel.c_str(), &e.attr, AT_SYMLINK_NOFOLLOW) != 0) {
    fuse_reply_err(req, errno);
    return;
  }
  e.ino = mirror.nodes.id(rel);
  e.attr_timeout = mirror.cache_s;
  e.entry_timeout = mirror.cache_s;
  fuse_reply_entry(req, &e);
}

void op_forget(fuse_req_t req, fuse_ino_t, uint64_t) { fuse_reply_none(req); }

void op_forget_multi(fuse_req_t req, size_t, fuse_forget_data*) { fuse_reply_none(req); }

void op_getattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
  std::optional<std::string> rel = begin(req, ino, "getattr");
  if (!rel) return;
  struct stat st {};
  if (fstatat(mirror.source_fd, at_path(*rel), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    fuse_reply_err(req, errno);
    return;
  }
  fuse_reply_attr(req, &st, mirror.cache_s);
}

void op_readlink(fuse_req_t req, fuse_ino_t ino) {
  std::optional<std::string> rel = begin(req, ino, "readlink");
  if (!rel) return;
  char target[PATH_MAX + 1];
  ssize_t n = readlinkat(mirror.source_fd, at_path(*rel), target, PATH_MAX);
  if (n < 0) {
    fuse_reply_err(req, errno);
    return;
  }
  target[n] = '\0';
  fuse_reply_readlink(req, target);
}

void op_open(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  std::optional<std::string> rel = begin(req, ino, "open");
  if (!rel) return;
  if ((fi->flags & O_ACCMODE) != O_RDONLY || (fi->flags & O_TRUNC)) {
    fuse_reply_err(req, EROFS);
    return;
  }
  int fd = openat(mirror.source_fd, at_path(*rel), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    fuse_reply_err(req, errno);
    return;
  }
  fi->fh = static_cast<uint64_t>(fd);
  fi->keep_cache = 0;
  if (fuse_reply_open(req, fi) != 0) close(fd);  // the caller has gone: no release follows
}

void op_read(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info* fi) {
  if (!begin(req, ino, "read", std::to_string(off) + " " + std::to_string(size))) return;
  thread_local std::vector<char> buffer;
  buffer.resize(size);
  ssize_t n = pread(static_cast<int>(fi->fh), buffer.data(), size, off);
  if (n < 0) {
    fuse_reply_err(req, errno);
    return;
  }
  fuse_reply_buf(req, buffer.data(), static_cast<size_t>(n));
}

void op_flush(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
  if (begin(req, ino, "flush")) fuse_reply_err(req, 0);
}

void op_fsync(fuse_req_t req, fuse_ino_t ino, int, fuse_file_info*) {
  if (begin(req, ino, "fsync")) fuse_reply_err(req, 0);
}

// Release and releasedir are sent after the close and no caller waits for them: they are
// answered at once, so that files closed on a dead share do not hold threads.
void op_release(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  log_call("release", mirror.nodes.path(ino).value_or("?"));
  close(static_cast<int>(fi->fh));
  fuse_reply_err(req, 0);
}

void op_opendir(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  std::optional<std::string> rel = begin(req, ino, "opendir");
  if (!rel) return;
  int fd = openat(mirror.source_fd, at_path(*rel), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    fuse_reply_err(req, errno);
    return;
  }
  DIR* dir = fdopendir(fd);
  if (!dir) {
    int err = errno;
    close(fd);
    fuse_reply_err(req, err);
    return;
  }
  // The whole listing at once: offsets into it stay valid however the source changes.
  auto listing = std::make_unique<Listing>();
  while (dirent* d = readdir(dir)) {
    unsigned char type = d->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (fstatat(dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) type = IFTODT(st.st_mode);
    }
    listing->entries.push_back({d->d_name, d->d_ino, type});
  }
  closedir(dir);
  fi->fh = as_handle(listing.get());
  if (fuse_reply_open(req, fi) == 0) listing.release();
}

void op_readdir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info* fi) {
  if (!begin(req, ino, "readdir", std::to_string(off))) return;
  const auto* listing = static_cast<const Listing*>(as_pointer(fi->fh));
  thread_local std::vector<char> buffer;
  buffer.resize(size);
  size_t used = 0;
  for (size_t i = static_cast<size_t>(std::max<off_t>(off, 0)); i < listing->entries.size(); ++i) {
    const Listing::Entry& e = listing->entries[i];
    struct stat st {};
    st.st_ino = e.ino;
    st.st_mode = DTTOIF(e.type);
    size_t n = fuse_add_direntry(req, buffer.data() + used, size - used, e.name.c_str(), &st,
                                 static_cast<off_t>(i + 1));
    if (n > size - used) break;
    used += n;
  }
  fuse_reply_buf(req, buffer.data(), used);
}

void op_releasedir(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  log_call("releasedir", mirror.nodes.path(ino).value_or("?"));
  delete static_cast<Listing*>(as_pointer(fi->fh));
  fuse_reply_err(req, 0);
}

void op_fsyncdir(fuse_req_t req, fuse_ino_t ino, int, fuse_file_info*) {
  if (begin(req, ino, "fsyncdir")) fuse_reply_err(req, 0);
}

void op_statfs(fuse_req_t req, fuse_ino_t ino) {
  if (!begin(req, ino, "statfs")) return;
  struct statvfs st {};
  if (fstatvfs(mirror.source_fd, &st) != 0) {
    fuse_reply_err(req, errno);
    return;
  }
  fuse_reply_statfs(req, &st);
}

void op_access(fuse_req_t req, fuse_ino_t ino, int mask) {
  std::optional<std::string> rel = begin(req, ino, "access");
  if (!rel) return;
  if (mask & W_OK) {
    fuse_reply_err(req, EROFS);
    return;
  }
  fuse_reply_err(req, faccessat(mirror.source_fd, at_path(*rel), mask, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno);
}

// Extended attributes are not mirrored, but asking costs a call all the same.
void op_getxattr(fuse_req_t req, fuse_ino_t ino, const char* name, size_t) {
  if (begin(req, ino, "getxattr", name)) fuse_reply_err(req, ENODATA);
}

void op_listxattr(fuse_req_t req, fuse_ino_t ino, size_t size) {
  if (!begin(req, ino, "listxattr")) return;
  if (size == 0) {
    fuse_reply_xattr(req, 0);
  } else {
    fuse_reply_buf(req, nullptr, 0);
  }
}

// ---------------------------------------------------------------- writing: refused

void refuse(fuse_req_t req, fuse_ino_t ino, const char* kind) {
  if (begin(req, ino, kind)) fuse_reply_err(req, EROFS);
}

void op_setattr(fuse_req_t req, fuse_ino_t ino, struct stat*, int, fuse_file_info*) { refuse(req, ino, "setattr"); }
void op_mknod(fuse_req_t req, fuse_ino_t parent, const char*, mode_t, dev_t) { refuse(req, parent, "mknod"); }
void op_mkdir(fuse_req_t req, fuse_ino_t parent, const char*, mode_t) { refuse(req, parent, "mkdir"); }
void op_unlink(fuse_req_t req, fuse_ino_t parent, const char*) { refuse(req, parent, "unlink"); }
void op_rmdir(fuse_req_t req, fuse_ino_t parent, const char*) { refuse(req, parent, "rmdir"); }
void op_symlink(fuse_req_t req, const char*, fuse_ino_t parent, const char*) { refuse(req, parent, "symlink"); }
void op_rename(fuse_req_t req, fuse_ino_t parent, const char*, fuse_ino_t, const char*, unsigned) {
  refuse(req, parent, "rename");
}
void op_link(fuse_req_t req, fuse_ino_t ino, fuse_ino_t, const char*) { refuse(req, ino, "link"); }
void op_write(fuse_req_t req, fuse_ino_t ino, const char*, size_t, off_t, fuse_file_info*) { refuse(req, ino, "write"); }
void op_create(fuse_req_t req, fuse_ino_t parent, const char*, mode_t, fuse_file_info*) { refuse(req, parent, "create"); }
void op_setxattr(fuse_req_t req, fuse_ino_t ino, const char*, const char*, size_t, int) { refuse(req, ino, "setxattr"); }
void op_removexattr(fuse_req_t req, fuse_ino_t ino, const char*) { refuse(req, ino, "removexattr"); }
void op_fallocate(fuse_req_t req, fuse_ino_t ino, int, off_t, off_t, fuse_file_info*) { refuse(req, ino, "fallocate"); }
void op_copy_file_range(fuse_req_t req, fuse_ino_t, off_t, fuse_file_info*, fuse_ino_t ino_out, off_t,
                        fuse_file_info*, size_t, int) {
  refuse(req, ino_out, "copy_file_range");
}

fuse_lowlevel_ops operations() {
  fuse_lowlevel_ops ops{};
  ops.init = op_init;
  ops.lookup = op_lookup;
  ops.forget = op_forget;
  ops.forget_multi = op_forget_multi;
  ops.getattr = op_getattr;
  ops.readlink = op_readlink;
  ops.open = op_open;
  ops.read = op_read;
  ops.flush = op_flush;
  ops.fsync = op_fsync;
  ops.release = op_release;
  ops.opendir = op_opendir;
  ops.readdir = op_readdir;
  ops.releasedir = op_releasedir;
  ops.fsyncdir = op_fsyncdir;
  ops.statfs = op_statfs;
  ops.access = op_access;
  ops.getxattr = op_getxattr;
  ops.listxattr = op_listxattr;
  ops.setattr = op_setattr;
  ops.mknod = op_mknod;
  ops.mkdir = op_mkdir;
  ops.unlink = op_unlink;
  ops.rmdir = op_rmdir;
  ops.symlink = op_symlink;
  ops.rename = op_rename;
  ops.link = op_link;
  ops.write = op_write;
  ops.create = op_create;
  ops.setxattr = op_setxattr;
  ops.removexattr = op_removexattr;
  ops.fallocate = op_fallocate;
  ops.copy_file_range = op_copy_file_range;
  return ops;
}

// ---------------------------------------------------------------- start-up

void usage(const char* program) {
  std::printf(
      "usage: %s SOURCE MOUNTPOINT [options]\n"
      "A read-only mirror of SOURCE at MOUNTPOINT that answers like a slow network share.\n"
      "\n"
      "    --delay-ms=N        every call waits N milliseconds (0)\n"
      "    --dead-while=FILE   every call waits while FILE exists: a share that does not answer\n"
      "    --cache-s=S         the kernel keeps names and attributes S seconds (1; 0: never)\n"
      "    --log=FILE          append one line per call: its kind and path\n"
      "    --threads=N         calls served at once (128)\n"
      "\n",
      program);
  fuse_cmdline_help();
  fuse_lowlevel_help();
}

int take_argument(void* data, const char* arg, int key, fuse_args*) {
  auto* opts = static_cast<Options*>(data);
  if (key == KeyHelp) {
    opts->help = 1;
    return 0;
  }
  if (key == FUSE_OPT_KEY_NONOPT && !opts->source) {
    opts->source = strdup(arg);
    return 0;
  }
  return 1;  // the mountpoint and libfuse's own options, for fuse_parse_cmdline
}

}  // namespace

int main(int argc, char* argv[]) {
  fuse_args args = FUSE_ARGS_INIT(argc, argv);
  Options opts;
  if (fuse_opt_parse(&args, &opts, option_spec, take_argument) != 0) return 2;
  if (opts.help) {
    usage(argv[0]);
    return 0;
  }
  fuse_cmdline_opts cmd{};
  if (fuse_parse_cmdline(&args, &cmd) != 0) return 2;
  if (!opts.source || !cmd.mountpoint) {
    std::fprintf(stderr, "usage: %s SOURCE MOUNTPOINT [options] (--help tells them)\n", argv[0]);
    return 2;
  }
  if (opts.cache_s < 0 || opts.threads < 1) {
    std::fprintf(stderr, "%s: --cache-s must be 0 or more, --threads 1 or more\n", argv[0]);
    return 2;
  }

  mirror.source_fd = open(opts.source, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (mirror.source_fd < 0) {
    std::fprintf(stderr, "%s: cannot open the folder %s: %s\n", argv[0], opts.source, std::strerror(errno));
    return 1;
  }
  if (opts.log) {
    mirror.log_fd = open(opts.log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (mirror.log_fd < 0) {
      std::fprintf(stderr, "%s: cannot open the log %s: %s\n", argv[0], opts.log, std::strerror(errno));
      return 1;
    }
  }
  if (opts.dead_while) mirror.dead_while = opts.dead_while;
  mirror.delay = std::chrono::milliseconds(opts.delay_ms);
  mirror.cache_s = opts.cache_s;

  // Read-only for the kernel as well, named after the source; given first, so that the
  // options on the command line come after them.
  char* mount_opts = nullptr;
  char* source_path = realpath(opts.source, nullptr);
  std::string fsname = std::string("fsname=") + (source_path ? source_path : opts.source);
  std::free(source_path);
  if (fuse_opt_add_opt(&mount_opts, "ro") != 0 || fuse_opt_add_opt(&mount_opts, "subtype=plix_slowfs") != 0 ||
      fuse_opt_add_opt_escaped(&mount_opts, fsname.c_str()) != 0 ||
      fuse_opt_insert_arg(&args, 1, (std::string("-o") + mount_opts).c_str()) != 0) {
    return 1;
  }
  std::free(mount_opts);

  const fuse_lowlevel_ops ops = operations();
  int rc = 1;
  mirror.session = fuse_session_new(&args, &ops, sizeof ops, nullptr);
  if (mirror.session) {
    if (fuse_set_signal_handlers(mirror.session) == 0) {
      if (fuse_session_mount(mirror.session, cmd.mountpoint) == 0) {
#ifdef PLIX_SLOWFS_ADD_PARALLEL_DIROPS
        fuse_custom_io io{};
        io.read = device_read;
        io.writev = device_writev;
        if (fuse_session_custom_io(mirror.session, &io, fuse_session_fd(mirror.session)) != 0) {
          std::fprintf(stderr, "%s: the kernel will send lookups in one folder one at a time\n", argv[0]);
        }
#endif
        fuse_daemonize(cmd.foreground);
        if (cmd.singlethread) {
          rc = fuse_session_loop(mirror.session) < 0 ? 1 : 0;
        } else {
          fuse_loop_config* config = fuse_loop_cfg_create();
          fuse_loop_cfg_set_max_threads(config, opts.threads);
          fuse_loop_cfg_set_clone_fd(config, static_cast<unsigned>(cmd.clone_fd));
          rc = fuse_session_loop_mt(mirror.session, config) < 0 ? 1 : 0;
          fuse_loop_cfg_destroy(config);
        }
        fuse_session_unmount(mirror.session);
      }
      fuse_remove_signal_handlers(mirror.session);
    }
    fuse_session_destroy(mirror.session);
  }
  std::free(cmd.mountpoint);
  std::free(opts.source);
  fuse_opt_free_args(&args);
  return rc;
}
