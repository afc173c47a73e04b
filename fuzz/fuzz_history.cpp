// The history file in either format (with or without its 40-byte header,
// of any length), decoded and then edited on the form with the keys the
// input carries after the mark. Every line comes out terminated; a decoded
// image re-encodes to a file that decodes to itself; Esc leaves the file
// as it was, F10 writes the current format whole.
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_util.h"
#include "logbook/history.h"
#include "pc/pc.h"
#include "viewer/core/program.h"

namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool same(const logbook::history_image& a, const logbook::history_image& b) {
  for (size_t i = 0; i < logbook::kHistoryLines; ++i)
    if (std::strcmp(a.lines[i], b.lines[i]) != 0) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Split parts = fuzz::split_at(data, size, "\n--keys--\n");
  const auto* file = reinterpret_cast<const uint8_t*>(parts.first.data());
  const logbook::history_image image = logbook::decode_history(file, parts.first.size());
  for (const auto& line : image.lines)
    FUZZ_CHECK(std::memchr(line, 0, logbook::kHistoryLineSize) != nullptr);
  const logbook::HistoryBytes bytes = logbook::encode_history(image);
  const logbook::history_image again = logbook::decode_history(bytes.data(), bytes.size());
  for (size_t i = 0; i < logbook::kHistoryLines; ++i)
    FUZZ_CHECK(std::strcmp(image.lines[i], again.lines[i]) == 0);
  FUZZ_CHECK(logbook::encode_history(again) == bytes);

  static const std::string sample = fuzz::scratch_path("FUZZ.RAW");
  static const std::string name = logbook::HISTORY_NAME(sample.c_str());
  fuzz::write_file(name, file, parts.first.size());
  pc::Pc pc;
  rigtrak::Program p(pc);
  for (char c : parts.second) pc.keyboard.push(fuzz::key_of_byte(uint8_t(c)));
  if (parts.second.empty()) pc.keyboard.push(pc::key::extended(pc::scan::F10));
  try {
    logbook::HISTORY_EDIT(p, sample.c_str());
  } catch (const pc::ProgramExit&) {
    // The keys ran out on the form: nothing is saved.
  }
  const std::string now = read_all(name);
  if (now != parts.first) {
    FUZZ_CHECK(now.size() == logbook::kHistorySize);
    const auto* b = reinterpret_cast<const uint8_t*>(now.data());
    const logbook::history_image written = logbook::decode_history(b, now.size());
    FUZZ_CHECK(std::memcmp(b, logbook::encode_history(written).data(), now.size()) == 0);
    // F10 at once keeps every line as it was read.
    if (parts.second.empty()) FUZZ_CHECK(same(written, image));
  }
  return 0;
}
