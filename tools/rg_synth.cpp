// rg_synth: a synthetic receiver for tests and the demo. Writes a WAV of FM
// discriminator output and, beside it, a CSV of the true first and last
// sample of every transmission.
//
// Without a carrier the discriminator gives loud noise (an open squelch).
// While a transmitter is keyed it gives almost nothing: a small offset for
// the transmitter's frequency error, its CTCSS tone, a little noise set by
// the SNR; at key-up a ringing lock transient, at key-down a short burst
// (the tone's phase reversal) and then the drop back to noise. Transmitters
// are drawn from a seeded generator, so the same options give the same file.
//
// Library mode (--library DIR) writes, for T transmitters keyed K times
// each, the clips F11 cuts from a recording: the 1,200 samples from the
// key-up mark and the 1,200 before the key-down mark, back to back, as raw
// 8-bit files TXnnn.Gkk (transmitter nnn, keying kk), beside a truth.csv.
// Between keyings every transient parameter of a radio drifts by a few
// percent (temperature, battery), and each mark lands up to --jitter samples
// away from the true key-up or key-down, as a user's would. Both modes take
// the transmitters and the keyed signal from the same model below.
//
// The gnuradio family hears handheld's radios through a receiver built from
// GNU Radio's blocks (tools/rg_gr_receiver.py, run as a child), so that a
// chain written elsewhere checks ours; without GNU Radio it exits with 3.
#include <fcntl.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <complex>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Options {
  int rate_hz = 48000;
  int bits = 16;
  double seconds = 600;
  uint32_t seed = 1;
  int transmitters = 4;
  double snr_db = 20;
  double min_length_s = 1.5, max_length_s = 20;
  double min_gap_s = 3.5, max_gap_s = 25;
  double noise_level = 0.6;  // open-squelch noise, of full scale
  std::string out;
  // Library mode.
  std::string library;
  bool rate_given = false;
  int keyings = 10;
  int jitter = 0;       // marks off by up to this many samples either way
  double drift = 0.03;  // keying-to-keying change of each transient parameter (1 sigma)
  bool drift_given = false;
  std::string family = "sketch";
  bool check = false;    // only see whether the family can be made
  double hum_steps = 0;  // mains hum's peak, in 8-bit steps (0: none)
  double hum_hz = 50;
  double fading_hz = 0;        // flat fading's largest Doppler shift (0: none)
  double fading_k = 0;         // its direct path over the scattered power (0: Rayleigh)
  bool pitched_voice = false;  // voice with a pitch, through a transmitter's audio chain
};

// xorshift32: small and the same everywhere.
class Random {
 public:
  explicit Random(uint32_t seed) : s_(seed ? seed : 0x9E3779B9u) {}
  uint32_t next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 17;
    s_ ^= s_ << 5;
    return s_;
  }
  double uniform() { return (next() >> 8) / double(1u << 24); }  // 0 .. 1
  double range(double lo, double hi) { return lo + (hi - lo) * uniform(); }
  double gauss() {  // Box-Muller, one of the pair
    double u = uniform(), v = uniform();
    if (u < 1e-12) u = 1e-12;
    return std::sqrt(-2 * std::log(u)) * std::cos(2 * kPi * v);
  }

 private:
  uint32_t s_;
};

// A stream's own seed from a value another stream drew. xorshift's state is
// its output, so a generator seeded with a drawn value goes on as the
// drawing stream does: clips seeded so would hear one noise, shifted by the
// few draws between them. Mixed (murmur3's finaliser), each has its own.
uint32_t own_stream(uint32_t drawn) {
  drawn ^= drawn >> 16;
  drawn *= 0x85EBCA6Bu;
  drawn ^= drawn >> 13;
  drawn *= 0xC2B2AE35u;
  drawn ^= drawn >> 16;
  return drawn;
}

// A ground loop between the receiver and the card (a scanner wired to a
// desktop's sound card often has one): the mains' hum, added at the card's
// input. Its fundamental at the mains frequency, which lies within 0.05 Hz
// of nominal and is drawn per seed, and a third of it at the third harmonic
// (a rectifier's pulses of current). A recording hears it with one phase
// throughout; each library file was cut at a time of its own.
class Hum {
 public:
  explicit Hum(const Options& o)
      : level_(o.hum_steps / 128),
        hz_(o.hum_hz + Random(o.seed ^ 0x4D41494Eu).range(-0.05, 0.05)),
        r_(o.seed ^ 0x48554D21u) {}
  // At `t` seconds of the recording, of full scale.
  double at(double t) const {
    if (level_ <= 0) return 0;
    const double w = 2 * kPi * hz_;
    return level_ * (std::sin(w * t) + std::sin(3 * w * t + 1.1) / 3);
  }
  // A library file's own time, from a stream of the hum's own (the keyings
  // stay as without hum).
  double file_time() { return r_.range(0, 1000); }

 private:
  double level_, hz_;
  Random r_;
};

// Flat fading, as a mobile on the move hears it: the carrier comes in by
// many paths whose Doppler shifts spread up to +-HZ, so its amplitude fades
// (Rayleigh) and its phase wanders, fastest through a deep fade, where the
// discriminator clicks; with K above 0 a direct path of K times the
// scattered power (Rician). A sum of sinusoids with random arrival angles
// and phases, mean power 1, drawn per seed from a stream of its own so that
// the keyings stay as without it. A recording hears one channel throughout;
// each library clip a stretch of it of its own.
class Fading {
 public:
  static constexpr int kPaths = 16;
  explicit Fading(const Options& o) : hz_(o.fading_hz), k_(o.fading_k), r_(o.seed ^ 0x46414445u) {
    const double turn = r_.range(0, 1);
    for (int n = 0; n < kPaths; ++n) {
      w_[n] = 2 * kPi * hz_ * std::cos(2 * kPi * (n + turn) / kPaths);
      phase_[n] = r_.range(0, 2 * kPi);
    }
    los_w_ = 2 * kPi * hz_ * std::cos(r_.range(0, 2 * kPi));
    los_phase_ = r_.range(0, 2 * kPi);
  }
  bool on() const { return hz_ > 0; }
  double file_time() { return r_.range(0, 1000); }

  // The channel's gain from `t0` seconds on, a step of 1 / rate at a time:
  // each path a phasor turned by its own step (set again from the time now
  // and then, so that rounding does not build up).
  class Clock {
   public:
    Clock() = default;
    Clock(const Fading& f, double t0, double rate) : f_(&f), t0_(t0), dt_(1 / rate) { set(t0); }
    std::complex<double> next() {
      if (!f_) return 1;
      if (m_ > 0 && m_ % 4096 == 0) set(t0_ + double(m_) * dt_);
      ++m_;
      std::complex<double> g = 0;
      for (int k = 0; k < kPaths; ++k) g += path_[k] *= turn_[k];
      los_ *= los_turn_;
      return g * scatter_ + los_;
    }

   private:
    // The phasors one step before `t`: next() turns them before it sums.
    void set(double t) {
      for (int k = 0; k < kPaths; ++k) {
        turn_[k] = std::polar(1.0, f_->w_[k] * dt_);
        path_[k] = std::polar(1.0, f_->w_[k] * (t - dt_) + f_->phase_[k]);
      }
      scatter_ = std::sqrt(1 / ((f_->k_ + 1) * kPaths));
      los_turn_ = std::polar(1.0, f_->los_w_ * dt_);
      los_ = std::polar(std::sqrt(f_->k_ / (f_->k_ + 1)), f_->los_w_ * (t - dt_) + f_->los_phase_);
    }
    const Fading* f_ = nullptr;
    double t0_ = 0, dt_ = 0;
    long m_ = 0;
    std::complex<double> path_[kPaths], turn_[kPaths], los_ = 0, los_turn_ = 1;
    double scatter_ = 1;
  };

 private:
  double hz_, k_;
  Random r_;
  double w_[kPaths], phase_[kPaths], los_w_ = 0, los_phase_ = 0;
};

// ---------------------------------------------------------------- radios
//
// The receiver families: a transmitter as its frequency against time, sent
// through a receiver from the IF on. Every family draws its radios as units
// of a few designs (a design fixes the loop, the tone system and the burst;
// a unit spreads its parts), keys them, and hears them through receivers of
// its own kind. What each family assumes is listed in kFamilies and in the
// README.

enum class ToneSystem { Ctcss, Dcs, None };
enum class Burst { None, Reverse, TurnOff };

struct Design {
  double lock_hz;       // the loop's ringing (its damped natural frequency)
  double damping;       // zeta; 1 or more: no ringing
  double kick_hz;       // frequency error the loop starts from
  double lead_ms;       // the loop starts this long before the carrier rises
  double tail_hz;       // third pole: a slow settling tail of this size...
  double tail_ms;       // ...and time constant; 0: a second-order loop
  double rise_ms;       // the carrier's rise and fall
  double offset_sd_hz;  // unit-to-unit spread of the carrier offset
  ToneSystem tones;
  bool restart_in_phase;  // the encoder starts at phase 0 on every key-up
  Burst burst;
  double burst_deg;  // reverse burst: the phase shift
  double burst_ms;
  double chirp_hz;  // the synthesiser's pull as the carrier drops
  double chirp_ms;
};

