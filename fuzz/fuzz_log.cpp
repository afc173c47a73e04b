// The transmission log as rgident --log reads it beside its recording: any
// log bytes (records past the file, out of order, unended) with any
// recording. The input is the log, the mark, then the recording. Every
// record re-encodes to its 24 bytes, and every window rgident reports lies
// within the recording.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "logbook/base/log_record.h"

// rgident's own main, built into this harness under another name.
int rgident_main(int argc, char** argv);

namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One library file to rank against: a carrier with a tone, so that the
// windows rgident finds get scored.
void write_library(const std::string& dir) {
  std::vector<uint8_t> radio(1200);
  for (size_t i = 0; i < radio.size(); ++i) radio[i] = uint8_t(127 + (i / 20 % 2 ? 9 : -9));
  fuzz::write_file(dir + "/RADIO1", radio.data(), radio.size());
}

// Runs rgident with `args`, its standard output into `out`.
int run_rgident(std::vector<std::string> args, const std::string& out) {
  std::fflush(stdout);
  const int saved = dup(1);
  const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (saved < 0 || fd < 0) std::abort();
  dup2(fd, 1);
  close(fd);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int status = rgident_main(int(args.size()), argv.data());
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Split parts = fuzz::split_at(data, size, "\n--recording--\n");
  const auto* log = reinterpret_cast<const uint8_t*>(parts.first.data());
  for (size_t at = 0; at + logbook::kLogEntrySize <= parts.first.size();
       at += logbook::kLogEntrySize) {
    uint8_t again[logbook::kLogEntrySize];
    logbook::encode_log_entry(logbook::decode_log_entry(log + at), again);
    FUZZ_CHECK(std::memcmp(again, log + at, sizeof again) == 0);
  }

  static const std::string dir = fuzz::scratch_dir();
  static const bool made = [] {
    const std::string lib = dir + "/lib";
    if (mkdir(lib.c_str(), 0700) != 0) std::abort();
    write_library(lib);
    return true;
  }();
  (void)made;
  fuzz::write_file(dir + "/FOX.LOG", log, parts.first.size());
  fuzz::write_file(dir + "/FOX.RAW", reinterpret_cast<const uint8_t*>(parts.second.data()),
                   parts.second.size());
  const std::string out = dir + "/out.csv";
  const int status = run_rgident(
      {"rgident", "--log", dir + "/FOX.RAW", "--library", dir + "/lib", "--format", "csv"}, out);
  FUZZ_CHECK(status == 0 || status == 1);

  // number,time,date,sot_pos,eot_pos,...: both windows inside the recording
  // (-1: no carrier found), a damaged log's rows too.
  const long length = long(parts.second.size());
  std::istringstream rows(read_all(out));
  std::string line;
  std::getline(rows, line);  // the header
  while (std::getline(rows, line)) {
    long number = 0, sot = 0, eot = 0;
    char when[8] = {}, date[8] = {};
    FUZZ_CHECK(std::sscanf(line.c_str(), "%ld,%7[^,],%7[^,],%ld,%ld", &number, when, date, &sot,
                           &eot) == 5);
    FUZZ_CHECK(number >= 1 && number <= 32767);  // records are numbered by a 16-bit count
    FUZZ_CHECK(sot == -1 || (sot >= 0 && sot < length));
    FUZZ_CHECK(eot == -1 || (eot >= 0 && eot < length));
  }
  return 0;
}
