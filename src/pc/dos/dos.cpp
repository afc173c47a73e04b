#include "pc/dos/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

extern char** environ;

namespace pc::dos {

namespace {

bool is_sep(char c) { return c == '\\' || c == '/'; }

bool has_drive(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

char fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Where the extension of a file name (no directory) begins, or npos. Leading
// dots belong to the name, so ".profile" and ".." have no extension and join
// back unchanged.
size_t ext_start(std::string_view file) {
  size_t lead = 0;
  while (lead < file.size() && file[lead] == '.') ++lead;
  size_t dot = file.rfind('.');
  if (dot == std::string_view::npos || dot < lead) return std::string_view::npos;
  return dot;
}

// One part (name or extension) of an 8.3 pattern against the same part of a
// name. '*' takes the rest of the part (DOS ignores what follows it); '?'
// takes one character, or none once the name part has ended.
bool match_part(std::string_view pat, std::string_view part) {
  size_t i = 0;
  for (; i < pat.size(); ++i) {
    char p = pat[i];
    if (p == '*') return true;
    if (i >= part.size()) {
      if (p != '?') return false;
      continue;
    }
    if (p != '?' && fold(p) != fold(part[i])) return false;
  }
  return i >= part.size();
}

bool regular_file(const std::string& host) {
  struct stat st;
  return ::stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool executable_file(const std::string& host) {
  return regular_file(host) && ::access(host.c_str(), X_OK) == 0;
}

FileTime pack_time(time_t mtime) {
  struct tm tm {};
  localtime_r(&mtime, &tm);
  int year = tm.tm_year + 1900;
  // The packed date holds 1980 to 2107 only.
  if (year < 1980) return FileTime{uint16_t((0 << 9) | (1 << 5) | 1), 0};
  if (year > 2107) year = 2107;
  FileTime t;
  t.date = uint16_t(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  t.time = uint16_t((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  return t;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

bool ends_with_dos_program(std::string_view name) {
  if (name.size() < 4) return false;
  std::string_view end = name.substr(name.size() - 4);
  return iequals(end, ".exe") || iequals(end, ".com");
}

}  // namespace

std::string executable_dir() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string exe(buf, size_t(n));
  size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

std::string host_path(std::string_view dos_path) {
  if (has_drive(dos_path)) dos_path.remove_prefix(2);
  std::string out(dos_path);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

namespace {

// Opens without blocking (a named pipe with no writer would wait for ever)
// and keeps only plain files: DOS has no pipes or devices behind a file name,
// and a folder is not a file either.
Handle open_plain(std::string_view path, int mode) {
  std::string host = host_path(path);
  int fd = ::open(host.c_str(), mode | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return kNoHandle;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int e = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    errno = e;
    return kNoHandle;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

Handle open_read(std::string_view path) { return open_plain(path, O_RDONLY); }

Handle create(std::string_view path) {
  std::string host = host_path(path);
  return ::open(host.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

Handle open_write(std::string_view path) { return open_plain(path, O_RDWR); }

long read(Handle h, void* buf, size_t n) {
  size_t done = 0;
  auto* p = static_cast<char*>(buf);
  while (done < n) {
    ssize_t r = ::read(h, p + done, n - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    done += size_t(r);
  }
  return long(done);
}

long write(Handle h, const void* buf, size_t n) {
  size_t done = 0;
  auto* p = static_cast<const char*>(buf);
  while (done < n) {
    ssize_t r = ::write(h, p + done, n - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      if (done > 0) break;  // report what reached the file; the next write shows the error
      return -1;
    }
    if (r == 0) break;
    done += size_t(r);
  }
  return long(done);
}

long seek(Handle h, long offset, int whence) { return long(::lseek(h, off_t(offset), whence)); }

long tell(Handle h) { return long(::lseek(h, 0, SEEK_CUR)); }

long length(Handle h) {
  struct stat st;
  if (::fstat(h, &st) != 0) return -1;
  return long(st.st_size);
}

int close(Handle h) { return ::close(h) == 0 ? 0 : -1; }

int flush(Handle h) { return ::fsync(h) == 0 ? 0 : -1; }

int remove(std::string_view path) {
  std::string host = host_path(path);
  return ::unlink(host.c_str()) == 0 ? 0 : -1;
}

int rename(std::string_view from, std::string_view to) {
  std::string a = host_path(from), b = host_path(to);
  return ::rename(a.c_str(), b.c_str()) == 0 ? 0 : -1;
}

bool exists(std::string_view path) {
  std::string host = host_path(path);
  return regular_file(host) && ::access(host.c_str(), R_OK) == 0;
}

LockResult try_lock(Handle h) {
  if (::flock(h, LOCK_EX | LOCK_NB) == 0) return LockResult::Locked;
  return errno == EWOULDBLOCK ? LockResult::Held : LockResult::Failed;
}

bool get_file_time(Handle h, FileTime* out) {
  struct stat st;
  if (::fstat(h, &st) != 0) return false;
  *out = pack_time(st.st_mtime);
  return true;
}

std::string error_text() { return error_text(errno); }
std::string error_text(int error_number) { return std::strerror(error_number); }

// ---- owned files ----

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    reset();
    handle_ = other.release();
    path_ = std::move(other.path_);
  }
  return *this;
}

// The three ways of opening share one shape: the handle call, then a File
// that owns the handle and remembers the name for its error messages.
#define RG_FILE_OPEN(fn)                                             \
  Result<File> File::fn(std::string_view path) {                     \
    Handle h = dos::fn(path);                                        \
    if (h == kNoHandle) return Error::from_errno(std::string(path)); \
    File f;                                                          \
    f.handle_ = h;                                                   \
    f.path_ = std::string(path);                                     \
    return f;                                                        \
  }
RG_FILE_OPEN(open_read)
RG_FILE_OPEN(create)
RG_FILE_OPEN(open_write)
#undef RG_FILE_OPEN

Result<long> File::read(void* buf, size_t n) {
  long got = dos::read(handle_, buf, n);
  if (got < 0) return Error::from_errno(path_);
  return got;
}

Result<long> File::write(const void* buf, size_t n) {
  long put = dos::write(handle_, buf, n);
  if (put < 0) return Error::from_errno(path_);
  return put;
}

Result<long> File::seek(long offset, int whence) {
  long at = dos::seek(handle_, offset, whence);
  if (at < 0) return Error::from_errno(path_);
  return at;
}

Result<long> File::length() const {
  long len = dos::length(handle_);
  if (len < 0) return Error::from_errno(path_);
  return len;
}

Result<FileTime> File::file_time() const {
  FileTime t;
  if (!get_file_time(handle_, &t)) return Error::from_errno(path_);
  return t;
}

Status File::truncate(long length) {
  if (::ftruncate(handle_, off_t(length)) != 0) return Error::from_errno(path_);
  return ok_status();
}

Status File::flush() {
  if (dos::flush(handle_) != 0) return Error::from_errno(path_);
  return ok_status();
}

Status File::close() {
  Handle h = release();
  if (h != kNoHandle && dos::close(h) != 0) return Error::from_errno(path_);
  return ok_status();
}

void File::reset() {
  Handle h = release();
  if (h != kNoHandle) dos::close(h);
}

Handle File::release() {
  Handle h = handle_;
  handle_ = kNoHandle;
  return h;
}

// ---- saving a whole file ----

namespace {

// Writes all of `data` through `h`, cuts what an old file had beyond it,
// syncs and closes. Returns 0, or the errno of the step that failed (also
// one that only the sync or the close reports).
int write_whole(Handle h, const void* data, size_t n, bool cut_after) {
  int e = 0;
  errno = 0;
  long put = write(h, data, n);
  // A short write stopped at the error that the write after it met.
  if (put != long(n)) e = errno != 0 ? errno : ENOSPC;
  if (e == 0 && cut_after && ::ftruncate(h, off_t(n)) != 0) e = errno;
  if (e == 0 && flush(h) != 0) e = errno;
  if (::close(h) != 0 && e == 0) e = errno;
  return e;
}

// A name beside `host` that nothing has: the name, a dot and six random
// characters, created with O_EXCL and O_NOFOLLOW so that neither an
// existing file nor a link of that name is ever written through.
Handle create_fresh(const std::string& host, std::string* fresh) {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = host + ".";
    unsigned long r = (unsigned long)::random() ^ ((unsigned long)::getpid() << 16) ^
                      (unsigned long)std::time(nullptr) ^ (unsigned long)attempt * 2654435761UL;
    for (int i = 0; i < 6; ++i, r /= 36) name += kChars[r % 36];
    int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      *fresh = name;
      return fd;
    }
    if (errno != EEXIST) return kNoHandle;
  }
  errno = EEXIST;
  return kNoHandle;
}

}  // namespace

SaveOutcome save_file(std::string_view path, const void* data, size_t n) {
  const std::string host = host_path(path);
  std::string fresh;
  Handle h = create_fresh(host, &fresh);
  if (h == kNoHandle) {
    const int e = errno;
    if (e == EACCES || e == EPERM || e == EROFS) {
      int old = ::open(host.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
      if (old >= 0) {
        struct stat st;
        if (::fstat(old, &st) != 0 || !S_ISREG(st.st_mode)) {
          ::close(old);
          return SaveOutcome{SaveStage::Create, e, 0};
        }
        if (int we = write_whole(old, data, n, true)) return SaveOutcome{SaveStage::Write, we, -1};
        return SaveOutcome{SaveStage::None, 0, long(n)};
      }
    }
    return SaveOutcome{SaveStage::Create, e, 0};
  }
  if (int we = write_whole(h, data, n, false)) {
    ::unlink(fresh.c_str());
    return SaveOutcome{SaveStage::Write, we, -1};
  }
  if (::rename(fresh.c_str(), host.c_str()) != 0) {
    const int e = errno;
    ::unlink(fresh.c_str());
    return SaveOutcome{SaveStage::Rename, e, long(n)};
  }
  return SaveOutcome{SaveStage::None, 0, long(n)};
}

// ---- directory search ----

bool wildcard_match(std::string_view pattern, std::string_view name) {
  // Host names starting with a dot are hidden files; only a pattern that
  // spells the dot finds them.
  if (!name.empty() && name[0] == '.' && (pattern.empty() || pattern[0] != '.')) return false;
  size_t pdot = ext_start(pattern);
  std::string_view pname = pattern.substr(0, pdot);
  // A pattern without a dot has an empty extension part, as in DOS: "*"
  // finds names without extension, "*.*" finds all.
  std::string_view pext =
      pdot == std::string_view::npos ? std::string_view() : pattern.substr(pdot + 1);
  size_t ndot = ext_start(name);
  std::string_view nname = name.substr(0, ndot);
  std::string_view next =
      ndot == std::string_view::npos ? std::string_view() : name.substr(ndot + 1);
  return match_part(pname, nname) && match_part(pext, next);
}

DirSearch::~DirSearch() {
  if (dir_) ::closedir(static_cast<DIR*>(dir_));
}

bool DirSearch::first(std::string_view pattern) {
  if (dir_) {
    ::closedir(static_cast<DIR*>(dir_));
    dir_ = nullptr;
  }
  size_t cut = pattern.size();
  while (cut > 0 && !is_sep(pattern[cut - 1])) --cut;
  std::string_view dir = pattern.substr(0, cut);
  if (cut == 0 && has_drive(pattern)) {
    dir = pattern.substr(0, 2);
    cut = 2;
  }
  name_pattern_ = std::string(pattern.substr(cut));
  dir_path_ = host_path(dir);
  if (!dir_path_.empty() && dir_path_.back() != '/') dir_path_ += '/';
  DIR* d = ::opendir(dir_path_.empty() ? "." : dir_path_.c_str());
  if (!d) return false;
  dir_ = d;
  return next();
}

bool DirSearch::next() {
  if (!dir_) return false;
  DIR* d = static_cast<DIR*>(dir_);
  for (;;) {
    errno = 0;
    struct dirent* e = ::readdir(d);
    if (!e) {
      ::closedir(d);
      dir_ = nullptr;
      if (errno == 0) errno = ENOENT;
      return false;
    }
    std::string_view name = e->d_name;
    if (!wildcard_match(name_pattern_, name)) continue;
    if (details_ == Details::NameOnly && e->d_type == DT_REG) {
      found_ = FindData{std::string(name), 0, {}};
      return true;
    }
    std::string full = dir_path_ + std::string(name);
    struct stat st;
    if (::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    found_.name = std::string(name);
    found_.size = long(st.st_size);
    found_.time = pack_time(st.st_mtime);
    return true;
  }
}

// ---- paths ----

PathParts split_path(std::string_view path) {
  PathParts parts;
  if (has_drive(path)) {
    parts.drive = std::string(path.substr(0, 2));
    path.remove_prefix(2);
  }
  size_t cut = path.size();
  while (cut > 0 && !is_sep(path[cut - 1])) --cut;
  parts.dir = std::string(path.substr(0, cut));
  std::string_view file = path.substr(cut);
  size_t dot = ext_start(file);
  parts.name = std::string(file.substr(0, dot));
  if (dot != std::string_view::npos) parts.ext = std::string(file.substr(dot));
  return parts;
}

std::string join_path(const PathParts& parts) {
  std::string out = parts.drive;
  if (out.size() == 1) out += ':';
  out += parts.dir;
  if (!parts.dir.empty() && !is_sep(parts.dir.back()))
    out += parts.dir.find('/') != std::string::npos ? '/' : '\\';
  out += parts.name;
  if (!parts.ext.empty() && parts.ext[0] != '.') out += '.';
  out += parts.ext;
  return out;
}

// ---- environment ----

std::optional<std::string> get_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

void set_env(const char* name, const char* value) { ::setenv(name, value, 1); }
void unset_env(const char* name) { ::unsetenv(name); }

// ---- child programs ----

std::optional<std::string> find_program(std::string_view name, std::string_view beside_dir) {
  if (name.empty()) return std::nullopt;
  if (iequals(name, "command.com")) {
    auto shell = get_env("SHELL");
    if (shell && !shell->empty()) return *shell;
    return std::string("/bin/sh");
  }

  // The names to try, in order: as given, without a DOS program ending, and
  // (DOS names being case-blind, while the recorder name arrives upper-cased)
  // the same in lower case.
  std::vector<std::string> names{std::string(name)};
  if (ends_with_dos_program(name)) names.emplace_back(name.substr(0, name.size() - 4));
  for (size_t i = 0, n = names.size(); i < n; ++i) {
    std::string lower = names[i];
    size_t base = lower.find_last_of("\\/:");
    for (size_t k = base == std::string::npos ? 0 : base + 1; k < lower.size(); ++k)
      lower[k] = fold(lower[k]);
    if (lower != names[i]) names.push_back(lower);
  }

  bool has_dir = false;
  for (char c : name) has_dir |= is_sep(c);
  if (has_dir || has_drive(name)) {
    for (const std::string& n : names) {
      std::string host = host_path(n);
      if (executable_file(host)) return host;
    }
    return std::nullopt;
  }

  // Beside the running executable, then PATH. Never the current directory:
  // empty and relative PATH entries are skipped, since the working directory
  // is the library folder and holds other people's files.
  std::vector<std::string> dirs;
  if (!beside_dir.empty()) dirs.emplace_back(beside_dir);
  if (auto path = get_env("PATH")) {
    size_t start = 0;
    while (start <= path->size()) {
      size_t end = path->find(':', start);
      if (end == std::string::npos) end = path->size();
      std::string entry = path->substr(start, end - start);
      if (!entry.empty() && entry[0] == '/') dirs.push_back(entry);
      start = end + 1;
    }
  }
  for (const std::string& n : names) {
    for (const std::string& d : dirs) {
      std::string full = d;
      if (full.back() != '/') full += '/';
      full += n;
      if (executable_file(full)) return full;
    }
  }
  return std::nullopt;
}

namespace {

// A child's argument vector: `args`, or the program's name alone.
std::vector<std::string> child_args(std::string_view program,
                                    const std::vector<std::string>& args) {
  std::vector<std::string> a = args;
  if (a.empty()) a.emplace_back(program);
  return a;
}

// The null-terminated pointers exec takes, into `strings` (kept alive by the
// caller).
std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (std::string& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

}  // namespace

pid_t spawn_detached(std::string_view program, const std::vector<std::string>& args,
                     const std::vector<std::string>& extra_env) {
  auto found = find_program(program, executable_dir());
  if (!found) {
    errno = ENOENT;
    return -1;
  }
  std::vector<std::string> argv_store = child_args(program, args);
  std::vector<char*> argv = c_strings(argv_store);
  // The entries given replace any of the same name already there.
  std::vector<std::string> env_store = extra_env;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry = *e;
    const std::string_view name = entry.substr(0, entry.find('='));
    const bool replaced = std::any_of(
        env_store.begin(), env_store.begin() + long(extra_env.size()),
        [&](const std::string& x) { return std::string_view(x).substr(0, x.find('=')) == name; });
    if (!replaced) env_store.emplace_back(entry);
  }
  std::vector<char*> envp = c_strings(env_store);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, found->c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  return pid;
}

int spawn(std::string_view program, const std::vector<std::string>& args) {
  auto found = find_program(program, executable_dir());
  if (!found) {
    errno = ENOENT;
    return -1;
  }
  std::vector<std::string> argv_store = child_args(program, args);
  std::vector<char*> argv = c_strings(argv_store);

  // As system() does: while the child runs, Ctrl-C and Ctrl-\ on the shared
  // terminal are the child's (a recorder is stopped that way) and must not
  // end the waiting program; the child gets their default actions back.
  struct sigaction ignore {
  }, old_int{}, old_quit{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGINT, &ignore, &old_int);
  ::sigaction(SIGQUIT, &ignore, &old_quit);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, found->c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  int status = 0;
  bool waited = rc == 0;
  while (waited && ::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) waited = false;
  }
  const int saved_errno = rc != 0 ? rc : errno;
  ::sigaction(SIGINT, &old_int, nullptr);
  ::sigaction(SIGQUIT, &old_quit, nullptr);
  if (!waited) {
    errno = saved_errno;
    return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);  // as a shell reports it
  return -1;
}

}  // namespace pc::dos
