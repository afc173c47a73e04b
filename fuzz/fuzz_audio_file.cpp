// Audio files as --audio-in file:PATH,fast gives them to the card: any
// format libsndfile reads (WAV, FLAC, ...), one channel, resampled to the
// card's rate, then the card changing its rate midway. A file is refused
// with a reason or read to its end; every sample the card gets lies on the
// card's 0..254 scale.
#include <memory>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "pc/audio/audio.h"

namespace {

// Enough samples to pass many refills of the reader; a compressed file of a
// few kilobytes can hold hours, which the card need not hear to the end.
constexpr size_t kMostSamples = size_t(1) << 21;

size_t drain(pc::audio::AudioSource& src, size_t most) {
  std::vector<uint8_t> half(10240);
  size_t total = 0;
  while (total < most) {
    const size_t got = src.read(half.data(), half.size(), 0);
    for (size_t i = 0; i < got; ++i) FUZZ_CHECK(half[i] <= 254);
    total += got;
    if (got == 0) {
      FUZZ_CHECK(src.ended());
      break;
    }
  }
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::scratch_path("FUZZ.WAV");
  fuzz::write_file(path, data, size);
  for (int channel : {0, 1}) {
    std::unique_ptr<pc::audio::AudioSource> src =
        pc::audio::make_file_source(path, /*fast=*/true, channel);
    const pc::Status opened = src->open(10000);
    if (!opened) {
      FUZZ_CHECK(!opened.error().message.empty());
      continue;
    }
    FUZZ_CHECK(src->pacing() == pc::audio::Pacing::Fast);
    drain(*src, kMostSamples / 2);
    if (src->ended()) continue;
    // Playback programs its own rate: the reader carries on from where it was.
    FUZZ_CHECK(src->open(8000));
    drain(*src, kMostSamples / 2);
  }
  return 0;
}