struct Family {
  const char* name;
  const char* assumes;
  int designs;            // designs drawn for the family's radios
  double spread;          // unit-to-unit spread of the loop's parts (1 sigma)
  int shared_tones;       // distinct tones among the radios (talk groups)
  double dcs_share;       // radios on DCS instead of CTCSS
  double none_share;      // radios with no tone at all
  double voice_after_ms;  // voice starts this soon after key-up, at the earliest
  // Designs are drawn from these ranges.
  double lock_lo_hz, lock_hi_hz, damping_lo, damping_hi;
  double tail_share;  // designs with a third pole
  double chirp_share;
  bool phase_restart_share;  // true: encoders restart in phase, else run free
  // The receiver.
  double if_hz;                     // IF bandwidth
  int if_order;                     // 4 or 6 poles
  double audio_hz;                  // audio low-pass; 0: de-emphasis instead
  double deemph_hz;                 // de-emphasis corner (one pole) when audio_hz is 0
  double highpass_hz;               // AC coupling; 0: DC coupled
  double scale_lo_hz, scale_hi_hz;  // deviation that reaches full scale
  bool gnuradio = false;            // heard through GNU Radio's blocks instead of ours
};

const Family kFamilies[] = {
    {.name = "handheld",
     .assumes = "4 designs of handhelds, parts spread 4 %; second-order loops ringing at "
                "300 Hz..2 kHz (zeta 0.08..0.3); CTCSS from the standard list, 8 tones shared "
                "by the radios; encoders restart in phase; 180 degree reverse burst; IF 12.5 kHz "
                "(6 poles), flat discriminator tap with a 3.5 kHz low-pass, DC coupled",
     .designs = 4,
     .spread = 0.04,
     .shared_tones = 8,
     .dcs_share = 0,
     .none_share = 0,
     .voice_after_ms = 150,
     .lock_lo_hz = 300,
     .lock_hi_hz = 2000,
     .damping_lo = 0.08,
     .damping_hi = 0.3,
     .tail_share = 0,
     .chirp_share = 0,
     .phase_restart_share = true,
     .if_hz = 12500,
     .if_order = 6,
     .audio_hz = 3500,
     .deemph_hz = 0,
     .highpass_hz = 0,
     .scale_lo_hz = 20000,
     .scale_hi_hz = 32000},
    {.name = "mobile",
     .assumes = "3 designs of mobiles, parts spread 3 %; loops ringing at 40..250 Hz, in the "
                "tone band or below it, some overdamped (zeta 0.3..1.3), half with a third "
                "pole; DCS on 40 % of the radios (6 codes of the usual list, shared), no tone "
                "on 20 %, CTCSS (6 shared tones) on the rest; encoders run free; DCS turn-off "
                "code; IF 11 kHz (4 poles), de-emphasis from 1 kHz, AC coupled at 15 Hz",
     .designs = 3,
     .spread = 0.03,
     .shared_tones = 6,
     .dcs_share = 0.4,
     .none_share = 0.2,
     .voice_after_ms = 300,
     .lock_lo_hz = 40,
     .lock_hi_hz = 250,
     .damping_lo = 0.3,
     .damping_hi = 1.3,
     .tail_share = 0.5,
     .chirp_share = 0.3,
     .phase_restart_share = false,
     .if_hz = 11000,
     .if_order = 4,
     .audio_hz = 0,
     .deemph_hz = 1000,
     .highpass_hz = 15,
     .scale_lo_hz = 16000,
     .scale_hi_hz = 24000},
    {.name = "fleet",
     .assumes = "radios of one model, parts spread 1.5 %; a second-order loop at 500..1200 Hz "
                "(zeta 0.1..0.4), a third pole on some; one CTCSS tone for the whole fleet, "
                "restarted in phase; 120 or 240 degree reverse burst; voice from 30 ms after "
                "key-up; an unkey chirp; IF 15 kHz (4 poles), audio low-pass 3 kHz, AC coupled "
                "at 5 Hz",
     .designs = 1,
     .spread = 0.015,
     .shared_tones = 1,
     .dcs_share = 0,
     .none_share = 0,
     .voice_after_ms = 30,
     .lock_lo_hz = 500,
     .lock_hi_hz = 1200,
     .damping_lo = 0.1,
     .damping_hi = 0.4,
     .tail_share = 0.5,
     .chirp_share = 1.0,
     .phase_restart_share = true,
     .if_hz = 15000,
     .if_order = 4,
     .audio_hz = 3000,
     .deemph_hz = 0,
     .highpass_hz = 5,
     .scale_lo_hz = 20000,
     .scale_hi_hz = 32000},
};

// The gnuradio family: handheld's radios (the same seed gives the same
// radios, keyings and truth) heard through a receiver built from GNU Radio's
// blocks by tools/rg_gr_receiver.py, so that a chain written elsewhere checks
// ours.
const Family& gnuradio_family() {
  static const Family f = [] {
    Family g{};
    for (const Family& f : kFamilies)
      if (std::strcmp(f.name, "handheld") == 0) g = f;
    g.name = "gnuradio";
    g.assumes =
        "handheld's radios, heard through GNU Radio's blocks (needs Debian's gnuradio): "
        "frequency modulator, complex noise at the C/N in the IF bandwidth, IF 12.5 kHz "
        "(firdes low-pass, linear phase), quadrature demodulator, 3.5 kHz firdes audio "
        "low-pass, rational resampler to the card's rate, handheld's gain and DC bias; the "
        "filters' delay taken out";
    g.gnuradio = true;
    return g;
  }();
  return f;
}

const Family* find_family(const std::string& name) {
  for (const Family& f : kFamilies)
    if (name == f.name) return &f;
  if (name == gnuradio_family().name) return &gnuradio_family();
  return nullptr;
}

// Simulation steps per output sample: the IF is simulated at 40 kHz or more.
int sim_decimation(double out_rate) {
  return std::max(1, static_cast<int>(std::ceil(40000 / out_rate)));
}

// The receiver's gain (the deviation that reaches full scale) and the card's
// DC bias: one receiver and card per seed.
struct CardSetting {
  double full_scale_hz, dc;
};

CardSetting card_setting(const Family& f, uint32_t seed) {
  Random g(seed ^ 0xA5A5A5u);
  CardSetting c{};
  c.full_scale_hz = g.range(f.scale_lo_hz, f.scale_hi_hz);
  c.dc = g.range(-0.4, 0.4) / 128;
  return c;
}

constexpr double kCtcss[] = {67.0,  69.3,  71.9,  74.4,  77.0,  79.7,  82.5,  85.4,  88.5,  91.5,
                             94.8,  97.4,  100.0, 103.5, 107.2, 110.9, 114.8, 118.8, 123.0, 127.3,
                             131.8, 136.5, 141.3, 146.2, 151.4, 156.7, 162.2, 167.9, 173.8, 179.9,
                             186.2, 192.8, 203.5, 210.7, 218.1, 225.7, 233.6, 241.8, 250.3};

// DCS codes as radios are programmed with them (octal), and the 23-bit
// word each sends: the code's 9 bits, the marker 100 and the 11 check bits
// of the Golay code x^11+x^10+x^6+x^5+x^4+x^2+1, from bit 0 on.
constexpr uint16_t kDcsCodes[] = {
    023, 025, 026, 031, 032, 036, 043, 047, 051, 053, 054, 065, 071, 072, 073, 074, 114, 115,
    116, 122, 125, 131, 132, 134, 143, 145, 152, 155, 156, 162, 165, 172, 174, 205, 212, 223,
    225, 226, 243, 244, 245, 246, 251, 252, 255, 261, 263, 265, 266, 271, 274, 306, 311, 315,
    325, 331, 332, 343, 346, 351, 356, 364, 365, 371, 411, 412, 413, 423, 431, 432, 445, 446,
    452, 454, 455, 462, 464, 465, 466, 503, 506, 516, 523, 526, 532, 546, 565, 606, 612, 624,
    627, 631, 632, 654, 662, 664, 703, 712, 723, 731, 732, 734, 743, 754};

uint32_t dcs_word(uint16_t code) {
  constexpr uint32_t kGolay = 0xC75;
  const uint32_t data = 0x800u | (code & 0x1FFu);
  uint32_t check = data << 11;
  for (int bit = 22; bit >= 11; --bit)
    if (check & (1u << bit)) check ^= kGolay << (bit - 11);
  return data | (check << 12);
}

struct Radio {
  Design d;
  double offset_hz;
  double tone_hz;     // CTCSS; 0: none
  uint32_t dcs_code;  // 23 bits; 0: none
  double tone_dev_hz;
  int design;  // the family's design it is a unit of
};

