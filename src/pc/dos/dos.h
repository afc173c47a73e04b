#pragma once
// DOS services of the stand-in PC: files with small integer handles, directory
// search with DOS wildcards, path split and join, the environment and child
// programs. Failures return -1 (or false) and leave errno set; error_text()
// gives the system error text of the last failure.
//
// Paths: '\' and '/' are both separators; a '\' is opened as '/'. A drive part
// "X:" is kept when splitting but means nothing on the host.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/base/result.h"

namespace pc::dos {

using Handle = int;
inline constexpr Handle kNoHandle = -1;

std::string host_path(std::string_view dos_path);  // drive dropped, '\' -> '/'

Handle open_read(std::string_view path);          // read-only, binary
Handle create(std::string_view path);             // create or truncate, writable
Handle open_write(std::string_view path);         // existing file, read-write, no truncation
long read(Handle h, void* buf, size_t n);         // bytes read (short at the end), -1 on error
long write(Handle h, const void* buf, size_t n);  // bytes written, -1 on error
long seek(Handle h, long offset, int whence);     // SEEK_SET/CUR/END; new offset or -1
long tell(Handle h);
long length(Handle h);
int close(Handle h);                                     // 0 or -1
int flush(Handle h);                                     // fsync: 0 or -1
int remove(std::string_view path);                       // 0 or -1
int rename(std::string_view from, std::string_view to);  // 0 or -1, replaces `to`
bool exists(std::string_view path);                      // a plain file that can be opened

// An advisory lock on an open file, without waiting, held until the file's
// last handle closes. A recording holds one on the log it writes, so that a
// rewrite of the log (new file, then rename) never takes it away under it.
enum class LockResult { Locked, Held, Failed };  // Held: another holder has it
LockResult try_lock(Handle h);

// Packed DOS date and time of a file's last change:
// date = (year-1980)<<9 | month<<5 | day, time = hour<<11 | minute<<5 | second/2.
struct FileTime {
  uint16_t date = 0;
  uint16_t time = 0;
};
bool get_file_time(Handle h, FileTime* out);

std::string error_text();                  // strerror(errno)
std::string error_text(int error_number);  // strerror(n)

// ---- owned files ----
// A file opened for one operation (or a channel's life). Move-only; closes in
// its destructor, so every way out of an operation closes it, an error page
// that ends the program included. Each failure carries the errno of the call
// that failed and a message naming the file.
class File {
 public:
  File() = default;
  ~File() { reset(); }
  File(File&& other) noexcept : handle_(other.release()), path_(std::move(other.path_)) {}
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  static Result<File> open_read(std::string_view path);
  static Result<File> create(std::string_view path);
  static Result<File> open_write(std::string_view path);

  bool is_open() const { return handle_ != kNoHandle; }
  explicit operator bool() const { return is_open(); }
  Handle handle() const { return handle_; }
  const std::string& path() const { return path_; }

  // Bytes read (short only at the end of the file).
  [[nodiscard]] Result<long> read(void* buf, size_t n);
  // Bytes written; short when the disk filled after some bytes went out.
  [[nodiscard]] Result<long> write(const void* buf, size_t n);
  [[nodiscard]] Result<long> seek(long offset, int whence = SEEK_SET);
  [[nodiscard]] Result<long> length() const;
  [[nodiscard]] Result<FileTime> file_time() const;
  [[nodiscard]] Status truncate(long length);
  [[nodiscard]] Status flush();  // fsync
  [[nodiscard]] Status close();  // reports a failed close; the handle is gone either way
  void reset();                  // closes quietly
  Handle release();              // gives up ownership

