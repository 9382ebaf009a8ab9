// An LD_PRELOAD library for the crash and fault tests of kxkorvex. It watches the file calls on
// paths under KX_SHIM_ROOT and, driven by the environment:
//   KX_SHIM_TRACE=FILE        appends one line per watched call: "+ op path" for a call that
//                             changes the disk (create, write, truncate, link, rename, unlink),
//                             "- op path" for the others (open, read, fsync)
//   KX_SHIM_KILL_AFTER=K      sends itself SIGKILL right after the K-th changing call
//   KX_SHIM_TORN=1            ... and makes that call, when it is a write, write only half
//   KX_SHIM_FAIL_OP=OP        OP is open, read, write, fsync or rename: the KX_SHIM_FAIL_AT-th
//   KX_SHIM_FAIL_AT=N         watched call of OP fails with errno KX_SHIM_FAIL_ERRNO (a number)
//   KX_SHIM_FAIL_ERRNO=E      and "! op path" is the only line traced
//   KX_SHIM_TIME=SECONDS      fixes the time of day to that many seconds after the epoch, and
//                             makes every sleep return at once
//   KX_SHIM_HOLD=FILE         makes the first sleep create FILE.held and wait until FILE exists,
//                             so that a test can act while the run is held mid-way
//   KX_SHIM_HOLD_AT=NAME      ... holds at the first write to a watched file named NAME (any
//                             case) instead: a run without a terminal does not sleep; with
//                             open:NAME or open:NAME:N, at its first or N-th open (a run's
//                             steps read the disk and write only at their commit)
// Calls on other paths (the terminal, the trace itself) pass through untouched.

// The shim defines read() and the like itself, which fortified headers define inline.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kMaxFds = 4096;

struct Shim {
  bool ready = false;
  char root[4096] = {};
  size_t root_length = 0;
  int trace_fd = -1;
  long kill_after = -1;
  bool torn = false;
  char fail_op[16] = {};
  long fail_at = -1;
  int fail_errno = 0;
  bool fixed_time = false;
  char hold[4096] = {};
  char hold_at[256] = {};
  bool hold_at_open = false;
  long hold_open_count = 1;  // with hold_at_open: the open of the hold file that holds
  bool held = false;
  time_t time_value = 0;
  long changes = 0;
  long op_calls = 0;
  bool watched[kMaxFds] = {};
  char paths[kMaxFds][256] = {};
};

Shim shim;

template <typename F>
F Real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

using OpenFn = int (*)(const char*, int, ...);
using OpenAtFn = int (*)(int, const char*, int, ...);
using ReadFn = ssize_t (*)(int, void*, size_t);
using WriteFn = ssize_t (*)(int, const void*, size_t);
using FsyncFn = int (*)(int);
using RenameFn = int (*)(const char*, const char*);
using RenameAtFn = int (*)(int, const char*, int, const char*);
using RenameAtFn = int (*)(int, const char*, int, const char*);
using LinkAtFn = int (*)(int, const char*, int, const char*, int);
using UnlinkFn = int (*)(const char*);
using TruncFn = int (*)(int, off_t);
using CloseFn = int (*)(int);

long EnvNumber(const char* name, long fallback) {
  const char* value = getenv(name);
  return value && *value ? strtol(value, nullptr, 10) : fallback;
}