// The design of family `f` numbered `k`, drawn from the family's own stream.
Design make_design(const Family& f, int k, uint32_t seed) {
  Random r(seed * 7919u + uint32_t(k) * 104729u + 17u);
  Design d{};
  d.lock_hz = std::exp(r.range(std::log(f.lock_lo_hz), std::log(f.lock_hi_hz)));
  d.damping = r.range(f.damping_lo, f.damping_hi);
  d.kick_hz = r.range(2000, 8000) * (r.uniform() < 0.5 ? -1 : 1);
  d.lead_ms = r.range(0, 2);
  if (r.uniform() < f.tail_share) {
    d.tail_hz = r.range(150, 600) * (r.uniform() < 0.5 ? -1 : 1);
    d.tail_ms = r.range(5, 25);
  }
  d.rise_ms = r.range(0.3, 2.5);
  d.offset_sd_hz = r.range(40, 120);
  d.restart_in_phase = f.phase_restart_share;
  d.burst = Burst::Reverse;
  d.burst_deg = f.designs == 1 ? (r.uniform() < 0.5 ? 120 : 240) : 180;
  d.burst_ms = r.range(120, 200);
  if (r.uniform() < f.chirp_share) {
    d.chirp_hz = r.range(300, 1500) * (r.uniform() < 0.5 ? -1 : 1);
    d.chirp_ms = r.range(2, 8);
  }
  return d;
}

std::vector<Radio> make_radios(const Family& f, int count, uint32_t seed) {
  std::vector<Design> designs;
  for (int k = 0; k < f.designs; ++k) designs.push_back(make_design(f, k, seed));
  Random r(seed);
  std::vector<double> tones;
  for (int k = 0; k < f.shared_tones; ++k)
    tones.push_back(kCtcss[r.next() % (sizeof kCtcss / sizeof kCtcss[0])]);
  // Talk groups on DCS share a code as those on CTCSS share a tone; drawn
  // from a stream of their own, so that the radios' draws stay as they were.
  std::vector<uint32_t> codes;
  Random code_draw(own_stream(seed ^ 0xDC5u));
  for (int k = 0; k < f.shared_tones; ++k)
    codes.push_back(
        dcs_word(kDcsCodes[code_draw.next() % (sizeof kDcsCodes / sizeof kDcsCodes[0])]));
  std::vector<Radio> radios;
  for (int i = 0; i < count; ++i) {
    Radio u{};
    u.design = int(r.next() % designs.size());
    u.d = designs[size_t(u.design)];
    auto part = [&](double v, double k) { return v * (1 + k * f.spread * r.gauss()); };
    u.d.lock_hz = part(u.d.lock_hz, 1);
    u.d.damping = part(u.d.damping, 1);
    u.d.kick_hz = part(u.d.kick_hz, 2);
    u.d.lead_ms = std::max(0.0, part(u.d.lead_ms + 0.2, 3));
    u.d.tail_hz = part(u.d.tail_hz, 2);
    u.d.tail_ms = part(u.d.tail_ms, 1);
    u.d.rise_ms = part(u.d.rise_ms, 2);
    u.d.burst_ms = part(u.d.burst_ms, 1);
    u.d.chirp_hz = part(u.d.chirp_hz, 3);
    u.offset_hz = u.d.offset_sd_hz * r.gauss();
    u.tone_dev_hz = r.range(300, 550);
    const double pick = r.uniform();
    if (pick < f.dcs_share) {
      u.d.tones = ToneSystem::Dcs;
      u.dcs_code = codes[r.next() % codes.size()];
      u.d.burst = Burst::TurnOff;
    } else if (pick < f.dcs_share + f.none_share) {
      u.d.tones = ToneSystem::None;
      u.d.burst = Burst::None;
    } else {
      u.d.tones = ToneSystem::Ctcss;
      u.tone_hz = tones[r.next() % tones.size()];
    }
    radios.push_back(u);
  }
  return radios;
}

// One keying of a radio: what moves from keying to keying.
struct Keying {
  Radio u;
  double length_s;
  double tone_phase;
  double voice_from_s, voice_until_s;  // voice_until before the key-down; none if from >= until
  double voice_dev_hz;
  // Voice as a person's: a pitch of its own, sounded through the
  // transmitter's audio chain, whose high-pass at 300 Hz keeps the tone
  // band clear only so far. Off: band-limited noise.
  bool pitched = false;
  double pitch_hz = 0, intonation = 0;
};

Keying make_keying(const Radio& radio, const Family& f, double length_s, double drift, Random& r,
                   bool pitched) {
  Keying k;
  k.u = radio;
  auto vary = [&](double v, double s) { return v * (1 + s * drift * r.gauss()); };
  k.u.d.lock_hz = vary(radio.d.lock_hz, 1);
  k.u.d.damping = vary(radio.d.damping, 1);
  k.u.d.kick_hz = vary(radio.d.kick_hz, 3);  // where the VCO's steering starts
  k.u.d.lead_ms = vary(radio.d.lead_ms, 2);
  k.u.d.tail_hz = vary(radio.d.tail_hz, 2);
  k.u.d.burst_ms = vary(radio.d.burst_ms, 0.5);
  k.u.offset_hz = radio.offset_hz + 15 * r.gauss();  // temperature
  k.length_s = length_s;
  k.tone_phase = radio.d.restart_in_phase ? 0 : r.range(0, 2 * kPi);
  const bool talks = r.uniform() < 0.8;
  k.voice_from_s = r.range(f.voice_after_ms, 3 * f.voice_after_ms + 400) / 1000;
  k.voice_until_s = talks ? length_s - r.range(0.06, 0.6) : 0;
  k.voice_dev_hz = r.range(600, 1600);
  k.pitched = pitched;
  if (pitched) {  // from a stream of its own, so that the keyings stay as without it
    Random p(own_stream(uint32_t(k.voice_dev_hz * 1e5) ^ uint32_t(length_s * 1e4)));
    k.pitch_hz = p.range(85, 250);  // men's and women's
    k.intonation = p.range(0, 2 * kPi);
  }
  return k;
}

// Biquad, direct form I, from the usual low-pass, high-pass and band-pass
// designs (bilinear transform).
class Biquad {
 public:
  enum Kind { Low, High, Band };
  Biquad(Kind kind, double hz, double q, double rate) {
    const double w = 2 * kPi * hz / rate, c = std::cos(w), a = std::sin(w) / (2 * q);
    double b0, b1, b2;
    if (kind == Low)
      b0 = (1 - c) / 2, b1 = 1 - c, b2 = (1 - c) / 2;
    else if (kind == High)
      b0 = (1 + c) / 2, b1 = -(1 + c), b2 = (1 + c) / 2;
    else
      b0 = a, b1 = 0, b2 = -a;
    const double a0 = 1 + a;
    b0_ = b0 / a0, b1_ = b1 / a0, b2_ = b2 / a0, a1_ = -2 * c / a0, a2_ = (1 - a) / a0;
  }
  double operator()(double x) {
    const double y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
    x2_ = x1_, x1_ = x, y2_ = y1_, y1_ = y;
    return y;
  }

 private:
  double b0_, b1_, b2_, a1_, a2_;
  double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

// A Butterworth low-pass of 2, 4 or 6 poles as biquads.
class Butterworth {
 public:
  Butterworth(int poles, double hz, double rate) {
    static const double q4[] = {0.5412, 1.3066}, q6[] = {0.5176, 0.7071, 1.9319};
    if (poles <= 2)
      stages_.emplace_back(Biquad::Low, hz, 0.7071, rate);
    else if (poles <= 4)
      for (double q : q4) stages_.emplace_back(Biquad::Low, hz, q, rate);
    else
      for (double q : q6) stages_.emplace_back(Biquad::Low, hz, q, rate);
  }
  double operator()(double x) {
    for (Biquad& b : stages_) x = b(x);
    return x;
  }