 private:
  Handle handle_ = kNoHandle;
  std::string path_;
};

// ---- saving a whole file ----
// Every save of a whole file (configuration, history, settings) goes through
// here: the data goes into a fresh file created exclusively in the same
// folder under a new name (never following a link, never touching another
// file), is synced, and is renamed over `path`. On any failure the fresh file
// is removed and the old file stays as it was. A folder that cannot take a
// new file can still hold an old file that may be written: then the data goes
// over it in place (cut to the new length), which needs no new room.
enum class SaveStage { None, Create, Write, Rename };
struct SaveOutcome {
  SaveStage failed = SaveStage::None;
  int sys_errno = 0;  // of the call that failed
  long written = 0;   // bytes that reached the file, -1 when unknown
  bool ok() const { return failed == SaveStage::None; }
};
SaveOutcome save_file(std::string_view path, const void* data, size_t n);

// ---- directory search ----
// "*" and "?" as DOS means them on 8.3 names, case-insensitive; "*." matches
// only names without an extension. As in DOS, a pattern without a dot ("*")
// also finds only names without an extension; "*.*" finds all. The extension
// of a name is what follows its last dot; leading dots belong to the name, and
// such hidden names are found only by a pattern that starts with a dot. Only
// plain files are found, never directories; names are returned as they are on
// disk, in directory order.
bool wildcard_match(std::string_view pattern, std::string_view name);

struct FindData {
  std::string name;  // as on disk, without directory
  long size = 0;
  FileTime time;
};

class DirSearch {
 public:
  // NameOnly: the caller needs the names alone (size and time may be 0), so a
  // name the directory itself lists as a plain file is taken without a stat
  // of its own; a search over thousands of files is then mostly reading the
  // directory. Links and names of unknown type are still checked with stat.
  enum class Details { Full, NameOnly };
  explicit DirSearch(Details details = Details::Full) : details_(details) {}
  ~DirSearch();
  DirSearch(const DirSearch&) = delete;
  DirSearch& operator=(const DirSearch&) = delete;
  // `pattern` may carry a directory ("C:\LIB\*.G*", "data/*.RAW").
  bool first(std::string_view pattern);  // findfirst: false when nothing matches
  bool next();                           // findnext
  const FindData& found() const { return found_; }

 private:
  void* dir_ = nullptr;  // DIR*
  std::string dir_path_;
  std::string name_pattern_;
  FindData found_;
  Details details_ = Details::Full;
};

// ---- paths ----
// The extension is what follows the last dot of the file name; a dot in a
// directory is not one, and leading dots belong to the name (".profile" is a
// name without extension), so that join_path(split_path(p)) == p.
struct PathParts {
  std::string drive;  // "C:" or empty
  std::string dir;    // with its trailing separator, or empty
  std::string name;   // base name
  std::string ext;    // with its leading dot, or empty
};
PathParts split_path(std::string_view path);
std::string join_path(const PathParts& parts);

// ---- environment (the process environment, inherited by children) ----
std::optional<std::string> get_env(const char* name);
void set_env(const char* name, const char* value);
void unset_env(const char* name);

// ---- child programs ----
// The folder of the running executable, empty when it cannot be told.
std::string executable_dir();
// A name without a directory is looked for in `beside_dir` (the running
// program's folder, Pc::program_dir; empty: nowhere) and then in PATH, never
// in the current directory. "command.com" is the user's
// $SHELL, else /bin/sh. A name ending in ".exe" or ".com" that is not found is
// tried without that ending. DOS names being case-blind, a name not found as
// given is then tried in lower case. Empty and relative PATH entries are
// skipped (they would mean the current directory).
std::optional<std::string> find_program(std::string_view name, std::string_view beside_dir);
// Runs the program with args (args[0] is given to it as its name), never
// through a shell, and waits; a bare name is looked for as find_program does,
// beside executable_dir(). Returns its exit status (128 + the signal when a
// signal ended it), or -1 with errno set when it could not be started
// (ENOENT when not found).
int spawn(std::string_view program, const std::vector<std::string>& args);
// Starts the program as spawn() does, with `extra_env` ("NAME=value") added
// to the environment and standard input from /dev/null, and does not wait:
// the caller reaps the child by its pid. -1 with errno set when it could not
// be started.
pid_t spawn_detached(std::string_view program, const std::vector<std::string>& args,
                     const std::vector<std::string>& extra_env);

}  // namespace pc::dos
