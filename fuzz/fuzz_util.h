#pragma once
// What the harnesses share: a scratch folder of the process's own for the
// files a reader opens by name, and a check that stops the run with a
// message libFuzzer keeps beside the input that broke it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz {

// Aborts with the broken invariant: libFuzzer saves the input as a crash.
#define FUZZ_CHECK(cond)                                                                \
  do {                                                                                  \
    if (!(cond)) {                                                                      \
      std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                     \
    }                                                                                   \
  } while (0)

// A folder under TMPDIR made once per process (several fuzzers run at once).
inline const std::string& scratch_dir() {
  static const std::string dir = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/rg-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    return pattern;
  }();
  return dir;
}

inline std::string scratch_path(const std::string& name) { return scratch_dir() + "/" + name; }

inline void write_file(const std::string& path, const uint8_t* data, size_t n) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (n && std::fwrite(data, 1, n, f) != n) std::abort();
  std::fclose(f);
}

// Splits an input at its first occurrence of `mark`: the part before, and
// what follows (empty when the mark is absent), so that one input can carry
// two files and the fuzzer can grow each on its own.
struct Split {
  std::string_view first, second;
};
inline Split split_at(const uint8_t* data, size_t n, std::string_view mark) {
  std::string_view all(reinterpret_cast<const char*>(data), n);
  size_t at = all.find(mark);
  if (at == std::string_view::npos) return {all, {}};
  return {all.substr(0, at), all.substr(at + mark.size())};
}

}  // namespace fuzz

#include "pc/keys/keys.h"

namespace fuzz {

// Each byte of `bytes` as one key a form reacts to: the editing and moving
// keys for the low values, a printable character otherwise, so that most
// inputs reach past the first field.
inline pc::Key key_of_byte(uint8_t b) {
  using pc::key::extended;
  static const pc::Key kKeys[] = {
      pc::key::Enter,           pc::key::Esc,
      pc::key::Backspace,       extended(pc::scan::Up),
      extended(pc::scan::Down), extended(pc::scan::Del),
      extended(pc::scan::F10),  extended(pc::scan::Left),
      extended(pc::scan::Home), pc::key::Tab,
  };
  constexpr uint8_t kNamed = sizeof kKeys / sizeof kKeys[0];
  if (b % 4 == 0) return kKeys[(b / 4) % kNamed];
  const uint8_t ch = uint8_t(32 + b % 95);
  return pc::Key{ch, pc::scan::of_char(ch)};
}

}  // namespace fuzz