 private:
  std::vector<Biquad> stages_;
};

// The transmitter: its carrier's amplitude and frequency at each sample of
// the simulation, from `t0` seconds after its key-up on (negative: before).
class Transmitter2 {
 public:
  Transmitter2(const Keying& k, double rate, uint32_t seed)
      : k_(k),
        rate_(rate),
        r_(seed),
        voice_a_(Biquad::Band, 600, 0.7, rate),
        voice_b_(Biquad::Band, 1500, 0.7, rate),
        dcs_(Biquad::Low, 250, 0.7071, rate),
        glottis_(Biquad::Low, 150, 0.5, rate),
        f1_(Biquad::Low, 600, 3, rate),
        f2_(Biquad::Low, 1500, 4, rate),
        clear_a_(Biquad::High, 300, 0.5412, rate),
        clear_b_(Biquad::High, 300, 1.3066, rate) {}
  // Amplitude 0..1 and frequency in Hz at time t (seconds from key-up).
  void at(double t, double* amplitude, double* hz) {
    const Design& d = k_.u.d;
    const double len = k_.length_s;
    const double rise = d.rise_ms / 1000;
    double a = 0;
    if (t >= 0 && t < len) {
      a = 1;
      if (t < rise) a = 0.5 - 0.5 * std::cos(kPi * t / rise);
      if (len - t < rise) a = std::min(a, 0.5 - 0.5 * std::cos(kPi * (len - t) / rise));
    }
    *amplitude = a;
    // The loop, from its own start (lead before the carrier).
    const double tl = t + d.lead_ms / 1000;
    double f = k_.u.offset_hz;
    if (tl >= 0) {
      const double wn = 2 * kPi * d.lock_hz /
                        std::sqrt(std::max(1e-3, 1 - std::min(0.99, d.damping * d.damping)));
      if (d.damping < 1) {
        const double wd = wn * std::sqrt(1 - d.damping * d.damping);
        const double c = d.damping / std::sqrt(1 - d.damping * d.damping);
        f += d.kick_hz * std::exp(-d.damping * wn * tl) *
             (std::cos(wd * tl) - c * std::sin(wd * tl));
      } else {
        const double w = 2 * kPi * d.lock_hz;
        f += d.kick_hz * std::exp(-w * tl) * (1 - w * tl);
      }
      if (d.tail_ms > 0) f += d.tail_hz * std::exp(-tl * 1000 / d.tail_ms);
    } else {
      f += d.kick_hz;
    }
    // The tone, or the digital code, and what each does at key-down.
    const double until = len - t;
    const bool burst = d.burst != Burst::None && until < d.burst_ms / 1000;
    if (d.tones == ToneSystem::Ctcss) {
      double ph = k_.tone_phase + 2 * kPi * k_.u.tone_hz * t;
      if (burst) ph += d.burst_deg * kPi / 180;
      f += k_.u.tone_dev_hz * std::sin(ph);
    } else if (d.tones == ToneSystem::Dcs) {
      double level;
      if (burst) {
        level = std::sin(2 * kPi * 134.4 / 2 * t) > 0 ? 1 : -1;  // the turn-off code
      } else {
        const double bits = (t + k_.tone_phase) * 134.4;
        const long bit = static_cast<long>(std::floor(bits));
        level = (k_.u.dcs_code >> ((bit % 23 + 23) % 23)) & 1 ? 1 : -1;
      }
      f += k_.u.tone_dev_hz * dcs_(level);
    }
    // Voice: band-limited noise with a syllabic envelope.
    double v = voice_b_(voice_a_(r_.gauss()));
    if (k_.pitched) {
      // Glottal pulses at a pitch that rises and falls with the phrase,
      // falling off above it; two formants (resonators flat below them);
      // the transmitter's 4-pole high-pass at 300 Hz, 24 dB down at 150 Hz.
      // Scaled to the noise voice's power.
      const double pitch = k_.pitch_hz * (1 + 0.12 * std::sin(2 * kPi * 0.6 * t + k_.intonation) +
                                          0.04 * std::sin(2 * kPi * 2.1 * t + 2 * k_.intonation));
      glottal_phase_ += pitch / rate_;
      double pulse = 0;
      if (glottal_phase_ >= 1) glottal_phase_ -= 1, pulse = std::sqrt(rate_ / pitch);
      v = kPitchedGain * clear_b_(clear_a_(f2_(f1_(glottis_(pulse)))));
    }
    if (t > k_.voice_from_s && t < k_.voice_until_s) {
      // Syllables at about 3 a second, words with pauses between them.
      const double syllable = std::max(0.0, std::sin(2 * kPi * 3.1 * t + k_.tone_phase)) *
                              (std::sin(2 * kPi * 0.45 * t + 2 * k_.tone_phase) > -0.4 ? 1 : 0);
      f += k_.voice_dev_hz * 2.2 * v * syllable;
    }
    if (d.chirp_ms > 0 && until < d.chirp_ms / 1000 && until > 0) {
      const double x = 1 - until / (d.chirp_ms / 1000);
      f += d.chirp_hz * x * x;
    }
    *hz = f;
  }

 private:
  // The pitched voice's power over the noise voice's, made up (measured
  // over a minute of each at 48 kHz).
  static constexpr double kPitchedGain = 5.9;
  Keying k_;
  double rate_;
  Random r_;
  Biquad voice_a_, voice_b_, dcs_;
  Biquad glottis_, f1_, f2_, clear_a_, clear_b_;
  double glottal_phase_ = 0;
};

// A receiver of a family from its IF on, at `sim_rate`, giving audio at
// sim_rate / decimation after the card's anti-alias filter.
class Receiver {
 public:
  Receiver(const Family& f, double snr_db, double out_rate, uint32_t seed, uint32_t noise_seed)
      : f_(f),
        r_(noise_seed),
        decimate_(sim_decimation(out_rate)),
        rate_(out_rate * decimate_),
        if_i_(f.if_order, f.if_hz / 2, rate_),
        if_q_(f.if_order, f.if_hz / 2, rate_),
        audio_(4, f.audio_hz > 0 ? f.audio_hz : 4000, rate_),
        deemph_a_(1 - std::exp(-2 * kPi * (f.deemph_hz > 0 ? f.deemph_hz : 300) / rate_)),
        hp_a_(f.highpass_hz > 0 ? std::exp(-2 * kPi * f.highpass_hz / rate_) : 0),
        card_(6, 0.42 * out_rate, rate_) {
    const CardSetting card = card_setting(f, seed);
    full_scale_hz_ = card.full_scale_hz;
    card_dc_ = card.dc;
    // Noise over the whole simulated band, so that the IF's bandwidth holds
    // C/N = snr: per component sigma^2 = rate / (2 B rho).
    sigma_ = std::sqrt(rate_ / (2 * f.if_hz * std::pow(10.0, snr_db / 10)));
  }
  double rate() const { return rate_; }
  int decimation() const { return decimate_; }
  // The carrier faded by `f` from `t0` seconds of its channel on.
  void fade(const Fading& f, double t0) {
    if (!f.on()) return;
    fading_ = true;
    clock_ = Fading::Clock(f, t0, rate_);
  }
  // One sample at the simulation rate, the card's input of full scale -1..1
  // after its anti-alias filter (the caller keeps every decimation-th).
  double step(double amplitude, double phase) {
    double ci = amplitude * std::cos(phase), cq = amplitude * std::sin(phase);
    if (fading_) {
      const std::complex<double> c = std::complex<double>(ci, cq) * clock_.next();
      ci = c.real(), cq = c.imag();
    }
    const double i = if_i_(ci + sigma_ * r_.gauss());
    const double q = if_q_(cq + sigma_ * r_.gauss());
    // Limiter and discriminator: the phase step between samples.
    const double re = i * pi_ + q * pq_, im = q * pi_ - i * pq_;
    pi_ = i, pq_ = q;
    double hz = std::atan2(im, re) * rate_ / (2 * kPi);
    if (f_.audio_hz > 0)
      hz = audio_(hz);
    else
      deemph_ += deemph_a_ * (hz - deemph_), hz = deemph_;
    if (hp_a_ > 0) {  // one-pole AC coupling
      const double y = hp_a_ * (hp_y_ + hz - hp_x_);
      hp_x_ = hz, hp_y_ = y, hz = y;
    }
    return card_(hz / full_scale_hz_) + card_dc_;
  }

