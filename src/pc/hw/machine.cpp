#include "pc/hw/machine.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "pc/pc.h"

namespace pc::hw {

namespace {
bool is_pic_port(uint16_t port) {
  return port == 0x20 || port == 0x21 || port == 0xA0 || port == 0xA1;
}
constexpr uint16_t kGamePort = 0x201;
// Largest piece moved in one go; a fast card moves whole blocks of this size.
constexpr size_t kMaxChunk = 16384;
// How long a piece of output waits for room in a Device sink.
constexpr int kDeviceRoomWaitMs = 250;

using pc::steady_ms;

// The machine whose hardware thread this is, and the vector being delivered
// there: what the BIOS default handler, a plain function like every vector,
// works with.
thread_local Machine* t_machine = nullptr;
thread_local int t_vector = -1;

// The BIOS's handler for a hardware interrupt nobody claimed: a specific end
// of interrupt for its own line when that line is in service (and for the
// cascade once the slave has nothing left in service). A spurious interrupt
// has nothing in service and gets none, so another interrupt's stays.
void bios_default_handler() {
  Machine* m = t_machine;
  const int v = t_vector;
  if (!m) return;
  auto in_service = [m](uint16_t pic) {
    m->outb(pic, 0x0B);
    return m->inb(pic);
  };
  if (v >= 0x08 && v <= 0x0F) {
    const int line = v - 0x08;
    if (in_service(0x20) & (1u << line)) m->outb(0x20, uint8_t(0x60 | line));
  } else if (v >= 0x70 && v <= 0x77) {
    const int line = v - 0x70;
    if (in_service(0xA0) & (1u << line)) m->outb(0xA0, uint8_t(0x60 | line));
    if (in_service(0xA0) == 0 && (in_service(0x20) & 0x04)) m->outb(0x20, 0x62);
  }
}
}  // namespace

Vector Machine::bios_default_vector() { return &bios_default_handler; }

std::string format_access(const PortAccess& a) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s 0x%03x 0x%02x%s",
                a.kind == PortAccess::Kind::In ? "in " : "out", a.port, a.value,
                a.from_interrupt ? " (irq)" : "");
  return buf;
}

Machine::Machine(Clock& clock, ConventionalMemory& memory, MachineConfig config)
    : clock_(clock),
      memory_(memory),
      settings_(config.card),
      input_(std::move(config.input)),
      output_(std::move(config.output)),
      squelch_(std::move(config.squelch)),
      trace_file_(std::move(config.trace_file)),
      dma_(memory) {
  for (int v = 0x08; v <= 0x0F; ++v) vectors_[size_t(v)] = &bios_default_handler;
  for (int v = 0x70; v <= 0x77; ++v) vectors_[size_t(v)] = &bios_default_handler;
  if (settings_.present)
    card_ = std::make_unique<SoundCard>(settings_, static_cast<CardHost&>(*this));
  std::lock_guard<std::mutex> lock(mu_);
  thread_ = std::thread([this] { run(); });
  thread_id_ = thread_.get_id();
}

Machine::~Machine() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
  if (pc_) pc_->audio_pending = nullptr;
}

// ------------------------------------------------------------------ ports

void Machine::record(PortAccess::Kind kind, uint16_t port, uint8_t value) {
  if (!tracing_ && !trace_file_) return;
  PortAccess a{kind, port, value, on_hw_thread()};
  if (tracing_) trace_.push_back(a);
  if (trace_file_) trace_file_.write(a);
}

Result<TraceFile> TraceFile::open(const std::string& path) {
  TraceFile t;
  t.file_.reset(std::fopen(path.c_str(), "w"));
  if (!t.file_) return Error::from_errno(path);
  std::setvbuf(t.file_.get(), nullptr, _IOLBF, 0);
  return t;
}

void TraceFile::write(const PortAccess& a) {
  std::fprintf(file_.get(), "%s\n", format_access(a).c_str());
}

std::unique_lock<std::mutex> Machine::cpu_lock() {
  std::unique_lock<std::mutex> lk(mu_);
  if (!on_hw_thread()) idle_cv_.wait(lk, [&] { return !handler_running_; });
  return lk;
}

