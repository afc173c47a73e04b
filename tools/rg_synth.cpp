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
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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
      "  --help             show this help\n");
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
    } else if (!a.empty() && a[0] != '-' && o->out.empty()) {
      o->out = a;
    } else {
      return false;
    }
  }
  return !o->out.empty() && o->rate_hz >= 8000 && o->rate_hz <= 384000 &&
         (o->bits == 8 || o->bits == 16) && o->seconds > 0 && o->transmitters > 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, &o)) {
    std::fprintf(stderr, "rg_synth: bad arguments (try --help)\n");
    return 2;
  }
  Random r(o.seed);
  std::vector<Transmitter> txs;
  for (int i = 0; i < o.transmitters; ++i) txs.push_back(make_transmitter(r));

  const double rate = o.rate_hz;
  const int64_t total = int64_t(o.seconds * rate);
  struct Key {
    int tx;
    int64_t start, end;
  };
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
  for (int64_t i = 0; i < total; ++i) {
    while (next_key < keys.size() && i >= keys[next_key].end) ++next_key;
    double x;
    if (next_key < keys.size() && i >= keys[next_key].start) {
      const Key& k = keys[next_key];
      const Transmitter& t = txs[size_t(k.tx)];
      const double since = (i - k.start) / rate, until = (k.end - i) / rate;
      phase += 2 * kPi * t.ctcss_hz / rate;
      const double noise = t.ctcss_level * std::pow(10.0, -o.snr_db / 20) * r.gauss();
      double tone = t.ctcss_level * std::sin(phase);
      if (until < t.burst_s) tone = -2 * tone + 0.1 * std::sin(2 * kPi * 40 * until);  // burst
      x = t.offset + tone + noise;
      x += t.ring_level * std::exp(-since / t.ring_decay_s) * std::cos(2 * kPi * t.ring_hz * since);
    } else {
      x = o.noise_level * (2 * r.uniform() - 1);
    }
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
