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
#include <sndfile.h>

#include <algorithm>
#include <cerrno>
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
  // Library mode.
  std::string library;
  bool rate_given = false;
  int keyings = 10;
  int jitter = 0;       // marks off by up to this many samples either way
  double drift = 0.03;  // keying-to-keying change of each transient parameter (1 sigma)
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
      "  --help             show this help\n"
      "\n"
      "Library mode: rg_synth --library DIR [OPTIONS]\n"
      "Writes TXnnn.Gkk for transmitter nnn's keying kk: 1,200 raw 8-bit samples\n"
      "from the key-up mark, then the 1,200 before the key-down mark, as F11 cuts\n"
      "them; and DIR/truth.csv: file,transmitter,keying,up_jitter,down_jitter.\n"
      "  --transmitters T   transmitters (default 4, at most 1000)\n"
      "  --keyings K        keyings of each (default 10, at most 100)\n"
      "  --jitter N         marks off by up to N samples either way (default 0)\n"
      "  --drift PCT        keying-to-keying change of every transient parameter,\n"
      "                     in percent, one sigma (default 3)\n"
      "  --seed, --snr, --length as above; --rate defaults to 10000 here\n");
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

int write_library(const Options& o) {
  Random r(o.seed);
  std::vector<Transmitter> txs;
  for (int i = 0; i < o.transmitters; ++i) txs.push_back(make_transmitter(r));
  const double rate = o.rate_hz;
  constexpr int kClip = 1200;
  std::string dir = o.library;
  if (dir.back() != '/') dir += '/';
  std::string truth = "file,transmitter,keying,up_jitter,down_jitter\n";
  for (int k = 0; k < o.keyings; ++k) {
    for (int tx = 0; tx < o.transmitters; ++tx) {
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
        if (i < 0 || i >= len) return to_byte(squelch_noise(o, r));
        const double since = i / rate, until = (len - i) / rate;
        return to_byte(
            keyed_sample(t, since, until, phase0 + 2 * kPi * t.ctcss_hz * since, o.snr_db, r));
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
      truth += std::string(name) + "," + std::to_string(tx) + "," + std::to_string(k) + "," +
               std::to_string(up) + "," + std::to_string(down) + "\n";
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
  if (!o.library.empty()) return write_library(o);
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
      x = keyed_sample(t, since, until, phase, o.snr_db, r);
    } else {
      x = squelch_noise(o, r);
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
