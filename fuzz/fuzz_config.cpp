// The configuration record as both programs read it: RIGTRAK's load (header
// check, REC upper-cased, the recorder's words) and RGSETUP's read of a file
// that may lack the header. The record is byte-exact, so its first 796 bytes
// re-encode to themselves.
#include <cstdlib>
#include <cstring>

#include "config/config.h"
#include "fuzz_util.h"

namespace {

template <size_t N>
bool terminated(const char (&field)[N]) {
  return std::memchr(field, 0, N) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const config::setup1 r = config::decode(data, size);
  const config::RecordBytes again = config::encode(r);
  const size_t n = size < config::kRecordSize ? size : config::kRecordSize;
  FUZZ_CHECK(std::memcmp(again.data(), data, n) == 0);
  for (size_t i = n; i < config::kRecordSize; ++i) FUZZ_CHECK(again[i] == 0);

  static const std::string dir = fuzz::scratch_dir() + "/";
  setenv("RGTK", dir.c_str(), 1);
  fuzz::write_file(dir + "FUZZ.CFG", data, size);

  config::Config c;
  const pc::Status st = config::LOAD_CONFIG(c, "FUZZ.CFG");
  if (st) {
    FUZZ_CHECK(config::has_header(c.S));
    for (const auto& arg : c.rec_args) FUZZ_CHECK(terminated(arg));
    for (const char* p = c.S.REC; p < c.S.REC + sizeof c.S.REC && *p; ++p)
      FUZZ_CHECK(!(*p >= 'a' && *p <= 'z'));
  } else {
    FUZZ_CHECK(st.error().code == 400);  // the file is there: only the header can fail
  }
  for (size_t words = 0; words <= 7; ++words) {
    const auto w = config::recorder_words(r, words);
    FUZZ_CHECK(w.size() <= words);
    for (const auto& s : w) {
      FUZZ_CHECK(!s.empty() && s.size() <= config::kRecorderWordMax);
      FUZZ_CHECK(s.find_first_of(" \t\n\v\f\r") == std::string::npos);
    }
  }

  // RGSETUP: a record without the header gets the defaults, and then has it.
  config::setup1 read{};
  const config::ReadOutcome ro = config::READ_RECORD_FILE(dir + "FUZZ.CFG", read);
  FUZZ_CHECK(ro.ok() && ro.read == long(n));
  if (!config::has_header(read)) config::apply_defaults(read);
  FUZZ_CHECK(config::has_header(read));
  return 0;
}