uint8_t Machine::inb(uint16_t port) {
  std::unique_lock<std::mutex> lock = cpu_lock();
  uint8_t v = 0xFF;  // nothing answers on an unclaimed port
  if (dma_.claims(port)) {
    v = dma_.read(port);
  } else if (is_pic_port(port)) {
    v = pic_.read(port);
  } else if (card_ && card_->claims(port)) {
    v = card_->read(port);
  } else if (port == kGamePort) {
    v = uint8_t(squelch_ ? (squelch_->switches() & 0xF0) : 0xF0);
  }
  record(PortAccess::Kind::In, port, v);
  return v;
}

void Machine::outb(uint16_t port, uint8_t value) {
  {
    std::unique_lock<std::mutex> lock = cpu_lock();
    record(PortAccess::Kind::Out, port, value);
    if (dma_.claims(port)) {
      dma_.write(port, value);
    } else if (is_pic_port(port)) {
      pic_.write(port, value);
    } else if (card_ && card_->claims(port)) {
      card_->write(port, value);
    }
    ++kicks_;
  }
  cv_.notify_one();
}

void Machine::set_tracing(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  tracing_ = on;
}
std::vector<PortAccess> Machine::trace() {
  std::lock_guard<std::mutex> lock(mu_);
  return trace_;
}
void Machine::clear_trace() {
  std::lock_guard<std::mutex> lock(mu_);
  trace_.clear();
}

// ------------------------------------------------------------------ CPU

Vector Machine::get_vector(uint8_t number) {
  std::unique_lock<std::mutex> lock = cpu_lock();
  return vectors_[number];
}

// Waits out a running handler first, so that a handler already dispatched
// through the old vector has returned before it is replaced.
void Machine::set_vector(uint8_t number, Vector handler) {
  std::unique_lock<std::mutex> lock = cpu_lock();
  vectors_[number] = handler;
}

void Machine::disable() {
  std::unique_lock<std::mutex> lk = cpu_lock();
  if_ = false;
}

void Machine::enable() {
  {
    std::unique_lock<std::mutex> lock = cpu_lock();
    if_ = true;
    ++kicks_;
  }
  cv_.notify_one();
}

bool Machine::interrupt_flag() {
  std::unique_lock<std::mutex> lock = cpu_lock();
  return if_;
}

uint8_t Machine::bios_read_switches() {
  // Firmware reads the game port itself; it is not a program access, so it
  // stays out of the trace (it runs up to 10,000 times per half).
  return uint8_t(squelch_ ? (squelch_->switches() & 0xF0) : 0xF0);
}

void Machine::raise_irq(int line) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    pic_.raise(line);
    ++kicks_;
  }
  cv_.notify_one();
}

void Machine::raise_spurious() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    pic_.raise_spurious();
    ++kicks_;
  }
  cv_.notify_one();
}

bool Machine::settle(int timeout_ms) {
  std::unique_lock<std::mutex> lk(mu_);
  uint64_t target = ++kicks_;
  cv_.notify_one();
  return idle_cv_.wait_for(lk, std::chrono::milliseconds(timeout_ms), [&] {
    return kicks_seen_ >= target && !handler_running_ && !(if_ && pic_.pending());
  });
}

void Machine::attach(Pc* pc) { pc_ = pc; }

// True once a whole pass of the hardware thread that began after this call
// found nothing to deliver and nothing for the card to do.
bool Machine::wait_idle(int real_timeout_ms) {
  std::unique_lock<std::mutex> lk(mu_);
  const uint64_t target = ++kicks_;
  cv_.notify_one();
  return idle_cv_.wait_for(lk, std::chrono::milliseconds(real_timeout_ms),
                           [&] { return stop_ || idle_seen_ >= target; });
}

void Machine::wait_ms(int64_t ms) {
  if (!clock_.is_virtual()) {
    if (ms > 0) {
      clock_.delay_ms(ms);
    } else {
      std::this_thread::yield();
    }
    return;
  }
  const int64_t until = clock_.monotonic_ms() + ms;
  for (;;) {
    const bool idle = wait_idle(50);
    const int64_t now = clock_.monotonic_ms();
    if (now >= until) return;
    if (idle) {
      clock_.delay_ms(until - now);
      return;
    }
  }
}

void Machine::set_handler_entry_hook_for_tests(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(mu_);
  handler_entry_hook_ = std::move(hook);
}

// ------------------------------------------------------------------ flow

void Machine::memory_written() { std::lock_guard<std::mutex> lock(mu_); }

void Machine::set_flow(Flow flow) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    flow_ = std::move(flow);
    ++kicks_;
  }
  cv_.notify_one();
}

void Machine::clear_flow() { set_flow(Flow{}); }