void Init() {
  if (shim.ready) return;
  shim.ready = true;
  if (const char* root = getenv("KX_SHIM_ROOT")) {
    snprintf(shim.root, sizeof shim.root, "%s", root);
    shim.root_length = strlen(shim.root);
  }
  if (const char* trace = getenv("KX_SHIM_TRACE")) {
    shim.trace_fd = Real<OpenFn>("open")(trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
  shim.kill_after = EnvNumber("KX_SHIM_KILL_AFTER", -1);
  shim.torn = EnvNumber("KX_SHIM_TORN", 0) != 0;
  if (const char* op = getenv("KX_SHIM_FAIL_OP"))
    snprintf(shim.fail_op, sizeof shim.fail_op, "%s", op);
  shim.fail_at = EnvNumber("KX_SHIM_FAIL_AT", -1);
  shim.fail_errno = static_cast<int>(EnvNumber("KX_SHIM_FAIL_ERRNO", EIO));
  if (const char* hold = getenv("KX_SHIM_HOLD")) snprintf(shim.hold, sizeof shim.hold, "%s", hold);
  if (const char* at = getenv("KX_SHIM_HOLD_AT")) {
    shim.hold_at_open = strncmp(at, "open:", 5) == 0;
    snprintf(shim.hold_at, sizeof shim.hold_at, "%s", shim.hold_at_open ? at + 5 : at);
    if (char* count = strchr(shim.hold_at, ':')) {
      *count = '\0';
      shim.hold_open_count = strtol(count + 1, nullptr, 10);
    }
  }
  if (getenv("KX_SHIM_TIME")) {
    shim.fixed_time = true;
    shim.time_value = static_cast<time_t>(EnvNumber("KX_SHIM_TIME", 0));
  }
}

// Whether `path` (relative to the current directory when not absolute) lies under the root.
bool UnderRoot(const char* path) {
  Init();
  if (shim.root_length == 0 || path == nullptr) return false;
  char full[8192];
  if (path[0] == '/') {
    snprintf(full, sizeof full, "%s", path);
  } else {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return false;
    snprintf(full, sizeof full, "%s/%s", cwd, path);
  }
  return strncmp(full, shim.root, shim.root_length) == 0 &&
         (full[shim.root_length] == '/' || full[shim.root_length] == '\0');
}

bool WatchedFd(int fd) {
  Init();
  return fd >= 0 && fd < kMaxFds && shim.watched[fd];
}

void Trace(char kind, const char* op, const char* path) {
  if (shim.trace_fd < 0 || (shim.fail_op[0] != '\0' && kind != '!')) return;
  char line[512];
  const int n = snprintf(line, sizeof line, "%c %s %s\n", kind, op, path);
  if (n > 0) Real<WriteFn>("write")(shim.trace_fd, line, static_cast<size_t>(n));
}

// Counts a watched call of `op`; returns whether this one is to fail.
bool ShouldFail(const char* op, const char* path) {
  if (strcmp(shim.fail_op, op) != 0) return false;
  if (++shim.op_calls != shim.fail_at) return false;
  Trace('!', op, path);
  return true;
}

// After a call that changed the disk: trace it and, at the chosen one, die.
void Changed(const char* op, const char* path) {
  Trace('+', op, path);
  if (++shim.changes == shim.kill_after) kill(getpid(), SIGKILL);
}

bool IsKillPoint() { return shim.kill_after >= 0 && shim.changes + 1 == shim.kill_after; }

int AfterOpen(int fd, const char* path, int flags) {
  if (fd < 0) return fd;
  if (fd < kMaxFds) {
    shim.watched[fd] = true;
    snprintf(shim.paths[fd], sizeof shim.paths[fd], "%s", path);
  }
  if (flags & (O_CREAT | O_TRUNC)) Changed("create", path);
  return fd;
}

// Holds the run until the test creates the release file (KX_SHIM_HOLD), once.
void Hold() {
  if (shim.hold[0] == '\0' || shim.held) return;
  shim.held = true;
  char marker[4200];
  snprintf(marker, sizeof marker, "%s.held", shim.hold);
  const int fd = Real<OpenFn>("open")(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) Real<CloseFn>("close")(fd);
  const timespec tick{0, 5000000};
  while (access(shim.hold, F_OK) != 0) {
    Real<int (*)(const struct timespec*, struct timespec*)>("nanosleep")(&tick, nullptr);
  }
}

// Whether the watched file `path` is the one KX_SHIM_HOLD_AT names.
bool IsHoldFile(const char* path) {
  const size_t name_length = strlen(shim.hold_at);
  const size_t length = strlen(path);
  if (name_length == 0 || length < name_length) return false;
  const char* name = path + length - name_length;
  return strcasecmp(name, shim.hold_at) == 0 && (name == path || name[-1] == '/');
}

int WatchedOpen(int dirfd, const char* path, int flags, mode_t mode, bool at) {
  const char* const path_as_given = path;
  // A name relative to a watched directory is watched under the directory's path.
  char joined[sizeof shim.paths[0]] = {};
  const bool relative_to_dir = at && dirfd != AT_FDCWD && path[0] != '/';
  if (relative_to_dir && WatchedFd(dirfd)) {
    const size_t dir_length = strnlen(shim.paths[dirfd], sizeof joined - 1);
    memcpy(joined, shim.paths[dirfd], dir_length);
    if (dir_length + 1 < sizeof joined) joined[dir_length] = '/';
    strncat(joined, path, sizeof joined - strlen(joined) - 1);
  }
  const bool watched = relative_to_dir ? WatchedFd(dirfd) : UnderRoot(path);
  if (relative_to_dir && watched) path = joined;
  if (watched) {
    if (shim.hold_at_open && IsHoldFile(path) && --shim.hold_open_count == 0) Hold();
    Trace('-', "open", path);
    if (ShouldFail("open", path)) {
      errno = shim.fail_errno;
      return -1;
    }
  }
  const int fd = at ? Real<OpenAtFn>("openat")(dirfd, path_as_given, flags, mode)
                    : Real<OpenFn>("open")(path_as_given, flags, mode);
  if (fd >= 0 && fd < kMaxFds) shim.watched[fd] = false;
  return watched ? AfterOpen(fd, path, flags) : fd;
}

// fsync and fdatasync: both count as "fsync".
int WatchedSync(int fd, const char* real) {
  if (WatchedFd(fd)) {
    Trace('-', "fsync", shim.paths[fd]);
    if (ShouldFail("fsync", shim.paths[fd])) {
      errno = shim.fail_errno;
      return -1;
    }
  }
  return Real<FsyncFn>(real)(fd);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  return WatchedOpen(AT_FDCWD, path, flags, mode, false);
}

// Same signature as open: one function under both names.
int open64(const char* path, int flags, ...) __attribute__((alias("open")));

int openat(int dirfd, const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  return WatchedOpen(dirfd, path, flags, mode, true);
}

int creat(const char* path, mode_t mode) {
  return WatchedOpen(AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC, mode, false);
}

int close(int fd) {
  if (fd >= 0 && fd < kMaxFds) shim.watched[fd] = false;
  return Real<CloseFn>("close")(fd);
}

ssize_t read(int fd, void* buffer, size_t size) {
  if (WatchedFd(fd)) {
    Trace('-', "read", shim.paths[fd]);
    if (ShouldFail("read", shim.paths[fd])) {
      errno = shim.fail_errno;
      return -1;
    }
  }
  return Real<ReadFn>("read")(fd, buffer, size);
}

ssize_t write(int fd, const void* buffer, size_t size) {
  if (!WatchedFd(fd)) return Real<WriteFn>("write")(fd, buffer, size);
  if (!shim.hold_at_open && IsHoldFile(shim.paths[fd])) Hold();
  if (ShouldFail("write", shim.paths[fd])) {
    errno = shim.fail_errno;
    return -1;
  }
  if (shim.torn && IsKillPoint() && size > 1) size /= 2;
  const ssize_t n = Real<WriteFn>("write")(fd, buffer, size);
  if (n > 0) Changed("write", shim.paths[fd]);
  return n;
}

int fsync(int fd) { return WatchedSync(fd, "fsync"); }
int fdatasync(int fd) { return WatchedSync(fd, "fdatasync"); }

int ftruncate(int fd, off_t size) {
  const int result = Real<TruncFn>("ftruncate")(fd, size);
  if (result == 0 && WatchedFd(fd)) Changed("truncate", shim.paths[fd]);
  return result;
}

int rename(const char* from, const char* to) {
  const bool watched = UnderRoot(from) || UnderRoot(to);
  if (watched && ShouldFail("rename", from)) {
    errno = shim.fail_errno;
    return -1;
  }
  const int result = Real<RenameFn>("rename")(from, to);
  if (result == 0 && watched) Changed("rename", from);
  return result;
}

// A name relative to a watched directory, as the directory's path and the name; nothing for a
// name the shim does not watch.
bool WatchedName(int dirfd, const char* path, char* joined, size_t size) {
  if (dirfd == AT_FDCWD || path[0] == '/') {
    snprintf(joined, size, "%s", path);
    return UnderRoot(path);
  }
  if (!WatchedFd(dirfd)) return false;
  snprintf(joined, size, "%s/%s", shim.paths[dirfd], path);
  return true;
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  char from_path[sizeof shim.paths[0]], to_path[sizeof shim.paths[0]];
  const bool watched = WatchedName(from_dir, from, from_path, sizeof from_path) |
                       WatchedName(to_dir, to, to_path, sizeof to_path);
  if (watched && ShouldFail("rename", from_path)) {
    errno = shim.fail_errno;
    return -1;
  }
  const int result = Real<RenameAtFn>("renameat")(from_dir, from, to_dir, to);
  if (result == 0 && watched) Changed("rename", from_path);
  return result;
}

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  const bool watched = (to_dir == AT_FDCWD || to[0] == '/') && UnderRoot(to);
  const int result = Real<LinkAtFn>("linkat")(from_dir, from, to_dir, to, flags);
  if (result == 0 && watched) Changed("link", to);
  return result;
}

int unlink(const char* path) {
  const bool watched = UnderRoot(path);
  const int result = Real<UnlinkFn>("unlink")(path);
  if (result == 0 && watched) Changed("unlink", path);
  return result;
}

// The clock, fixed when KX_SHIM_TIME is set.
time_t time(time_t* out) {
  Init();
  const time_t now = shim.fixed_time ? shim.time_value : Real<time_t (*)(time_t*)>("time")(nullptr);
  if (out) *out = now;
  return now;
}

int gettimeofday(struct timeval* tv, void* tz) {
  Init();
  if (!shim.fixed_time) return Real<int (*)(struct timeval*, void*)>("gettimeofday")(tv, tz);
  tv->tv_sec = shim.time_value;
  tv->tv_usec = 370000;
  return 0;
}

int clock_gettime(clockid_t clock, struct timespec* ts) {
  Init();
  if (shim.fixed_time && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE)) {
    ts->tv_sec = shim.time_value;
    ts->tv_nsec = 370000000;
    return 0;
  }
  return Real<int (*)(clockid_t, struct timespec*)>("clock_gettime")(clock, ts);
}

int nanosleep(const struct timespec* request, struct timespec* remaining) {
  Init();
  if (shim.hold_at[0] == '\0') Hold();
  if (shim.fixed_time) {
    if (remaining) *remaining = {};
    return 0;
  }
  return Real<int (*)(const struct timespec*, struct timespec*)>("nanosleep")(request, remaining);
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec* request,
                    struct timespec* remaining) {
  Init();
  if (shim.hold_at[0] == '\0') Hold();
  if (shim.fixed_time) {
    if (remaining) *remaining = {};
    return 0;
  }
  return Real<int (*)(clockid_t, int, const struct timespec*, struct timespec*)>("clock_nanosleep")(
      clock, flags, request, remaining);
}

}  // extern "C"
