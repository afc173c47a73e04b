/*
 * Turns the configuration record into its 796-byte disk image and back, and moves that image
 * between memory and file. A load builds the path, reads and decodes the bytes, tests the header
 * and only then replaces the caller's record and derives the recorder command from it. A save
 * checks the path lengths, encodes the record and hands the bytes to pc::dos::save_file. The file
 * steps report which stage failed, and LOAD_CONFIG and SAVE_CONFIG turn that into a fatal code
 * with its text.
 */
#include "config/config.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pc/base/bytes.h"
#include "pc/dos/dos.h"

namespace config {

namespace {

// Field offsets of the record on disk; each field follows the one before it
// with no gap.
namespace off {
// These numbers are the file format: moving one makes existing files read wrongly. COMPARE sits at
// 790, which is no multiple of four, so a compiler would normally pad a plain struct there and
// copying the struct whole would not match the file.
constexpr size_t START = 0, GRIDCOLOR = 40, TOP_LINE = 42, BOTTOM_LINE = 44, PROGDIR = 46,
                 PRINT = 126, SAFE_ESC = 127, X_FILE = 128, EXT = 168, TOP_FILE = 178,
                 BOTTOM_FILE = 218, REC = 258, NAME = 298, PARM = 300, MW = 380, MIN_MATCH = 780,
                 SAMPLE_SIZE = 782, LOW_VALUE = 784, SCREEN_SAVER = 786, EDIT_ONLY = 788, SQ = 789,
                 COMPARE = 790, FILTER = 794, CLOCK = 795, END = 796;
}  // namespace off
// put_chars and get_chars copy a whole array by its size in setup1, so an array larger than its
// gap here would run into the next field. These checks stop the build when the two drift apart.
static_assert(off::END == kRecordSize);
static_assert(off::GRIDCOLOR - off::START == sizeof(setup1::START));
static_assert(off::PRINT - off::PROGDIR == sizeof(setup1::PROGDIR));
static_assert(off::EXT - off::X_FILE == sizeof(setup1::X_FILE));
static_assert(off::TOP_FILE - off::EXT == sizeof(setup1::EXT));
static_assert(off::BOTTOM_FILE - off::TOP_FILE == sizeof(setup1::TOP_FILE));
static_assert(off::REC - off::BOTTOM_FILE == sizeof(setup1::BOTTOM_FILE));
static_assert(off::NAME - off::REC == sizeof(setup1::REC));
static_assert(off::MW - off::PARM == sizeof(setup1::PARM));
static_assert(off::MIN_MATCH - off::MW == sizeof(setup1::MW));
static_assert(off::FILTER - off::COMPARE == sizeof(setup1::COMPARE));
// One slot holds a word of kRecorderWordMax (39) characters and its NUL.
static_assert(sizeof(Config::rec_args[0]) == 40);

// The record's fields are signed; the byte helpers work on unsigned words.
void put16(uint8_t* b, size_t at, int16_t v) { pc::bytes::put_le16(b, at, uint16_t(v)); }
void put32(uint8_t* b, size_t at, int32_t v) { pc::bytes::put_le32(b, at, uint32_t(v)); }
// The cast brings the sign back: bytes FF FF are read as 65535 and become -1.
int16_t get16(const uint8_t* b, size_t at) { return int16_t(pc::bytes::get_le16(b, at)); }
int32_t get32(const uint8_t* b, size_t at) { return int32_t(pc::bytes::get_le32(b, at)); }
// Taking the array by reference lets N be the field's full size. All N bytes are copied, those
// after the NUL too, so a load followed by a save keeps them.
template <size_t N>
void put_chars(uint8_t* b, size_t at, const char (&field)[N]) {
  std::memcpy(b + at, field, N);
}
// Adds no NUL: a field whose bytes on disk are all nonzero comes back unterminated.
template <size_t N>
void get_chars(const uint8_t* b, size_t at, char (&field)[N]) {
  std::memcpy(field, b + at, N);
}

using pc::bytes::field_text;
using pc::bytes::set_field;

pc::Error fail(int code, const std::string& text, int sys_errno) {
  return pc::Error{.message = text, .sys_errno = sys_errno, .code = code};
}

}  // namespace

// Each of the 796 bytes is set from a field, so encoding a record decoded from a full image gives
// the same bytes again. A new field needs its offset, a line here and the matching line in decode.
RecordBytes encode(const setup1& r) {
  RecordBytes out{};
  uint8_t* b = out.data();
  put_chars(b, off::START, r.START);
  put16(b, off::GRIDCOLOR, r.GRIDCOLOR);
  put16(b, off::TOP_LINE, r.TOP_LINE);
  put16(b, off::BOTTOM_LINE, r.BOTTOM_LINE);
  put_chars(b, off::PROGDIR, r.PROGDIR);
  b[off::PRINT] = uint8_t(r.PRINT);
  b[off::SAFE_ESC] = uint8_t(r.SAFE_ESC);
  put_chars(b, off::X_FILE, r.X_FILE);
  put_chars(b, off::EXT, r.EXT);
  put_chars(b, off::TOP_FILE, r.TOP_FILE);
  put_chars(b, off::BOTTOM_FILE, r.BOTTOM_FILE);
  put_chars(b, off::REC, r.REC);
  put16(b, off::NAME, r.NAME);
  put_chars(b, off::PARM, r.PARM);
  // Entry i starts at 380 + 40 * i; the last, entry 9, starts at 740 and ends at 780, where
  // MIN_MATCH begins.
  for (size_t i = 0; i < 10; ++i) put_chars(b, off::MW + 40 * i, r.MW[i]);
  put16(b, off::MIN_MATCH, r.MIN_MATCH);
  put16(b, off::SAMPLE_SIZE, r.SAMPLE_SIZE);
  put16(b, off::LOW_VALUE, r.LOW_VALUE);
  put16(b, off::SCREEN_SAVER, r.SCREEN_SAVER);
  b[off::EDIT_ONLY] = uint8_t(r.EDIT_ONLY);
  b[off::SQ] = r.SQ;
  put32(b, off::COMPARE, r.COMPARE);
  b[off::FILTER] = r.FILTER;
  b[off::CLOCK] = uint8_t(r.CLOCK);
  return out;
}

setup1 decode(const uint8_t* bytes, size_t n) {
  RecordBytes full{};
  // Input beyond 796 bytes is ignored, and a null pointer gives an all-zero record. With 100
  // bytes, PROGDIR gets its first 54 and everything from PRINT on is zero.
  if (bytes) std::memcpy(full.data(), bytes, std::min(n, kRecordSize));
  const uint8_t* b = full.data();
  setup1 r;
  get_chars(b, off::START, r.START);
  r.GRIDCOLOR = get16(b, off::GRIDCOLOR);
  r.TOP_LINE = get16(b, off::TOP_LINE);
  r.BOTTOM_LINE = get16(b, off::BOTTOM_LINE);
  get_chars(b, off::PROGDIR, r.PROGDIR);
  r.PRINT = int8_t(b[off::PRINT]);
  r.SAFE_ESC = int8_t(b[off::SAFE_ESC]);
  get_chars(b, off::X_FILE, r.X_FILE);
  get_chars(b, off::EXT, r.EXT);
  get_chars(b, off::TOP_FILE, r.TOP_FILE);
  get_chars(b, off::BOTTOM_FILE, r.BOTTOM_FILE);
  get_chars(b, off::REC, r.REC);
  r.NAME = get16(b, off::NAME);
  get_chars(b, off::PARM, r.PARM);
  for (size_t i = 0; i < 10; ++i) get_chars(b, off::MW + 40 * i, r.MW[i]);
  r.MIN_MATCH = get16(b, off::MIN_MATCH);
  r.SAMPLE_SIZE = get16(b, off::SAMPLE_SIZE);
  r.LOW_VALUE = get16(b, off::LOW_VALUE);
  r.SCREEN_SAVER = get16(b, off::SCREEN_SAVER);
  r.EDIT_ONLY = int8_t(b[off::EDIT_ONLY]);
  r.SQ = b[off::SQ];
  r.COMPARE = get32(b, off::COMPARE);
  r.FILTER = b[off::FILTER];
  r.CLOCK = int8_t(b[off::CLOCK]);
  return r;
}

// Comparing the NUL as well refuses a longer text that merely begins with the header. A record of
// zeros fails at the first byte.
bool has_header(const setup1& record) {
  // The header's text and its NUL; bytes 29 to 39 are not part of the test.
  return std::memcmp(record.START, kHeader, std::strlen(kHeader) + 1) == 0;
}

// MW, MIN_MATCH, SCREEN_SAVER, EDIT_ONLY and CLOCK are the fields left alone here, as are bytes 34
// to 39 of START.
void apply_defaults(setup1& r) {
  const size_t len = std::strlen(kHeader);  // 28
  std::memcpy(r.START, kHeader, len);
  // The copy above leaves out the NUL, and has_header tests for it: without this byte the record
  // could be refused on the next load.
  r.START[len] = 0;
  r.START[29] = 0x1A;  // end-of-file marks: typing the file shows the header only
  r.START[30] = 0x1A;
  r.START[31] = 0;
  r.START[32] = 0;
  r.START[33] = 1;
  r.GRIDCOLOR = 1;
  r.TOP_LINE = 10;
  r.BOTTOM_LINE = 14;
  set_field(r.PROGDIR, "C:\\RGTK\\");
  r.PRINT = 0;
  r.SAFE_ESC = 0;
  set_field(r.X_FILE, "FOX");
  set_field(r.EXT, ".RAW");
  set_field(r.TOP_FILE, "TEST1.RAW");
  set_field(r.BOTTOM_FILE, "TEST2.RAW");
  set_field(r.REC, "");
  r.NAME = 2;
  set_field(r.PARM, "");
  r.SAMPLE_SIZE = 50;
  r.LOW_VALUE = 500;
  r.SQ = 20;
  r.COMPARE = 6000;
  r.FILTER = 10;
}

// Starting from zeros matters, since apply_defaults does not set every field.
setup1 default_record() {
  setup1 r{};
  apply_defaults(r);
  return r;
}

// Without RGTK the prefix is empty and the path is the bare name. Only a null argument selects the
// default name; an empty one stays empty, leaving the prefix alone as the path.
ConfigPaths BUILD_CONFIG_PATH(const char* first_arg) {
  ConfigPaths p;
  p.config_dir = pc::dos::get_env("RGTK").value_or("");
  p.config_file = first_arg ? first_arg : kDefaultFileName;
  p.config_path = p.config_dir + p.config_file;  // a plain prefix: no separator added
  return p;
}

// The joined path needs its own test: a prefix of 50 characters and a name of 40 both pass, but
// together they make 90.
bool paths_fit(const ConfigPaths& p) {
  return p.config_dir.size() <= kMaxPathChars && p.config_file.size() <= kMaxPathChars &&
         p.config_path.size() <= kMaxPathChars;
}

// `record` is assigned only after a successful read, so a failure leaves the caller's copy as it
// was. An empty file counts as success with 0 bytes and an all-zero record.
ReadOutcome READ_RECORD_FILE(const std::string& path, setup1& record) {
  ReadOutcome out;
  pc::dos::Handle h = pc::dos::open_read(path);
  if (h == pc::dos::kNoHandle) return ReadOutcome{ReadStage::Open, errno, 0};
  if (pc::dos::seek(h, 0, SEEK_SET) < 0) {
    // Saved before close, which may change errno itself.
    int e = errno;
    pc::dos::close(h);
    return ReadOutcome{ReadStage::Seek, e, 0};
  }
  RecordBytes bytes{};
  long n = pc::dos::read(h, bytes.data(), bytes.size());
  if (n < 0) {
    int e = errno;
    pc::dos::close(h);
    return ReadOutcome{ReadStage::Read, e, -1};
  }
  pc::dos::close(h);
  record = decode(bytes.data(), size_t(n));
  out.read = n;
  return out;
}

// REC is changed in the record itself, so a later SAVE_CONFIG writes the capitals to disk.
void FILL_REC_ARGS(Config& c) {
  for (char& ch : c.S.REC) {
    if (ch == 0) break;
    // The cast is needed because toupper is undefined for negative values, which a char above 127
    // can be.
    ch = char(std::toupper(static_cast<unsigned char>(ch)));
  }
  set_field(c.rec_args[0], field_text(c.S.REC).c_str());
  // Emptied first, so that a second call with fewer words leaves none of the earlier ones behind.
  for (int i = 1; i < 7; ++i) std::memset(c.rec_args[i], 0, sizeof c.rec_args[i]);
  const std::vector<std::string> words = recorder_words(c.S, 6);
  for (size_t i = 0; i < words.size(); ++i) set_field(c.rec_args[i + 1], words[i].c_str());
}

std::vector<std::string> recorder_words(const setup1& record, size_t max_words) {
  // Whitespace-separated, as "%s %s %s %s %s %s" reads them.
  std::vector<std::string> words;
  const std::string parm = field_text(record.PARM);
  size_t pos = 0;
  while (words.size() < max_words) {
    while (pos < parm.size() && std::isspace(static_cast<unsigned char>(parm[pos]))) ++pos;
    // Reached when only blanks were left, so trailing blanks add no empty word.
    if (pos >= parm.size()) break;
    size_t end = pos;
    while (end < parm.size() && !std::isspace(static_cast<unsigned char>(parm[end]))) ++end;
    // Only the copy is cut; pos then moves to the real end of the word. A word of 45 characters
    // gives one word of 39, and its last 6 are dropped instead of becoming the next argument.
    words.push_back(parm.substr(pos, std::min(end - pos, kRecorderWordMax)));
    pos = end;
  }
  return words;
}

// c.paths is set even when the load fails, while S and rec_args change only once the header has
// passed.
pc::Status LOAD_CONFIG(Config& c, const char* first_arg) {
  c.paths = BUILD_CONFIG_PATH(first_arg);
  if (!paths_fit(c.paths)) return fail(100, c.paths.config_dir, ENAMETOOLONG);
  setup1 record{};
  ReadOutcome r = READ_RECORD_FILE(c.paths.config_path, record);
  switch (r.failed) {
    case ReadStage::Open:
      return fail(100, c.paths.config_dir, r.sys_errno);
    case ReadStage::Seek:
      return fail(200, c.paths.config_path, r.sys_errno);
    case ReadStage::Read:
      return fail(300, c.paths.config_path, r.sys_errno);
    case ReadStage::None:
      break;
  }
  if (!has_header(record)) return fail(400, c.paths.config_path, 0);
  c.S = record;
  FILL_REC_ARGS(c);
  return pc::ok_status();
}

// The record is not judged here: one without the header is written as it stands, and LOAD_CONFIG
// would then refuse the file.
WriteOutcome WRITE_RECORD_FILE(const std::string& path, const setup1& record) {
  // The old file stays until the new one is complete on disk, so a failed
  // save never leaves the user without a configuration.
  const RecordBytes bytes = encode(record);
  const WriteOutcome o = pc::dos::save_file(path, bytes.data(), bytes.size());
  return o;
}

WriteOutcome WRITE_DEFAULT_CONFIG(const std::string& path) {
  return WRITE_RECORD_FILE(path, default_record());
}

// Saves S alone; rec_args is derived from it again at each load. A failed write and a failed
// rename share code 300, while a file that could not be created gives 100.
pc::Status SAVE_CONFIG(const Config& c) {
  if (!paths_fit(c.paths)) return fail(100, c.paths.config_dir, ENAMETOOLONG);
  WriteOutcome w = WRITE_RECORD_FILE(c.paths.config_path, c.S);
  switch (w.failed) {
    case WriteStage::Create:
      return fail(100, c.paths.config_dir, w.sys_errno);
    case WriteStage::Write:
    case WriteStage::Rename:
      return fail(300, c.paths.config_path, w.sys_errno);
    case WriteStage::None:
      break;
  }
  return pc::ok_status();
}

}  // namespace config