CardStatus Machine::card_status() {
  std::lock_guard<std::mutex> lock(mu_);
  CardStatus s;
  s.present = card_ != nullptr;
  if (!card_) return s;
  s.mode = card_->mode;
  s.running = card_->running();
  s.blocks_done = card_->blocks_done;
  s.dma_stalled = dma_stalled_;
  s.input_ended = input_ended_ && pending_in_.empty();
  s.stream_error = stream_error_;
  if (s.stream_error.empty() && card_->running() && card_->mode == SoundCard::Mode::Input &&
      starving_since_ms_ >= 0 && steady_ms() - starving_since_ms_ > kInputSilentMs)
    s.stream_error = "The sound card's audio input delivers no samples: check the capture device.";
  s.overrun_samples = overrun_samples_;
  return s;
}

Status Machine::prepare_input(const std::function<bool()>& stop) {
  std::lock_guard<std::mutex> io(io_mu_);
  return input_ ? input_->prepare(stop) : ok_status();
}

bool Machine::input_finite() {
  std::lock_guard<std::mutex> io(io_mu_);
  return input_ && input_->finite();
}

audio::Pacing Machine::input_pacing() {
  std::lock_guard<std::mutex> io(io_mu_);
  return input_ ? input_->pacing() : audio::Pacing::Clock;
}

bool Machine::audio_pending() {
  std::lock_guard<std::mutex> lock(mu_);
  if (flow_.backlog && flow_.backlog() > 0) return true;
  if (!card_ || !card_->running() || card_->mode != SoundCard::Mode::Input || !stream_ok_)
    return false;
  if (input_ended_ && pending_in_.empty()) return false;
  if (dma_stalled_) return false;
  if (gated_locked() && card_->block_pos == 0 && !gate_open_locked()) return false;
  return true;
}

bool Machine::gated_locked() const {
  if (!card_) return false;
  audio::Pacing p = audio::Pacing::Clock;
  if (card_->mode == SoundCard::Mode::Input && input_) p = input_->pacing();
  if (card_->mode == SoundCard::Mode::Output && output_) p = output_->pacing();
  if (p == audio::Pacing::Fast) return true;
  return p == audio::Pacing::Clock && clock_.is_virtual();
}

bool Machine::gate_open_locked() {
  if (!flow_.may_start_block) return true;
  return flow_.may_start_block(card_->blocks_done);
}

// ------------------------------------------------------------------ card host

void Machine::card_irq(int line) {
  pic_.raise(line);
  ++kicks_;
}

void Machine::card_stream_start(Stream s, int rate_hz) {
  stream_error_.clear();
  dma_stalled_ = false;
  stream_samples_ = 0;
  stream_t0_ms_ = clock_.monotonic_ms();
  stream_t0_real_ms_ = steady_ms();
  starving_since_ms_ = -1;
  std::lock_guard<std::mutex> io(io_mu_);
  if (rate_hz <= 0) rate_hz = 1;
  if (s == Stream::Input) {
    if (!input_) {
      stream_ok_ = true;
      return;
    }
    Status st = input_->open(rate_hz);
    stream_ok_ = st.ok();
    if (!st) {
      stream_error_ = st.error().message;
      return;
    }
    if (input_->pacing() == audio::Pacing::Device) pending_in_.clear();
    input_->set_running(true);
  } else {
    if (!output_) {
      stream_ok_ = true;
      return;
    }
    Status st = output_->open(rate_hz);
    stream_ok_ = st.ok();
    if (!st) {
      stream_error_ = st.error().message;
      return;
    }
    output_->set_running(true);
  }
}

void Machine::card_stream_stop() {
  std::lock_guard<std::mutex> io(io_mu_);
  if (input_) input_->set_running(false);
  if (output_) {
    output_->flush();
    output_->set_running(false);
  }
}

void Machine::advance_clock(uint32_t samples) {
  if (!clock_.is_virtual() || !card_) return;
  clock_acc_ += int64_t(samples) * 1000;
  int64_t ms = clock_acc_ / card_->rate_hz;
  if (ms > 0) {
    clock_acc_ -= ms * card_->rate_hz;
    clock_.delay_ms(ms);
  }
}

// ------------------------------------------------------------------ hardware thread

