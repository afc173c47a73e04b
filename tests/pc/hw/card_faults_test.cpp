// The card model against what a real card does with odd commands and live
// inputs: a DSP 4.x rate of 0, an input that delivers nothing, and a device
// backlog after the card was held up. Real time is used only as an upper
// bound (a slower machine only moves fewer samples).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "pc/hw/machine.h"

namespace {

using pc::hw::Machine;

// A live device: gives `backlog` samples at the first read (what queued up
// while the card was held), then `per_read` each time, forever.
class FakeDevice final : public pc::audio::AudioSource {
 public:
  FakeDevice(size_t backlog, size_t per_read) : backlog_(backlog), per_read_(per_read) {}
  pc::Status open(int) override { return pc::ok_status(); }
  size_t read(uint8_t* out, size_t max, int timeout_ms) override {
    size_t n = backlog_ > 0 ? std::min(backlog_, max) : std::min(per_read_, max);
    backlog_ -= std::min(backlog_, n);
    if (n == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
      return 0;
    }
    for (size_t i = 0; i < n; ++i) out[i] = uint8_t(next_++ % 200);
    return n;
  }
  pc::audio::Pacing pacing() const override { return pc::audio::Pacing::Device; }
  std::string describe() const override { return "fake"; }

 private:
  size_t backlog_, per_read_;
  uint32_t next_ = 0;
};

struct Hw {
  Hw(const std::string& card, std::unique_ptr<pc::audio::AudioSource> in = nullptr) {
    pc::hw::MachineConfig c;
    auto parsed = pc::hw::parse_card(card);
    EXPECT_TRUE(parsed) << parsed.error().message;
    if (parsed) c.card = *parsed;
    c.input = std::move(in);
    m = std::make_unique<Machine>(clock, memory, std::move(c));
  }
  // 8237 channel 1, auto-initialised, into memory at 0x20000, `count` bytes.
  void dma(uint16_t count) {
    m->outb(0x0A, 0x05);
    m->outb(0x0C, 0x00);
    m->outb(0x0B, 0x55);
    m->outb(0x02, 0x00);
    m->outb(0x02, 0x00);
    m->outb(0x83, 0x02);
    m->outb(0x03, uint8_t((count - 1) & 0xFF));
    m->outb(0x03, uint8_t((count - 1) >> 8));
    m->outb(0x0A, 0x01);
  }
  void dsp(std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) m->outb(0x22C, b);
  }
  pc::RealClock clock;
  pc::ConventionalMemory memory;
  std::unique_ptr<Machine> m;
};

TEST(CardFaults, Sb16RateOfZeroIsHeldAtTheLowestRate) {
  Hw hw("A220 I5 D1 H5 T6 V4.05");
  hw.dma(2048);
  hw.dsp({0x41, 0x00, 0x00});        // output rate 0
  hw.dsp({0xCE, 0x00, 0xFF, 0x03});  // 8-bit auto-initialised input of 1,024
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(hw.m->settle());
  EXPECT_EQ(hw.m->inspect([](auto&, auto&, pc::hw::SoundCard* c) { return c->rate_hz; }), 5000);
  EXPECT_TRUE(hw.m->card_status().running);
}

TEST(CardFaults, InputThatDeliversNothingIsReportedAsTheInput) {
  Hw hw("A220 I5 D1 T3 V2.01", std::make_unique<FakeDevice>(0, 0));
  hw.dma(2048);
  hw.dsp({0x40, 156, 0x48, 0xFF, 0x03, 0x2C});  // 10,000 per second, auto-initialised input
  std::string error;
  const auto start = std::chrono::steady_clock::now();
  while (error.empty() && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    error = hw.m->card_status().stream_error;
  }
  EXPECT_NE(error.find("delivers no samples"), std::string::npos) << error;
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(pc::hw::kInputSilentMs));
}

TEST(CardFaults, DeviceBacklogGoesInNoFasterThanRealTime) {
  // Five seconds queued at once, then nothing new.
  Hw hw("A220 I5 D1 T3 V2.01", std::make_unique<FakeDevice>(50000, 0));
  hw.dma(2048);
  const auto start = std::chrono::steady_clock::now();
  hw.dsp({0x40, 156, 0x48, 0xFF, 0x03, 0x2C});  // blocks of 1,024 at 10,000 per second
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const pc::hw::CardStatus st = hw.m->card_status();
  const double elapsed_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // At most what real time allows (plus the block under way).
  EXPECT_LE(st.blocks_done, int64_t(elapsed_s * 10000 / 1024) + 1) << elapsed_s << " s";
  EXPECT_GT(st.overrun_samples, 40000) << "the old backlog is dropped";
  hw.dsp({0xD0});
}

}  // namespace