 private:
  const Family& f_;
  Random r_;
  int decimate_;
  double rate_;
  Butterworth if_i_, if_q_, audio_;
  double deemph_a_, deemph_ = 0, hp_a_, hp_x_ = 0, hp_y_ = 0;
  Butterworth card_;
  double full_scale_hz_ = 16000, card_dc_ = 0, sigma_ = 1;
  double pi_ = 1, pq_ = 0;
  bool fading_ = false;
  Fading::Clock clock_;
};

// `count` samples at the output rate of keying `k` heard through `rx`, from
// output sample `first` (0: the key-up) on; a stretch before them settles
// the filters.
std::vector<double> hear(const Keying& k, Receiver& rx, long first, long count, uint32_t seed) {
  Transmitter2 tx(k, rx.rate(), seed);
  const int dec = rx.decimation();
  const long warm = static_cast<long>(0.05 * rx.rate());
  std::vector<double> out;
  out.reserve(static_cast<size_t>(count));
  double phase = 0;
  for (long m = 0; static_cast<long>(out.size()) < count; ++m) {
    const double t = (double(first) * dec + double(m - warm)) / rx.rate();
    double a, hz;
    tx.at(t, &a, &hz);
    phase = std::fmod(phase + 2 * kPi * hz / rx.rate(), 2 * kPi);
    const double v = rx.step(a, phase);
    if (m >= warm && (m - warm) % dec == 0) out.push_back(v);
  }
  return out;
}

struct Transmitter {
  double offset;       // frequency error, as a level of full scale
  double ctcss_hz;     // 67 .. 150 Hz
  double ctcss_level;  // of full scale
  double ring_hz;      // key-up lock transient
  double ring_level;
  double ring_decay_s;
  double burst_s;  // key-down burst length
};

Transmitter make_transmitter(Random& r) {
  static constexpr double kTones[] = {67.0,  71.9,  77.0,  82.5,  88.5,  94.8,
                                      100.0, 103.5, 107.2, 110.9, 114.8, 118.8,
                                      123.0, 127.3, 131.8, 136.5, 141.3, 146.2};
  Transmitter t;
  t.offset = r.range(-0.004, 0.004);
  t.ctcss_hz = kTones[r.next() % (sizeof kTones / sizeof kTones[0])];
  t.ctcss_level = r.range(0.015, 0.025);
  t.ring_hz = r.range(300, 1200);
  t.ring_level = r.range(0.2, 0.5);
  t.ring_decay_s = r.range(0.01, 0.04);
  t.burst_s = r.range(0.02, 0.06);
  return t;
}

// Another keying of the same radio: every transient parameter moves by a few
// percent; the CTCSS tone (a synthesised frequency) stays.
Transmitter drifted(const Transmitter& t, Random& r, double drift) {
  auto vary = [&](double v) { return v * (1 + drift * r.gauss()); };
  Transmitter d = t;
  d.offset = vary(t.offset);
  d.ctcss_level = vary(t.ctcss_level);
  d.ring_hz = vary(t.ring_hz);
  d.ring_level = vary(t.ring_level);
  d.ring_decay_s = vary(t.ring_decay_s);
  d.burst_s = vary(t.burst_s);
  return d;
}

// The discriminator output of a keyed transmitter, `since` seconds after its
// key-up and `until` seconds before its key-down, with the CTCSS tone at
// `phase`.
double keyed_sample(const Transmitter& t, double since, double until, double phase, double snr_db,
                    Random& r) {
  const double noise = t.ctcss_level * std::pow(10.0, -snr_db / 20) * r.gauss();
  double tone = t.ctcss_level * std::sin(phase);
  if (until < t.burst_s) tone = -2 * tone + 0.1 * std::sin(2 * kPi * 40 * until);  // burst
  double x = t.offset + tone + noise;
  x += t.ring_level * std::exp(-since / t.ring_decay_s) * std::cos(2 * kPi * t.ring_hz * since);
  return x;
}

double squelch_noise(const Options& o, Random& r) { return o.noise_level * (2 * r.uniform() - 1); }

// As the capture gives it: libsndfile's unsigned byte scale.
uint8_t to_byte(double x) {
  double v = 128.0 + x * 128.0;
  v = std::min(255.0, std::max(0.0, v));
  return static_cast<uint8_t>(v + 0.5);
}

void usage() {
  std::printf(
      "Usage: rg_synth [OPTIONS] OUT.wav\n"
      "Writes synthetic FM discriminator audio with keyed transmissions, and\n"
      "OUT.csv beside it: transmitter,start_sample,end_sample per transmission\n"
      "(samples at the WAV's rate; end is the first sample after it).\n"
      "\n"
      "  --rate HZ          sample rate (default 48000)\n"
      "  --bits 8|16        sample width (default 16)\n"
      "  --seconds S        length (default 600)\n"
      "  --seed N           seed of the transmitters and timing (default 1)\n"
      "  --transmitters K   number of transmitters taking turns (default 4)\n"
      "  --snr DB           carrier tone over its noise (default 20)\n"
      "  --length MIN,MAX   transmission length in seconds (default 1.5,20)\n"
      "  --gap MIN,MAX      quiet time between transmissions (default 3.5,25)\n"
      "  --family NAME      the model: sketch (default, the first audio-level\n"
      "                     sketch), or a receiver family: handheld, mobile,\n"
      "                     fleet (the transmitter as frequency against time\n"
      "                     through IF filter, noise at --snr as C/N in the IF\n"
      "                     bandwidth, limiter-discriminator, audio filters, the\n"
      "                     card's anti-alias filter and gain), or gnuradio\n"
      "                     (handheld's radios through a receiver of GNU Radio's\n"
      "                     blocks: needs Debian's gnuradio, else exit status 3)\n"
      "  --hum STEPS[,HZ]   mains hum at the card's input, as from a ground loop:\n"
      "                     STEPS of 8-bit steps at its peak, at HZ (50, or 60),\n"
      "                     a third of it at 3 x HZ (default: none)\n"
      "  --fading HZ[,K]    a receiver family's carrier faded as a mobile on the\n"
      "                     move hears it: paths with Doppler shifts up to HZ\n"
      "                     (about 7 at 150 MHz and 50 km/h), Rayleigh, or with\n"
      "                     a direct path K times the scattered power (default:\n"
      "                     none)\n"
      "  --voice KIND       noise (default: band-limited noise in syllables) or\n"
      "                     pitched (a talker's pitch of 85..250 Hz, rising and\n"
      "                     falling, through formants and the transmitter's\n"
      "                     4-pole high-pass at 300 Hz)\n"
      "  --families         what each family assumes, and exit\n"
      "  --check            with --family: exit 0 when the family can be made\n"
      "                     here, 3 when it cannot (gnuradio without GNU Radio)\n"
      "  --help             show this help\n"
      "\n"
      "Library mode: rg_synth --library DIR [OPTIONS]\n"
      "Writes TXnnn.Gkk for transmitter nnn's keying kk: 1,200 raw 8-bit samples\n"
      "from the key-up mark, then the 1,200 before the key-down mark, as F11 cuts\n"
      "them; and DIR/truth.csv: file,transmitter,keying,up_jitter,down_jitter,\n"
      "design,tone: the design the radio is a unit of (in the sketch, each radio's\n"
      "own) and its signalling (CTCSS in Hz, DCS as D and its 23-bit word in hex,\n"
      "or none).\n"
      "  --transmitters T   transmitters (default 4, at most 1000)\n"
      "  --keyings K        keyings of each (default 10, at most 100)\n"
      "  --jitter N         marks off by up to N samples either way (default 0)\n"
      "  --drift PCT        keying-to-keying change of every transient parameter,\n"
      "                     in percent, one sigma (default 3; 1 for the receiver\n"
      "                     families, whose loops drift less than a sketch)\n"
      "  --seed, --snr, --length, --hum, --fading, --voice as above; --rate\n"
      "  defaults to 10000 here\n");
}

bool parse_pair(const char* s, double* a, double* b) {
  char* end = nullptr;
  *a = std::strtod(s, &end);
  if (*end != ',') return false;
  *b = std::strtod(end + 1, &end);
  return *end == 0 && *a > 0 && *b >= *a;
}

bool parse(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--help") {
      usage();
      std::exit(0);
    } else if (a == "--rate" && (v = value())) {
      o->rate_hz = std::atoi(v);
      o->rate_given = true;
    } else if (a == "--library" && (v = value())) {
      o->library = v;
    } else if (a == "--keyings" && (v = value())) {
      o->keyings = std::atoi(v);
    } else if (a == "--jitter" && (v = value())) {
      o->jitter = std::atoi(v);
    } else if (a == "--drift" && (v = value())) {
      o->drift = std::atof(v) / 100;
      o->drift_given = true;
    } else if (a == "--family" && (v = value())) {
      o->family = v;
      if (o->family != "sketch" && !find_family(o->family)) return false;
    } else if (a == "--check") {
      o->check = true;
    } else if (a == "--families") {
      std::printf(
          "sketch: the first model, at audio level: each radio a tone of its own, an offset, "
          "a ringing lock transient above the tone band, white open-squelch noise\n");
      for (const Family& f : kFamilies) std::printf("%s: %s\n", f.name, f.assumes);
      std::printf("%s: %s\n", gnuradio_family().name, gnuradio_family().assumes);
      std::exit(0);
    } else if (a == "--bits" && (v = value())) {
      o->bits = std::atoi(v);
    } else if (a == "--seconds" && (v = value())) {
      o->seconds = std::atof(v);
    } else if (a == "--seed" && (v = value())) {
      o->seed = uint32_t(std::strtoul(v, nullptr, 10));
    } else if (a == "--transmitters" && (v = value())) {
      o->transmitters = std::atoi(v);
    } else if (a == "--snr" && (v = value())) {
      o->snr_db = std::atof(v);
    } else if (a == "--length" && (v = value())) {
      if (!parse_pair(v, &o->min_length_s, &o->max_length_s)) return false;
    } else if (a == "--gap" && (v = value())) {
      if (!parse_pair(v, &o->min_gap_s, &o->max_gap_s)) return false;
    } else if (a == "--hum" && (v = value())) {
      char* end = nullptr;
      o->hum_steps = std::strtod(v, &end);
      if (*end == ',') o->hum_hz = std::strtod(end + 1, &end);
      if (*end != 0 || !(o->hum_steps >= 0 && o->hum_steps <= 64) ||
          (o->hum_hz != 50 && o->hum_hz != 60))
        return false;
    } else if (a == "--voice" && (v = value())) {
      if (std::strcmp(v, "pitched") == 0)
        o->pitched_voice = true;
      else if (std::strcmp(v, "noise") != 0)
        return false;
    } else if (a == "--fading" && (v = value())) {
      char* end = nullptr;
      o->fading_hz = std::strtod(v, &end);
      if (*end == ',') o->fading_k = std::strtod(end + 1, &end);
      if (*end != 0 || !(o->fading_hz > 0 && o->fading_hz <= 200) ||
          !(o->fading_k >= 0 && o->fading_k <= 100))
        return false;
    } else if (!a.empty() && a[0] != '-' && o->out.empty()) {
      o->out = a;
    } else {
      return false;
    }
  }
  if (o->check) return o->out.empty() && o->library.empty();
  if (o->pitched_voice && o->family == "sketch") {
    std::fprintf(stderr,
                 "rg_synth: --voice pitched needs a receiver family: the sketch has none\n");
    return false;
  }
  if (o->fading_hz > 0 && o->family == "sketch") {
    std::fprintf(stderr, "rg_synth: --fading needs a receiver family: the sketch has no carrier\n");
    return false;
  }
  if (!o->library.empty()) {
    if (!o->rate_given) o->rate_hz = 10000;
    return o->out.empty() && o->rate_hz >= 8000 && o->rate_hz <= 384000 && o->transmitters > 0 &&
           o->transmitters <= 1000 && o->keyings > 0 && o->keyings <= 100 && o->jitter >= 0 &&
           o->jitter <= 1000 && o->drift >= 0 && o->drift < 1;
  }
  return !o->out.empty() && o->rate_hz >= 8000 && o->rate_hz <= 384000 &&
         (o->bits == 8 || o->bits == 16) && o->seconds > 0 && o->transmitters > 0;
}

}  // namespace