void Machine::run() {
  t_machine = this;
  std::unique_lock<std::mutex> lk(mu_);
  while (!stop_) {
    kicks_seen_ = kicks_;
    bool did = deliver(lk);
    if (stop_) break;
    did = step_card(lk) || did;
    if (!did) idle_seen_ = kicks_seen_;
    idle_cv_.notify_all();
    const auto now = std::chrono::steady_clock::now();
    if (did) {
      last_progress_ = now;
      continue;
    }
    // A fast card waiting for the program spins briefly (taking a half does
    // not touch the machine, so nothing wakes us), then polls each
    // millisecond; a paced card sleeps to its next piece.
    if (card_ && card_->running() && gated_locked() && !input_ended_) {
      if (now - last_progress_ < std::chrono::milliseconds(2)) {
        lk.unlock();
        std::this_thread::yield();
        lk.lock();
        continue;
      }
      cv_.wait_for(lk, std::chrono::milliseconds(1),
                   [&] { return stop_ || kicks_ != kicks_seen_; });
      continue;
    }
    // Every port access and every interrupt kicks the thread awake, so the
    // wait only paces a card that the clock or the device drives: a piece of
    // 50 ms at a time is fine-grained enough for halves of a second, and
    // waking less often is what keeps a live capture cheap.
    cv_.wait_for(lk, std::chrono::milliseconds(kIdleWaitMs),
                 [&] { return stop_ || kicks_ != kicks_seen_; });
  }
}

bool Machine::deliver(std::unique_lock<std::mutex>& lk) {
  bool any = false;
  while (if_ && !stop_ && pic_.pending()) {
    int v = pic_.acknowledge();
    if (v < 0) break;
    Vector h = vectors_[size_t(v)];
    std::function<void()> hook = handler_entry_hook_;
    handler_running_ = true;
    lk.unlock();
    if (hook) hook();
    t_vector = v;
    if (h) h();
    t_vector = -1;
    lk.lock();
    handler_running_ = false;
    idle_cv_.notify_all();
    any = true;
  }
  return any;
}

void Machine::note_input(size_t got, bool ended) {
  if (got > 0 || ended)
    starving_since_ms_ = -1;
  else if (starving_since_ms_ < 0)
    starving_since_ms_ = steady_ms();
}

// Reads up to `max` samples of the input into pending_in_, with the lock
// released for the I/O (a device source waits up to `wait_ms` for some; no
// input hears the zero level). False when the card left input meanwhile.
bool Machine::read_input(std::unique_lock<std::mutex>& lk, size_t max, int wait_ms, size_t* got) {
  std::vector<uint8_t> buf(max);
  size_t n = 0;
  bool ended = false;
  lk.unlock();
  {
    std::lock_guard<std::mutex> io(io_mu_);
    if (input_) {
      n = input_->read(buf.data(), max, wait_ms);
      ended = input_->ended();
    } else {
      std::memset(buf.data(), 127, max);
      n = max;
    }
  }
  lk.lock();
  pending_in_.insert(pending_in_.end(), buf.begin(), buf.begin() + long(n));
  input_ended_ = ended;
  note_input(n, ended);
  if (got) *got = n;
  return card_ && card_->running() && card_->mode == SoundCard::Mode::Input;
}

// Takes what the device has queued, waiting a little for the next piece when
// nothing is pending: the device hands samples over, nothing is polled.
bool Machine::pull_device_input(std::unique_lock<std::mutex>& lk) {
  return read_input(lk, kMaxChunk, pending_in_.empty() ? kDeviceWaitMs : 0, nullptr);
}

// How many samples a card paced by the clock (or a live device) may move now,
// at most `want`; 0 when none is due. A live device's backlog beyond what is
// due goes in no faster than the clock, and what is older is lost, as an
// overrun.
size_t Machine::samples_due(size_t want, bool live_input) {
  SoundCard& c = *card_;
  const int64_t elapsed_ms =
      live_input ? steady_ms() - stream_t0_real_ms_ : clock_.monotonic_ms() - stream_t0_ms_;
  int64_t due = elapsed_ms * c.rate_hz / 1000 - stream_samples_;
  if (due > c.rate_hz) {  // far behind (the machine was stopped): do not burst
    stream_samples_ += due - c.rate_hz / 10;
    due = c.rate_hz / 10;
  }
  if (live_input) {
    const size_t keep = size_t(std::max<int64_t>(due, 0)) + size_t(c.rate_hz / 5);
    if (pending_in_.size() > keep) {
      const size_t drop = pending_in_.size() - keep;
      pending_in_.erase(pending_in_.begin(), pending_in_.begin() + long(drop));
      overrun_samples_ += int64_t(drop);
    }
  }
  if (due <= 0) return 0;
  return std::min<size_t>(want, size_t(due));
}

