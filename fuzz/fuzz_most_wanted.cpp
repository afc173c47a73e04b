// The most-wanted list: ten names read from the configuration record (a
// stored name may fill its 40 bytes without an end), edited on the form with
// the keys the input carries after the record. Only the edited slots change,
// each to at most 16 characters; the rest of the record keeps its bytes.
#include <cstring>

#include "config/config.h"
#include "fuzz_util.h"
#include "ident/most_wanted.h"
#include "pc/pc.h"
#include "viewer/core/program.h"

namespace {

constexpr size_t kMwAt = 380, kMwEnd = 780;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t n = size < config::kRecordSize ? size : config::kRecordSize;
  pc::Pc pc;
  rigtrak::Program p(pc);
  p.cfg.S = config::decode(data, n);
  const config::RecordBytes before = config::encode(p.cfg.S);
  for (size_t i = n; i < size; ++i) pc.keyboard.push(fuzz::key_of_byte(data[i]));
  try {
    ident::MOST_WANTED_EDITOR(p);
  } catch (const pc::ProgramExit&) {
    // The keys ran out while the form waited: what was stored so far stands.
  }
  const config::RecordBytes after = config::encode(p.cfg.S);
  FUZZ_CHECK(std::memcmp(before.data(), after.data(), kMwAt) == 0);
  FUZZ_CHECK(std::memcmp(before.data() + kMwEnd, after.data() + kMwEnd,
                         config::kRecordSize - kMwEnd) == 0);
  for (int slot = 0; slot < ident::kMostWantedSlots; ++slot) {
    const uint8_t* was = before.data() + kMwAt + 40 * slot;
    const uint8_t* now = after.data() + kMwAt + 40 * slot;
    if (std::memcmp(was, now, 40) == 0) continue;
    const size_t len = strnlen(reinterpret_cast<const char*>(now), 40);
    FUZZ_CHECK(len <= size_t(ident::kMostWantedChars));
    for (size_t i = len; i < 40; ++i) FUZZ_CHECK(now[i] == 0);
  }
  return 0;
}