namespace {

bool write_clip(const std::string& path, const std::vector<uint8_t>& clip) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(clip.data(), 1, clip.size(), f) != clip.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "rg_synth: %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

uint8_t level_byte(double x) {  // -1..1 of full scale, as the card gives it
  return static_cast<uint8_t>(std::lround(std::clamp(128.0 + x * 128.0, 0.0, 255.0)));
}

// truth.csv: which radio each file is, and what the radio is.
constexpr char kTruthHeader[] = "file,transmitter,keying,up_jitter,down_jitter,design,tone\n";

std::string truth_row(const std::string& name, int tx, int keying, int up, int down,
                      const std::string& radio) {
  return name + "," + std::to_string(tx) + "," + std::to_string(keying) + "," + std::to_string(up) +
         "," + std::to_string(down) + "," + radio + "\n";
}

// A radio's design and signalling, as truth.csv's last columns give them.
std::string radio_truth(const Radio& u) {
  char tone[16] = "none";
  if (u.d.tones == ToneSystem::Ctcss)
    std::snprintf(tone, sizeof tone, "%.1f", u.tone_hz);
  else if (u.d.tones == ToneSystem::Dcs)
    std::snprintf(tone, sizeof tone, "D%06X", unsigned(u.dcs_code));
  return std::to_string(u.design) + "," + tone;
}

// The library's truth.csv and its summary line; the status to exit with.
int finish_library(const Options& o, const Family& fam, const std::string& dir,
                   const std::string& truth, double drift) {
  const std::string csv = dir + "truth.csv";
  std::FILE* c = std::fopen(csv.c_str(), "w");
  if (!c || std::fputs(truth.c_str(), c) < 0 || std::fclose(c) != 0) {
    std::fprintf(stderr, "rg_synth: %s: %s\n", csv.c_str(), std::strerror(errno));
    return 1;
  }
  std::printf("%s: %s, %d transmitters x %d keyings, %.0f dB, jitter %d, drift %.1f %%\n",
              o.library.c_str(), fam.name, o.transmitters, o.keyings, o.snr_db, o.jitter,
              drift * 100);
  return 0;
}

// A receiver family's library: every clip heard through the one receiver of
// the library (its gain and its card), each with noise of its own.
int write_family_library(const Options& o, const Family& fam) {
  const std::vector<Radio> radios = make_radios(fam, o.transmitters, o.seed);
  Random r(o.seed ^ 0x5EED5EEDu);
  const double drift = o.drift_given ? o.drift : 0.01;
  constexpr int kClip = 1200;
  Hum hum(o);
  Fading fading(o);
  std::string dir = o.library;
  if (dir.back() != '/') dir += '/';
  std::string truth = kTruthHeader;
  for (int k = 0; k < o.keyings; ++k) {
    for (int tx = 0; tx < o.transmitters; ++tx) {
      const double len_s = r.range(o.min_length_s, o.max_length_s);
      const Keying key = make_keying(radios[size_t(tx)], fam, len_s, drift, r, o.pitched_voice);
      auto jitter = [&] {
        return o.jitter ? int(r.next() % uint32_t(2 * o.jitter + 1)) - o.jitter : 0;
      };
      const int up = jitter(), down = jitter();
      const long len = static_cast<long>(len_s * o.rate_hz);
      std::vector<uint8_t> clip;
      const uint32_t s1 = own_stream(r.next()), s2 = own_stream(r.next()),
                     s3 = own_stream(r.next()), s4 = own_stream(r.next());
      const double t0 = hum.file_time();
      const double t_fade = fading.on() ? fading.file_time() : 0;
      auto heard = [&](const std::vector<double>& v, long first) {
        for (size_t j = 0; j < v.size(); ++j)
          clip.push_back(level_byte(v[j] + hum.at(t0 + double(first + long(j)) / o.rate_hz)));
      };
      // hear() starts its receiver 0.05 s before the clip's first sample.
      auto faded = [&](Receiver& rx, long first) {
        rx.fade(fading, t_fade + double(first) / o.rate_hz - 0.05);
        return &rx;
      };
      Receiver rx_up(fam, o.snr_db, o.rate_hz, o.seed, s1);
      heard(hear(key, *faded(rx_up, up), up, kClip, s2), up);
      Receiver rx_down(fam, o.snr_db, o.rate_hz, o.seed, s3);
      heard(hear(key, *faded(rx_down, len + down - kClip), len + down - kClip, kClip, s4),
            len + down - kClip);
      char name[32];
      std::snprintf(name, sizeof name, "TX%03d.G%02d", tx, k);
      if (!write_clip(dir + name, clip)) return 1;
      truth += truth_row(name, tx, k, up, down, radio_truth(radios[size_t(tx)]));
    }
  }
  return finish_library(o, fam, dir, truth, drift);
}

// A transmission of a recording: the radio and its first and last + 1 sample.
struct Key {
  int tx;
  int64_t start, end;
};

// ------------------------------------------------------------ gnuradio
//
// The gnuradio family's receiver is tools/rg_gr_receiver.py, kept beside
// this program, run by Debian's own Python (the one that sees Debian's
// gnuradio modules) with an argument vector, never through a shell. A
// thread streams the transmitter to it as (Hz, amplitude) float pairs at the
// IF rate; this thread reads back the card's input at the card's rate.

constexpr const char* kGnuradioPython = "/usr/bin/python3";
constexpr int kGnuradioMissing = 3;     // our exit status, and the script's
constexpr double kGnuradioTailS = 0.1;  // IF after the last sample: the filters look ahead

// Beside this program, never in the current folder (which may hold anyone's
// files); empty when this program's own folder is unknown.
std::string gnuradio_script() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  std::string dir(self, size_t(n));
  const size_t slash = dir.rfind('/');
  if (slash == std::string::npos) return {};
  return dir.substr(0, slash) + "/rg_gr_receiver.py";
}