// DMA into memory: the input's samples, read first when too few are pending.
// Returns the step's result when it ends here, or -1 to go on to the block's end.
int Machine::dma_in(std::unique_lock<std::mutex>& lk, size_t want, bool live_input) {
  SoundCard& c = *card_;
  if (!live_input && pending_in_.size() < want) {
    size_t got = 0;
    if (!read_input(lk, want - pending_in_.size(), 5, &got)) return got > 0;
  }
  const size_t n =
      std::min<size_t>(pending_in_.size(), std::min<size_t>(want, c.block_samples - c.block_pos));
  if (n == 0) return 0;
  const size_t moved =
      dma_.transfer(settings_.dma8, Dma8237::Direction::IntoMemory, pending_in_.data(), n);
  if (moved == 0) {
    dma_stalled_ = true;
    return 0;
  }
  dma_stalled_ = false;
  pending_in_.erase(pending_in_.begin(), pending_in_.begin() + long(moved));
  c.block_pos += uint32_t(moved);
  stream_samples_ += int64_t(moved);
  advance_clock(uint32_t(moved));
  return -1;
}

// DMA out of memory into the output, which gets the samples with the lock
// released; a Device sink waits for room, which paces the card. Room comes
// one device buffer at a time (51 ms for 512 samples at 10,000 per second),
// so the wait allows several before it gives a piece up: a shorter one
// dropped samples and let the card run ahead of the speakers. Returns as
// dma_in does.
int Machine::dma_out(std::unique_lock<std::mutex>& lk, size_t want) {
  SoundCard& c = *card_;
  std::vector<uint8_t> buf(want);
  const size_t moved =
      dma_.transfer(settings_.dma8, Dma8237::Direction::OutOfMemory, buf.data(), want);
  if (moved == 0) {
    dma_stalled_ = true;
    return 0;
  }
  dma_stalled_ = false;
  buf.resize(moved);
  if (!c.speaker_on && settings_.version < 0x0400) std::fill(buf.begin(), buf.end(), uint8_t(127));
  c.block_pos += uint32_t(moved);
  stream_samples_ += int64_t(moved);
  advance_clock(uint32_t(moved));
  lk.unlock();
  {
    std::lock_guard<std::mutex> io(io_mu_);
    size_t off = 0;
    while (output_ && off < buf.size()) {
      const size_t w = output_->write(buf.data() + off, buf.size() - off, kDeviceRoomWaitMs);
      if (w == 0) break;
      off += w;
    }
  }
  lk.lock();
  if (!card_ || card_->mode != SoundCard::Mode::Output) return 1;
  return -1;
}

// One step of a running card: the gate of a fast card, the pacing of one
// that a clock or a device drives, the samples in or out, and the block's
// end. True when something was done.
bool Machine::step_card(std::unique_lock<std::mutex>& lk) {
  if (!card_ || !card_->running() || !stream_ok_) return false;
  SoundCard& c = *card_;
  const bool gated = gated_locked();
  if (c.block_pos == 0 && gated && !gate_open_locked()) return false;
  const SoundCard::Mode mode = c.mode;
  audio::Pacing pacing = audio::Pacing::Clock;
  if (mode == SoundCard::Mode::Input && input_) pacing = input_->pacing();
  if (mode == SoundCard::Mode::Output && output_) pacing = output_->pacing();

  // A live device input is sampled in real time like a real card's.
  const bool live_input = mode == SoundCard::Mode::Input && pacing == audio::Pacing::Device;
  if (live_input && !pull_device_input(lk)) return true;
  size_t want = std::min<size_t>(c.block_samples - c.block_pos, kMaxChunk);
  if (!gated && (pacing == audio::Pacing::Clock || live_input)) {
    want = samples_due(want, live_input);
    if (want == 0) return false;
  }
  if (pacing == audio::Pacing::Device && mode == SoundCard::Mode::Output)
    want = std::min<size_t>(want, 512);

  const int ended =
      mode == SoundCard::Mode::Input ? dma_in(lk, want, live_input) : dma_out(lk, want);
  if (ended >= 0) return ended != 0;
  if (c.block_pos >= c.block_samples) {
    c.block_pos = 0;
    ++c.blocks_done;
    c.block_complete();
    if (!c.auto_init) {
      c.mode = SoundCard::Mode::Idle;
      card_stream_stop();
    }
  }
  return true;
}

}  // namespace pc::hw