class GnuradioReceiver {
 public:
  GnuradioReceiver() = default;
  GnuradioReceiver(const GnuradioReceiver&) = delete;
  GnuradioReceiver& operator=(const GnuradioReceiver&) = delete;
  // Left early (an error of ours): the script is stopped, so that the
  // writer's next write fails instead of waiting for a reader.
  ~GnuradioReceiver() {
    if (pid_ > 0) kill(pid_, SIGTERM);
    close_fd(from_);
    if (writer_.joinable()) writer_.join();
    close_fd(to_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }

  // Starts the script with `args`; 0, or the exit status to end with (after
  // saying why).
  int start(const std::vector<std::string>& args) {
    const std::string script = gnuradio_script();
    if (script.empty()) {
      std::fprintf(stderr, "rg_synth: cannot find its own folder, where rg_gr_receiver.py is\n");
      return 1;
    }
    if (access(script.c_str(), R_OK) != 0) {
      std::fprintf(stderr, "rg_synth: %s: %s (it belongs beside rg_synth)\n", script.c_str(),
                   std::strerror(errno));
      return 1;
    }
    std::signal(SIGPIPE, SIG_IGN);  // a receiver that stops reading is an error, not our end
    std::vector<std::string> argv = {kGnuradioPython, script};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return fail_pipe();
    if (pipe2(out, O_CLOEXEC) != 0) {
      close(in[0]), close(in[1]);
      return fail_pipe();
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    const int rc = posix_spawn(&pid_, kGnuradioPython, &fa, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]), close(out[1]);
    to_ = in[1], from_ = out[0];
    if (rc != 0) {
      pid_ = -1;
      std::fprintf(stderr,
                   "rg_synth: %s: %s; the gnuradio family needs Debian's python3 and gnuradio "
                   "(scripts/bootstrap --gnuradio)\n",
                   kGnuradioPython, std::strerror(rc));
      return kGnuradioMissing;
    }
    return 0;
  }

  // Runs `produce(emit)` on a thread of its own; emit(hz, amplitude) sends
  // one IF sample and returns false once the receiver has stopped reading.
  template <typename Produce>
  void feed(Produce produce) {
    writer_ = std::thread([this, produce]() mutable {
      std::vector<float> buf;
      buf.reserve(1 << 15);
      bool ok = true;
      auto flush = [&] {
        ok = ok && write_all(to_, buf.data(), buf.size() * sizeof(float));
        buf.clear();
        return ok;
      };
      auto emit = [&](double hz, double amplitude) {
        buf.push_back(float(hz));
        buf.push_back(float(amplitude));
        return buf.size() < buf.capacity() || flush();
      };
      produce(emit);
      flush();
      close_fd(to_);
    });
  }

  // Reads up to `count` card samples; fewer means the receiver stopped.
  size_t read(float* out, size_t count) {
    size_t got = 0;
    auto* bytes = reinterpret_cast<char*>(out);
    while (got < count * sizeof(float)) {
      const ssize_t n = ::read(from_, bytes + got, count * sizeof(float) - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += size_t(n);
    }
    return got / sizeof(float);
  }

  // Waits for the script; 0 when it ended well, else the exit status to end
  // with (after saying why).
  int finish() {
    close_fd(from_);
    if (writer_.joinable()) writer_.join();
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 0;
    if (WIFEXITED(status) && WEXITSTATUS(status) == kGnuradioMissing) return kGnuradioMissing;
    if (WIFEXITED(status))
      std::fprintf(stderr, "rg_synth: the gnuradio receiver failed (exit status %d)\n",
                   WEXITSTATUS(status));
    else
      std::fprintf(stderr, "rg_synth: the gnuradio receiver was killed by signal %d\n",
                   WTERMSIG(status));
    return 1;
  }

 private:
  static void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  static bool write_all(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t n = ::write(fd, p, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;  // EPIPE: the receiver has gone
      p += n, size -= size_t(n);
    }
    return true;
  }
  static int fail_pipe() {
    std::fprintf(stderr, "rg_synth: pipe: %s\n", std::strerror(errno));
    return 1;
  }

  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  std::thread writer_;
};

// What the script needs to know of the receiver.
std::vector<std::string> gnuradio_args(const Family& fam, const Options& o, double out_rate,
                                       uint32_t noise_seed, long samples) {
  const double snr_db = o.snr_db;
  const uint32_t seed = o.seed;
  const int dec = sim_decimation(out_rate);
  const CardSetting card = card_setting(fam, seed);
  auto num = [](double v) {
    char s[64];
    std::snprintf(s, sizeof s, "%.17g", v);
    return std::string(s);
  };
  return {"--if-rate",
          num(out_rate * dec),
          "--decimation",
          std::to_string(dec),
          "--samples",
          std::to_string(samples),
          "--cn-db",
          num(snr_db),
          "--if-hz",
          num(fam.if_hz),
          "--audio-hz",
          num(fam.audio_hz),
          "--full-scale-hz",
          num(card.full_scale_hz),
          "--dc",
          num(card.dc),
          "--seed",
          std::to_string(noise_seed % 0x7FFFFFFEu + 1),  // GNU Radio takes 0 as "from the clock"
          "--fading-hz",
          num(o.fading_hz),
          "--fading-k",
          num(o.fading_k)};
}

// --check: whether the family can be made here.
int check_family(const Family& fam) {
  if (!fam.gnuradio) return 0;
  GnuradioReceiver gr;
  if (const int rc = gr.start({"--check"})) return rc;
  gr.feed([](auto&) {});
  return gr.finish();
}

// A gnuradio library: the clips of write_family_library, from the same draws,
// heard through one GNU Radio receiver. Every clip's stretch of IF is sent
// with a settling stretch before it and a guard after it (the linear-phase
// filters look ahead), all in one stream.
int write_gnuradio_library(const Options& o, const Family& fam) {
  const std::vector<Radio> radios = make_radios(fam, o.transmitters, o.seed);
  Random r(o.seed ^ 0x5EED5EEDu);
  const double drift = o.drift_given ? o.drift : 0.01;
  constexpr long kClip = 1200;
  struct Plan {
    Keying key;
    long first[2];
    uint32_t seed[2];
    std::string name, truth;
  };
  std::vector<Plan> plans;
  for (int k = 0; k < o.keyings; ++k) {
    for (int tx = 0; tx < o.transmitters; ++tx) {
      const double len_s = r.range(o.min_length_s, o.max_length_s);
      Plan p{
          make_keying(radios[size_t(tx)], fam, len_s, drift, r, o.pitched_voice), {}, {}, {}, {}};
      auto jitter = [&] {
        return o.jitter ? int(r.next() % uint32_t(2 * o.jitter + 1)) - o.jitter : 0;
      };
      const int up = jitter(), down = jitter();
      const long len = static_cast<long>(len_s * o.rate_hz);
      r.next();  // our own receiver's noise seeds, drawn so that the keyings stay the same
      p.seed[0] = own_stream(r.next());
      r.next();
      p.seed[1] = own_stream(r.next());
      p.first[0] = up;
      p.first[1] = len + down - kClip;
      char name[32];
      std::snprintf(name, sizeof name, "TX%03d.G%02d", tx, k);
      p.name = name;
      p.truth = truth_row(p.name, tx, k, up, down, radio_truth(radios[size_t(tx)]));
      plans.push_back(std::move(p));
    }
  }
  const int dec = sim_decimation(o.rate_hz);
  const double rate = double(o.rate_hz) * dec;
  const long warm = static_cast<long>(std::ceil(0.05 * o.rate_hz));  // card samples
  const long guard = static_cast<long>(std::ceil(0.01 * o.rate_hz));
  const long segment = warm + kClip + guard;
  GnuradioReceiver gr;
  if (const int rc = gr.start(gnuradio_args(fam, o, o.rate_hz, o.seed * 2654435761u + 7,
                                            long(plans.size()) * 2 * segment)))
    return rc;
  gr.feed([&](auto& emit) {
    for (const Plan& p : plans)
      for (int s = 0; s < 2; ++s) {
        Transmitter2 tx(p.key, rate, p.seed[s]);
        for (long m = 0; m < segment * dec; ++m) {
          double a, hz;
          tx.at((double(p.first[s]) * dec + double(m - warm * dec)) / rate, &a, &hz);
          if (!emit(hz, a)) return;
        }
      }
    for (long m = 0; m < long(kGnuradioTailS * rate); ++m)
      if (!emit(0.0, 0.0)) return;
  });
  std::string dir = o.library;
  if (dir.back() != '/') dir += '/';
  std::string truth = kTruthHeader;
  std::vector<float> seg(static_cast<size_t>(segment));
  bool short_read = false;
  Hum hum(o);
  for (const Plan& p : plans) {
    std::vector<uint8_t> clip;
    const double t0 = hum.file_time();
    for (int s = 0; s < 2 && !short_read; ++s) {
      short_read = gr.read(seg.data(), seg.size()) != seg.size();
      for (long j = warm; j < warm + kClip; ++j)
        clip.push_back(
            level_byte(seg[size_t(j)] + hum.at(t0 + double(p.first[s] + j - warm) / o.rate_hz)));
    }
    if (short_read) break;
    if (!write_clip(dir + p.name, clip)) return 1;
    truth += p.truth;
  }
  if (const int rc = gr.finish()) return rc;
  if (short_read) {
    std::fprintf(stderr, "rg_synth: the gnuradio receiver ended early\n");
    return 1;
  }
  return finish_library(o, fam, dir, truth, drift);
}

int write_library(const Options& o) {
  if (const Family* fam = find_family(o.family))
    return fam->gnuradio ? write_gnuradio_library(o, *fam) : write_family_library(o, *fam);
  Random r(o.seed);
  std::vector<Transmitter> txs;
  for (int i = 0; i < o.transmitters; ++i) txs.push_back(make_transmitter(r));
  const double rate = o.rate_hz;
  constexpr int kClip = 1200;
  Hum hum(o);
  std::string dir = o.library;
  if (dir.back() != '/') dir += '/';
  std::string truth = kTruthHeader;
  for (int k = 0; k < o.keyings; ++k) {
    for (int tx = 0; tx < o.transmitters; ++tx) {
      const double t0 = hum.file_time();
      const Transmitter t = drifted(txs[size_t(tx)], r, o.drift);
      const int64_t len = int64_t(r.range(o.min_length_s, o.max_length_s) * rate);
      const double phase0 = r.range(0, 2 * kPi);
      auto jitter = [&] {
        return o.jitter ? int(r.next() % uint32_t(2 * o.jitter + 1)) - o.jitter : 0;
      };
      const int up = jitter(), down = jitter();
      std::vector<uint8_t> clip;
      clip.reserve(2 * kClip);
      // Sample i of the transmission, or the open squelch outside it.
      auto at = [&](int64_t i) {
        const double h = hum.at(t0 + i / rate);
        if (i < 0 || i >= len) return to_byte(squelch_noise(o, r) + h);
        const double since = i / rate, until = (len - i) / rate;
        return to_byte(
            keyed_sample(t, since, until, phase0 + 2 * kPi * t.ctcss_hz * since, o.snr_db, r) + h);
      };
      for (int64_t i = up; i < up + kClip; ++i) clip.push_back(at(i));
      for (int64_t i = len + down - kClip; i < len + down; ++i) clip.push_back(at(i));
      char name[32];
      std::snprintf(name, sizeof name, "TX%03d.G%02d", tx, k);
      const std::string path = dir + name;
      std::FILE* f = std::fopen(path.c_str(), "wb");
      if (!f || std::fwrite(clip.data(), 1, clip.size(), f) != clip.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "rg_synth: %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
      }
      // Every sketched radio is drawn on its own: a design of its own.
      char tone[16];
      std::snprintf(tone, sizeof tone, "%.1f", txs[size_t(tx)].ctcss_hz);
      truth += truth_row(name, tx, k, up, down, std::to_string(tx) + "," + tone);
    }
  }
  const std::string csv = dir + "truth.csv";
  std::FILE* c = std::fopen(csv.c_str(), "w");
  if (!c || std::fputs(truth.c_str(), c) < 0 || std::fclose(c) != 0) {
    std::fprintf(stderr, "rg_synth: %s: %s\n", csv.c_str(), std::strerror(errno));
    return 1;
  }
  std::printf("%s: %d transmitters x %d keyings, %.0f dB, jitter %d, drift %.1f %%\n",
              o.library.c_str(), o.transmitters, o.keyings, o.snr_db, o.jitter, o.drift * 100);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, &o)) {
    std::fprintf(stderr, "rg_synth: bad arguments (try --help)\n");
    return 2;
  }
  if (o.check) {
    const Family* fam = find_family(o.family);
    const int rc = fam ? check_family(*fam) : 0;
    if (rc == 0) std::printf("%s: can be made here\n", o.family.c_str());
    return rc;
  }
  if (!o.library.empty()) return write_library(o);
  Random r(o.seed);
  std::vector<Transmitter> txs;
  for (int i = 0; i < o.transmitters; ++i) txs.push_back(make_transmitter(r));

  const double rate = o.rate_hz;
  const int64_t total = int64_t(o.seconds * rate);
  std::vector<Key> keys;
  for (int64_t t = int64_t(r.range(o.min_gap_s, o.max_gap_s) * rate);;) {
    const int64_t len = int64_t(r.range(o.min_length_s, o.max_length_s) * rate);
    // Every transmission ends before the file does, with a gap after it.
    if (t + len + int64_t(o.min_gap_s * rate) > total) break;
    keys.push_back({int(r.next() % uint32_t(o.transmitters)), t, t + len});
    t += len + int64_t(r.range(o.min_gap_s, o.max_gap_s) * rate);
  }

  SF_INFO info{};
  info.samplerate = o.rate_hz;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | (o.bits == 8 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_16);
  SNDFILE* f = sf_open(o.out.c_str(), SFM_WRITE, &info);
  if (!f) {
    std::fprintf(stderr, "rg_synth: %s: %s\n", o.out.c_str(), sf_strerror(nullptr));
    return 1;
  }
  std::vector<float> buf;
  buf.reserve(1 << 16);
  size_t next_key = 0;
  double phase = 0;
  const Hum hum(o);
  const bool hum_on = o.hum_steps > 0;
  const Fading fading(o);
  // A receiver family: the one receiver hears the keys in turn.
  const Family* fam = find_family(o.family);
  std::vector<Radio> radios;
  std::unique_ptr<Receiver> rx;
  std::unique_ptr<Transmitter2> on_air;
  size_t on_air_key = keys.size();
  double carrier_phase = 0;
  const double drift = o.drift_given ? o.drift : 0.01;
  std::unique_ptr<GnuradioReceiver> gr;
  std::vector<float> heard;  // the gnuradio receiver's output, a block at a time
  size_t heard_at = 0;
  if (fam) radios = make_radios(*fam, o.transmitters, o.seed);
  if (fam && fam->gnuradio) {
    gr = std::make_unique<GnuradioReceiver>();
    if (const int rc =
            gr->start(gnuradio_args(*fam, o, rate, o.seed * 2654435761u + 1, long(total)))) {
      sf_close(f);
      std::remove(o.out.c_str());
      return rc;
    }
    // The keys on the air in turn, drawn as our own receiver's loop below
    // draws them, so that the same seed gives the same keyings.
    gr->feed([&keys, &radios, fam, r, rate, total, drift,
              pitched = o.pitched_voice](auto& emit) mutable {
      const int dec = sim_decimation(rate);
      const double sim_rate = rate * dec;
      size_t next = 0, on_air_key = keys.size();
      std::unique_ptr<Transmitter2> on_air;
      for (int64_t i = 0; i < total; ++i) {
        while (next < keys.size() && i >= keys[next].end) ++next;
        const bool near = next < keys.size() && i >= keys[next].start - 1;
        if (near && on_air_key != next) {
          const Key& k = keys[next];
          const Keying key = make_keying(radios[size_t(k.tx)], *fam, double(k.end - k.start) / rate,
                                         drift, r, pitched);
          on_air = std::make_unique<Transmitter2>(key, sim_rate, r.next());
          on_air_key = next;
        }
        for (int d = 0; d < dec; ++d) {
          double a = 0, hz = 0;
          if (near) on_air->at((double(i - keys[next].start) * dec + d) / sim_rate, &a, &hz);
          if (!emit(hz, a)) return;
        }
      }
      for (long m = 0; m < long(kGnuradioTailS * sim_rate); ++m)
        if (!emit(0.0, 0.0)) return;
    });
  } else if (fam) {
    rx = std::make_unique<Receiver>(*fam, o.snr_db, rate, o.seed, o.seed * 2654435761u + 1);
    rx->fade(fading, 0);
  }
  for (int64_t i = 0; i < total; ++i) {
    while (next_key < keys.size() && i >= keys[next_key].end) ++next_key;
    double x;
    if (gr) {
      if (heard_at == heard.size()) {
        heard.resize(size_t(std::min<int64_t>(1 << 16, total - i)));
        heard_at = 0;
        if (gr->read(heard.data(), heard.size()) != heard.size()) {
          sf_close(f);
          std::remove(o.out.c_str());
          const int rc = gr->finish();
          if (rc == 0) std::fprintf(stderr, "rg_synth: the gnuradio receiver ended early\n");
          return rc ? rc : 1;
        }
      }
      x = std::clamp(double(heard[heard_at++]), -1.0, 1.0);  // the card clips
    } else if (fam) {
      const bool near = next_key < keys.size() && i >= keys[next_key].start - 1;
      if (near && on_air_key != next_key) {
        const Key& k = keys[next_key];
        const Keying key = make_keying(radios[size_t(k.tx)], *fam, double(k.end - k.start) / rate,
                                       drift, r, o.pitched_voice);
        on_air = std::make_unique<Transmitter2>(key, rx->rate(), r.next());
        on_air_key = next_key;
      }
      x = 0;
      for (int d = 0; d < rx->decimation(); ++d) {
        double a = 0, hz = 0;
        if (near) {
          on_air->at((double(i - keys[next_key].start) * rx->decimation() + d) / rx->rate(), &a,
                     &hz);
          carrier_phase = std::fmod(carrier_phase + 2 * kPi * hz / rx->rate(), 2 * kPi);
        }
        const double v = rx->step(a, carrier_phase);
        if (d == 0) x = std::clamp(v, -1.0, 1.0);  // the card clips
      }
    } else if (next_key < keys.size() && i >= keys[next_key].start) {
      const Key& k = keys[next_key];
      const Transmitter& t = txs[size_t(k.tx)];
      const double since = (i - k.start) / rate, until = (k.end - i) / rate;
      phase += 2 * kPi * t.ctcss_hz / rate;
      x = keyed_sample(t, since, until, phase, o.snr_db, r);
    } else {
      x = squelch_noise(o, r);
    }
    if (hum_on) x = std::clamp(x + hum.at(i / rate), -1.0, 1.0);
    buf.push_back(float(x));
    if (buf.size() == buf.capacity() || i + 1 == total) {
      if (sf_write_float(f, buf.data(), sf_count_t(buf.size())) != sf_count_t(buf.size())) {
        std::fprintf(stderr, "rg_synth: %s: %s\n", o.out.c_str(), sf_strerror(f));
        sf_close(f);
        return 1;
      }
      buf.clear();
    }
  }
  sf_close(f);
  if (gr) {
    if (const int rc = gr->finish()) {
      std::remove(o.out.c_str());
      return rc;
    }
  }

  std::string csv = o.out;
  if (csv.size() > 4 && csv.compare(csv.size() - 4, 4, ".wav") == 0) csv.resize(csv.size() - 4);
  csv += ".csv";
  std::FILE* c = std::fopen(csv.c_str(), "w");
  if (!c) {
    std::fprintf(stderr, "rg_synth: %s: %s\n", csv.c_str(), std::strerror(errno));
    return 1;
  }
  std::fprintf(c, "transmitter,start_sample,end_sample\n");
  for (const Key& k : keys)
    std::fprintf(c, "%d,%lld,%lld\n", k.tx, (long long)k.start, (long long)k.end);
  if (std::fclose(c) != 0) {
    std::fprintf(stderr, "rg_synth: %s: %s\n", csv.c_str(), std::strerror(errno));
    return 1;
  }
  std::printf("%s: %.0f s at %d Hz, %d bit; %zu transmissions in %s\n", o.out.c_str(), o.seconds,
              o.rate_hz, o.bits, keys.size(), csv.c_str());
  return 0;
}
