#include "ident/base/library.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>

#include "ident/base/fades.h"

namespace ident {

long read_samples(pc::dos::File& file, long pos, uint8_t* buf, long n) {
  if (!file.is_open() || pos < 0 || n <= 0) return 0;
  if (!file.seek(pos)) return 0;
  // A failed read counts as nothing read.
  return std::max<long>(0, file.read(buf, static_cast<size_t>(n)).value_or(0));
}

long eot_start(long length_samples) {
  return length_samples > kSignatureSamples ? length_samples - kSignatureSamples : 0;
}

namespace {

// Reads a window into raw and cleans what was read into `out`.
void clean_window(CompareBuffers& b, pc::dos::File& file, long pos, uint8_t* out) {
  const long got = read_samples(file, pos, b.raw, kSignatureSamples);
  REMOVE_NOISE(b.raw, out, static_cast<int16_t>(got));
}

}  // namespace

void load_reference(CompareBuffers& b, const uint8_t* sot, long sot_n, const uint8_t* eot,
                    long eot_n) {
  sot_n = std::clamp<long>(sot_n, 0, kSignatureSamples);
  eot_n = std::clamp<long>(eot_n, 0, kSignatureSamples);
  for (uint8_t* buf : {b.raw, b.ref_sot, b.candidate, b.ref_eot}) reset_zero_level(buf);
  // Copied first: the caller's windows may be these very buffers.
  if (sot_n > 0 && sot != b.ref_sot_raw) memmove(b.ref_sot_raw, sot, static_cast<size_t>(sot_n));
  if (eot_n > 0 && eot != b.ref_eot_raw) memmove(b.ref_eot_raw, eot, static_cast<size_t>(eot_n));
  b.ref_sot_count = static_cast<int16_t>(sot_n);
  b.ref_eot_count = static_cast<int16_t>(eot_n);
  set_reference_key_up(b, b.ref_sot_raw, sot_n);
  b.ref_key_down_count = 0;
  // Each window goes through raw as a file read would put it there. Raw is
  // not reset in between: a short EOT window leaves SOT samples after it,
  // which only the sample after the window can see, and that one is the
  // zero level as both windows start no later than 600 before the end.
  memcpy(b.raw, b.ref_sot_raw, static_cast<size_t>(sot_n));
  REMOVE_NOISE(b.raw, b.ref_sot, static_cast<int16_t>(sot_n));
  memcpy(b.raw, b.ref_eot_raw, static_cast<size_t>(eot_n));
  REMOVE_NOISE(b.raw, b.ref_eot, static_cast<int16_t>(eot_n));
}

void load_reference(CompareBuffers& b, pc::dos::File& file, int32_t sot_pos) {
  uint8_t sot[kSignatureSamples], eot[kSignatureSamples];
  const long sot_n = read_samples(file, sot_pos < 0 ? 0 : sot_pos, sot, kSignatureSamples);
  long eot_n = 0;
  if (file.is_open())
    eot_n = read_samples(file, eot_start(file.length().value_or(0)), eot, kSignatureSamples);
  load_reference(b, sot, sot_n, eot, eot_n);
  if (file.is_open()) {
    uint8_t key_up[kToneReadSamples];
    const long from = sot_pos < 0 ? 0 : sot_pos;
    const long want = key_up_read_samples(file.length().value_or(0), from);
    const long length = file.length().value_or(0);
    set_reference_key_up(b, key_up, read_samples(file, from, key_up, want));
    // A library clip read from its key-up clip: its key-down clip too.
    const long down = key_down_clip_start(length);
    if (length <= 2 * kToneClipSamples && from < kToneClipSamples && down >= 0)
      set_reference_key_down(
          b, key_up,
          read_samples(file, down, key_up, std::min<long>(length - down, kToneClipSamples)));
  }
}

void set_reference_key_down(CompareBuffers& b, const uint8_t* x, long n) {
  n = std::clamp<long>(n, 0, kToneClipSamples);
  if (n > 0 && x != b.ref_key_down_raw) memmove(b.ref_key_down_raw, x, static_cast<size_t>(n));
  b.ref_key_down_count = static_cast<int16_t>(n);
}

long key_down_clip_start(long length) {
  if (length <= kToneClipSamples) return -1;
  return std::max<long>(kToneClipSamples, length - kToneClipSamples);
}

void set_reference_key_up(CompareBuffers& b, const uint8_t* x, long n) {
  n = std::clamp<long>(n, 0, kToneReadSamples);
  if (n > 0 && x != b.ref_key_up_raw) memmove(b.ref_key_up_raw, x, static_cast<size_t>(n));
  b.ref_key_up_count = static_cast<int16_t>(n);
}

long key_up_read_samples(long length, long pos) {
  if (pos < 0 || pos >= length) return 0;
  if (length <= 2 * kToneClipSamples && pos < kToneClipSamples) return kToneClipSamples - pos;
  return std::min<long>(kToneReadSamples, length - pos);
}

namespace {

// Whether two clips of one keying heard one hum: the same mains, its
// fundamental within a fifth in level (or neither any).
bool same_hum(const ToneMeasure& a, const ToneMeasure& b) {
  for (int k = 0; k < 2; ++k) {
    const double x = std::hypot(a.mains_p[k], a.mains_q[k]),
                 y = std::hypot(b.mains_p[k], b.mains_q[k]);
    if ((x > 0) != (y > 0) || (x > 0 && std::abs(std::log(x / y)) > 0.2)) return false;
  }
  return true;
}

}  // namespace

void measure_signalling(const uint8_t* up, int up_n, const uint8_t* down, int down_n,
                        ToneMeasure* tone, DcsMeasure* dcs) {
  // Hum is looked for where a fit without it would have heard some, and
  // not where a code is read with no tone: a code's comb of lines, 5.84 Hz
  // apart, lies beside both mains' fundamentals, and over a clip they are
  // hum to the tone's fit, which then takes another of its lines for a tone.
  bool heard = false;
  *tone = measure_tone(up, up_n, false, &heard);
  *dcs = DcsMeasure{};
  DcsMeasure code;
  bool code_read = false;
  if (heard && tone->hz <= 0) code = measure_dcs(up, up_n), code_read = true;
  if (heard && (tone->hz > 0 || code.level <= 0)) *tone = measure_tone(up, up_n);
  // Hum can hide a code's bit timing: where the tone's fit found hum and
  // still no tone, the timing is looked for again less that hum.
  if (code_read && code.level <= 0 && tone->hz <= 0 && heard_hum(*tone)) {
    const int n = std::clamp(up_n, 0, kToneClipSamples);
    std::vector<double> quiet(up, up + n);
    subtract_hum(tone->mains_p, tone->mains_q, n, quiet.data());
    code = measure_dcs(up, n, quiet.data());
  }
  if (tone->hz > 0) {
    if (down_n > 0) *tone = join_key_down_tone(*tone, measure_key_down_tone(down, down_n, tone));
    return;
  }
  // A keying with a code at key-up sends it to key-down: a tone read in its
  // key-down clip is the turn-off code (a square wave at half the bit rate)
  // or a misread, and the code is read there all the same.
  *dcs = code_read ? code : measure_dcs(up, up_n);
  // Hum where no code was read holds only where the key-down clip hears it
  // too, at that mains and level: a code misread has lines as strong as its
  // word makes them in each clip. Where a code was read, the hum is what
  // its reads showed.
  if (dcs->level > 0) {
    std::copy(dcs->mains_p, dcs->mains_p + kMainsLines, tone->mains_p);
    std::copy(dcs->mains_q, dcs->mains_q + kMainsLines, tone->mains_q);
  } else if (heard_hum(*tone) && down_n > 0 &&
             !same_hum(*tone, measure_key_down_tone(down, down_n, tone))) {
    std::fill(tone->mains_p, tone->mains_p + kMainsLines, 0.0);
    std::fill(tone->mains_q, tone->mains_q + kMainsLines, 0.0);
  }
  if (dcs->level <= 0 || down_n <= 0) return;
  const DcsMeasure d = measure_key_down_dcs(down, down_n);
  if (levels_agree(dcs->level, dcs->level_se, d.level, d.level_se)) {
    join_levels(dcs->level, dcs->level_se, d.level, d.level_se);
    join_dcs_words(dcs, d);
  }
}

namespace {

// The lock-up of a window whose tone was not measured over the clip (none,
// or a DCS code): its own fit, less the hum found in the clip.
void key_up_without_tone(const ToneMeasure& t, const uint8_t* x, int n, KeyUpMeasures* m) {
  uint8_t quiet[kSignatureSamples];
  n = std::clamp(n, 0, kSignatureSamples);
  measure_key_up(take_out_hum(t, x, n, quiet) ? quiet : x, n, m);
}

// The marks' offsets the optional scorer tries: the reference's window and
// the candidate's each cleaned from these starts (SCORE_MATCH's own delay of
// 10 fills the steps between).
constexpr int kShifts[] = {0, 20, 40};

// The reference's key-up measures and its cleaned windows from each shift,
// made again only when its raw window changes: a search scores one
// reference against every file.
struct ReferenceKept {
  uint8_t sot[kSignatureSamples] = {};
  int16_t count = -1;
  uint8_t key_up[kToneReadSamples] = {};
  int16_t key_up_count = -1;
  uint8_t key_down[kToneClipSamples] = {};
  int16_t key_down_count = -1;
  KeyUpMeasures m;
  ToneMeasure tone;
  DcsMeasure dcs;  // where no tone was found
  uint8_t cleaned[3][kCompareBufferSamples] = {};
};

const ReferenceKept& reference_measures(const CompareBuffers& b) {
  thread_local ReferenceKept r;
  bool measure_again = false;
  if (r.key_up_count != b.ref_key_up_count || r.key_down_count != b.ref_key_down_count ||
      memcmp(r.key_up, b.ref_key_up_raw,
             static_cast<size_t>(std::max<int16_t>(b.ref_key_up_count, 0))) != 0 ||
      memcmp(r.key_down, b.ref_key_down_raw,
             static_cast<size_t>(std::max<int16_t>(b.ref_key_down_count, 0))) != 0) {
    r.key_up_count = b.ref_key_up_count;
    r.key_down_count = b.ref_key_down_count;
    memcpy(r.key_up, b.ref_key_up_raw, sizeof r.key_up);
    memcpy(r.key_down, b.ref_key_down_raw, sizeof r.key_down);
    measure_signalling(r.key_up, r.key_up_count, r.key_down, r.key_down_count, &r.tone, &r.dcs);
    measure_again = true;
  }
  if (r.count != b.ref_sot_count ||
      memcmp(r.sot, b.ref_sot_raw, static_cast<size_t>(std::max<int16_t>(b.ref_sot_count, 0))) !=
          0) {
    r.count = b.ref_sot_count;
    memcpy(r.sot, b.ref_sot_raw, sizeof r.sot);
    measure_again = true;
  }
  // The lock-up less the tone measured over the key-up clip, which starts
  // where the SOT window does; the windows scored as specified less the
  // hum found there.
  if (measure_again) {
    const int count = std::max<int>(r.count, 0);
    // The window with the key-up clip's fading bursts bridged: the clip
    // starts where the window does, and judges the bursts over more carrier.
    uint8_t bridged[kSignatureSamples];
    memcpy(bridged, r.sot, sizeof bridged);
    if (r.key_up_count >= count)
      bridge_bursts(r.tone, FadeBursts(r.key_up, r.key_up_count), bridged, count);
    uint8_t sot[kSignatureSamples];
    if (!take_out_hum(r.tone, bridged, count, sot)) memcpy(sot, bridged, sizeof sot);
    uint8_t raw[kCompareBufferSamples];
    for (int k = 0; k < 3; ++k) {
      reset_zero_level(raw);
      reset_zero_level(r.cleaned[k]);
      const int n = std::max(0, count - kShifts[k]);
      memcpy(raw, sot + kShifts[k], static_cast<size_t>(n));
      REMOVE_NOISE(raw, r.cleaned[k], static_cast<int16_t>(n));
    }
    if (r.tone.from > 0)
      key_up_from_fit(bridged, r.count, key_up_fit(r.tone), &r.m);
    else
      key_up_without_tone(r.tone, bridged, r.count, &r.m);
  }
  return r;
}

// The fits of the library files' key-up windows, by a hash of the window's
// bytes, so that a changed file is measured again; kept in a file between
// runs once use_measure_cache() has named one.
struct FitCache {
  struct Entry {
    uint16_t n;
    ToneMeasure tone;  // the frequency, level, their errors and the fit the lock-up is taken from
    DcsMeasure dcs;
    bool bursts;  // the key-up clip has a fading carrier's bursts (fades.h)
  };
  std::unordered_map<uint64_t, Entry> fits;
  std::string path;
  bool dirty = false;
};

FitCache& fit_cache() {
  static FitCache c;
  return c;
}

// 2: the tone over the whole key-up clip with its errors; 3: that tone's fit (dc, p, q and where
// it starts) in place of the window's own, as the lock-up is taken from it. Older entries are made
// again; 4: a DCS code's level where no tone was found; 5: both joined with the key-down clip's,
// keyed by both clips; 6: the code's word (where its boundaries lie and 23 log-odds, a byte each,
// then a zero byte); 7: a weak code heard clean is found (its transitions agree within half a
// step), so entries that found none are measured again; 8: a tone's level fitted to the steps
// read where noise no longer dithers them; 9: a DCS code's level read from its transitions, a
// key-down clip's turn-off code's too; A: mains hum fitted with the tone and its lines kept, to be
// taken out of the lock-up; B: a tone and a code read clear of a fading carrier's bursts; C:
// whether the key-up clip has such bursts to bridge (a byte after the word's zero byte).
constexpr char kFitMagic[8] = {'R', 'G', 'K', 'U', 'F', 'I', 'T', 'C'};
constexpr size_t kFitDoubles = 12 + 2 * kMainsLines;
constexpr size_t kFitRecord = 8 + 8 + kFitDoubles * 8 + kDcsWordBits + 2;
constexpr size_t kMaxFits = 400000;  // some 93 MB on disk

// FNV-1a over 8 bytes at a time: every file is hashed on every search.
uint64_t hash_bytes(uint64_t h, const uint8_t* samples, int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    memcpy(&w, samples + i, 8);
    h = (h ^ w) * 1099511628211ull;
    h ^= h >> 32;
  }
  for (; i < n; ++i) h = (h ^ samples[i]) * 1099511628211ull;
  return h;
}

uint64_t clips_hash(const uint8_t* up, int up_n, const uint8_t* down, int down_n) {
  uint64_t h =
      1469598103934665603ull ^ static_cast<uint64_t>(up_n) ^ (static_cast<uint64_t>(down_n) << 16);
  h = hash_bytes(h, up, up_n);
  h = hash_bytes(h * 31, down, down_n);
  return h ^ (h >> 29);
}

struct CandidateMeasures {
  KeyUpMeasures m;
  ToneMeasure tone;
  DcsMeasure dcs;
  // The file's samples with its fading bursts bridged, where it has any.
  bool bridged = false;
  uint8_t samples[kToneClipSamples];
};

// `n` samples of a library file from its key-up mark and `down_n` of its
// key-down clip: the lock-up's measures over the window, the tone over all.
const CandidateMeasures& candidate_measures(const uint8_t* samples, int n, const uint8_t* down,
                                            int down_n) {
  thread_local CandidateMeasures m;
  n = std::clamp(n, 0, kToneClipSamples);
  down_n = down ? std::clamp(down_n, 0, kToneClipSamples) : 0;
  const int window = std::min(n, kSignatureSamples);
  FitCache& c = fit_cache();
  const uint64_t h = clips_hash(samples, n, down, down_n);
  const auto found = c.fits.find(h);
  // The bursts are found again only in the few clips that have them: every
  // file is scored on every search.
  std::optional<FadeBursts> bursts;
  bool has_bursts;
  if (found != c.fits.end() && found->second.n == n) {
    m.tone = found->second.tone;
    m.dcs = found->second.dcs;
    has_bursts = found->second.bursts;
  } else {
    measure_signalling(samples, n, down, down_n, &m.tone, &m.dcs);
    bursts.emplace(samples, n);
    has_bursts = bursts->any();
    if (c.fits.size() < kMaxFits) {
      c.fits[h] = {static_cast<uint16_t>(n), m.tone, m.dcs, has_bursts};
      c.dirty = true;
    }
  }
  m.bridged = false;
  if (has_bursts) {
    if (!bursts) bursts.emplace(samples, n);
    memcpy(m.samples, samples, size_t(n));
    m.bridged = bridge_bursts(m.tone, *bursts, m.samples, n);
  }
  const uint8_t* lockup = m.bridged ? m.samples : samples;
  // The lock-up less the tone measured over the clip.
  if (m.tone.from > 0)
    key_up_from_fit(lockup, window, key_up_fit(m.tone), &m.m);
  else
    key_up_without_tone(m.tone, lockup, window, &m.m);
  return m;
}

// The key-down score, as specified for both scorers: the file's last window,
// cleaned, against the reference's.
int32_t key_down_score(CompareBuffers& b, pc::dos::File& file) {
  reset_zero_level(b.raw);
  reset_zero_level(b.candidate);
  clean_window(b, file, eot_start(file.length().value_or(0)), b.candidate);
  return SCORE_MATCH(b.ref_eot, b.candidate, kScorePositions);
}

// The same from a file's samples already read: [from, from + n) of a file of
// `length` samples, which holds its last window.
int32_t key_down_score(CompareBuffers& b, const uint8_t* x, long from, long length) {
  reset_zero_level(b.raw);
  reset_zero_level(b.candidate);
  const long at = eot_start(length), got = std::min<long>(kSignatureSamples, length - at);
  memcpy(b.raw, x + (at - from), static_cast<size_t>(got));
  REMOVE_NOISE(b.raw, b.candidate, static_cast<int16_t>(got));
  return SCORE_MATCH(b.ref_eot, b.candidate, kScorePositions);
}

// A library file's key-up and key-down clips as the optional scorer reads
// them: a library clip whole in one go; a read of one more sample says
// whether the file is longer, and only then is it sized and its last clip
// read apart.
struct SpectralRead {
  uint8_t raw[2 * kToneClipSamples + 1];
  long got = 0, length = 0;
  const uint8_t* down = nullptr;
  long down_n = 0;
  uint8_t last[kToneClipSamples];
};

void read_spectral(pc::dos::File& file, SpectralRead* r) {
  r->got = std::max<long>(0, file.read(r->raw, sizeof r->raw).value_or(0));
  r->length = r->got;
  if (r->got > 2 * kToneClipSamples) {
    r->length = file.length().value_or(r->got);
    const long from = key_down_clip_start(r->length);
    r->down_n =
        read_samples(file, from, r->last, std::min<long>(r->length - from, kToneClipSamples));
    r->down = r->last;
  } else if (const long from = key_down_clip_start(r->got); from >= 0) {
    r->down = r->raw + from;
    r->down_n = r->got - from;
  }
}

// The optional scorer: the specified score of the cleaned key-up windows,
// fused with the lock-up's waveform and the tone (ident/lockup.h); the
// key-down as specified.
FileScores score_spectral(CompareBuffers& b, pc::dos::File& file, int32_t compare) {
  FileScores s;
  SpectralRead r;
  read_spectral(file, &r);
  const KeyUpFeatures f =
      key_up_features(b, r.raw, std::min<long>(r.got, kToneClipSamples), compare, r.down, r.down_n);
  s.sot_score = f.complete ? fused_key_up_score(f, b.fusion) : std::min(f.bound, compare);
  s.passed = s.sot_score > compare;
  if (!s.passed) return s;
  if (r.got <= 2 * kToneClipSamples)
    s.eot_score = key_down_score(b, r.raw, 0, r.got);
  else if (r.down_n == kToneClipSamples && r.length - r.down_n <= eot_start(r.length))
    s.eot_score = key_down_score(b, r.last, r.length - r.down_n, r.length);
  else
    s.eot_score = key_down_score(b, file);
  return s;
}

}  // namespace

std::string default_measure_cache_path() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  std::string dir;
  if (xdg && xdg[0] == '/')
    dir = xdg;
  else if (home && home[0] == '/')
    dir = std::string(home) + "/.cache";
  else
    return "";
  return dir + "/rigtrak/keyup-fits.bin";
}

void use_measure_cache(const std::string& path) {
  FitCache& c = fit_cache();
  c.path = path;
  if (path.empty()) return;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return;
  char magic[8];
  uint8_t rec[kFitRecord];
  if (std::fread(magic, 1, 8, f) == 8 && memcmp(magic, kFitMagic, 8) == 0)
    while (c.fits.size() < kMaxFits && std::fread(rec, 1, kFitRecord, f) == kFitRecord) {
      uint64_t h, n;
      double v[kFitDoubles];
      memcpy(&h, rec, 8);
      memcpy(&n, rec + 8, 8);
      memcpy(v, rec + 16, sizeof v);
      double sum = 0;
      for (double x : v) sum += x;
      if (n > kToneClipSamples || !std::isfinite(sum)) break;  // damaged
      ToneMeasure t;
      t.hz = v[0], t.level = v[1], t.hz_se = v[2], t.level_se = v[3];
      t.dc = v[4], t.p = v[5], t.q = v[6], t.from = static_cast<int>(v[7]);
      if (v[7] < 0 || v[7] > kToneClipSamples || v[10] < 0 || v[10] > kToneClipSamples) break;
      for (int k = 0; k < kMainsLines; ++k)
        t.mains_p[k] = v[12 + 2 * k], t.mains_q[k] = v[13 + 2 * k];
      DcsMeasure d;
      d.level = v[8], d.level_se = v[9], d.from = static_cast<int>(v[10]), d.bit0 = v[11];
      const uint8_t* word = rec + 16 + sizeof v;
      memcpy(d.word, word, kDcsWordBits);
      bool word_ok =
          v[11] >= 0 && v[11] < 1 && word[kDcsWordBits] == 0 && word[kDcsWordBits + 1] < 2;
      for (int8_t w : d.word) word_ok &= w != -128;
      if (!word_ok) break;
      c.fits[h] = {static_cast<uint16_t>(n), t, d, word[kDcsWordBits + 1] == 1};
    }
  std::fclose(f);
}

bool save_measure_cache() {
  FitCache& c = fit_cache();
  if (c.path.empty() || !c.dirty) return true;
  const size_t slash = c.path.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    // The folders of the path, as mkdir -p makes them, for this user only.
    for (size_t at = c.path.find('/', 1); at != std::string::npos && at <= slash;
         at = c.path.find('/', at + 1))
      mkdir(c.path.substr(0, at).c_str(), 0700);
  }
  // Written beside and renamed over, so a reader never sees half a file.
  const std::string tmp = c.path + ".tmp" + std::to_string(getpid());
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(kFitMagic, 1, 8, f) == 8;
  for (const auto& [h, e] : c.fits) {
    if (!ok) break;
    uint8_t rec[kFitRecord];
    const uint64_t n = e.n;
    double v[kFitDoubles] = {e.tone.hz,   e.tone.level,   e.tone.hz_se,       e.tone.level_se,
                             e.tone.dc,   e.tone.p,       e.tone.q,           double(e.tone.from),
                             e.dcs.level, e.dcs.level_se, double(e.dcs.from), e.dcs.bit0};
    for (int k = 0; k < kMainsLines; ++k)
      v[12 + 2 * k] = e.tone.mains_p[k], v[13 + 2 * k] = e.tone.mains_q[k];
    memcpy(rec, &h, 8);
    memcpy(rec + 8, &n, 8);
    memcpy(rec + 16, v, sizeof v);
    memcpy(rec + 16 + sizeof v, e.dcs.word, kDcsWordBits);
    rec[kFitRecord - 2] = 0;
    rec[kFitRecord - 1] = e.bursts ? 1 : 0;
    ok = std::fwrite(rec, 1, kFitRecord, f) == kFitRecord;
  }
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(tmp.c_str(), c.path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  c.dirty = false;
  return true;
}

KeyUpFeatures key_up_features(const CompareBuffers& b, const uint8_t* raw_in, long got,
                              int32_t compare, const uint8_t* down, long down_n) {
  got = std::clamp<long>(got, 0, kToneClipSamples);
  uint8_t raw[kCompareBufferSamples];
  uint8_t cleaned[kCompareBufferSamples];
  reset_zero_level(raw);
  memcpy(raw, raw_in, static_cast<size_t>(got));
  const ReferenceKept& ref = reference_measures(b);
  KeyUpFeatures f;
  const CandidateMeasures& measured =
      candidate_measures(raw, static_cast<int>(got), down, static_cast<int>(down_n));
  // Scored as specified less the hum found in the file, its bursts bridged.
  uint8_t quiet[kCompareBufferSamples];
  const int scored_n = static_cast<int>(std::min<long>(got, kSignatureSamples + kShifts[2]));
  if (measured.bridged) memcpy(raw, measured.samples, size_t(got));
  const uint8_t* scored = raw;
  if (take_out_hum(measured.tone, raw, scored_n, quiet)) {
    memcpy(quiet + scored_n, raw + scored_n, sizeof quiet - size_t(scored_n));
    scored = quiet;
  }
  reset_zero_level(cleaned);
  REMOVE_NOISE(scored, cleaned, static_cast<int16_t>(std::min<long>(got, kSignatureSamples)));
  f.specified_as_marked = SCORE_MATCH(ref.cleaned[0], cleaned, kScorePositions);
  f.specified = f.specified_as_marked;
  const KeyUpMeasures& cand = measured.m;
  f.tone = tone_frequency_llr(ref.tone, measured.tone);
  f.offset = offset_agreement(ref.m, cand);
  ToneMeasure ref_tone = ref.tone;
  DcsMeasure ref_dcs = ref.dcs;
  if (b.level_gain > 0 && b.level_gain != 1) {
    ref_tone.level /= b.level_gain, ref_tone.level_se /= b.level_gain;
    ref_dcs.level /= b.level_gain, ref_dcs.level_se /= b.level_gain;
  }
  f.level = tone_level_llr(ref_tone, measured.tone);
  f.dcs = dcs_llr(ref_tone, ref_dcs, measured.tone, measured.dcs);
  if (ref.tone.hz > 0 && measured.tone.hz > 0 && ref.tone.level > 0 && measured.tone.level > 0) {
    f.level_ratio = std::log(ref.tone.level / measured.tone.level);
    f.has_level_ratio = true;
  } else if (ref.tone.hz <= 0 && measured.tone.hz <= 0 && ref.dcs.level > 0 &&
             measured.dcs.level > 0) {
    f.level_ratio = std::log(ref.dcs.level / measured.dcs.level);
    f.has_level_ratio = true;
  }
  f.code = dcs_word_llr(ref.tone, ref.dcs, measured.tone, measured.dcs);
  // The best the rest could bring: when even that stays at or below
  // COMPARE, the file is not listed and the rest is not worked out.
  KeyUpEvidence best = f;
  const FusionWeights& model = b.fusion;
  best.specified = model.specified >= 0 ? 28000 : 0;
  best.correlation = model.correlation >= 0 ? 1 : -1;
  best.early = model.early >= 0 ? 1 : -1;
  f.bound = fused_key_up_score(best, b.fusion);
  if (f.bound <= compare) return f;
  f.correlation = lockup_correlation(ref.m, cand);
  f.early = early_lockup_correlation(ref.m, cand);
  // The specified score at the best of the marks' offsets (-40..50 samples):
  // the reference from each start against the candidate as marked, and the
  // candidate from each start against the reference as marked. Only a
  // better score than the best so far needs to be exact.
  for (int r = 1; r < 3; ++r)
    f.specified = std::max(
        f.specified, SCORE_MATCH_ABOVE(ref.cleaned[r], cleaned, kScorePositions, f.specified));
  for (int c = 1; c < 3; ++c) {
    reset_zero_level(cleaned);
    const long n = std::clamp<long>(got - kShifts[c], 0, kSignatureSamples);
    REMOVE_NOISE(scored + kShifts[c], cleaned, static_cast<int16_t>(n));
    f.specified = std::max(
        f.specified, SCORE_MATCH_ABOVE(ref.cleaned[0], cleaned, kScorePositions, f.specified));
  }
  f.complete = true;
  return f;
}

FileScores score_file(CompareBuffers& b, std::string_view path, int32_t compare, Scorer scorer) {
  FileScores s;
  auto opened = pc::dos::File::open_read(path);
  if (!opened) {
    s.open_errno = opened.error().sys_errno;
    return s;
  }
  pc::dos::File& file = *opened;
  if (scorer == Scorer::Spectral) return score_spectral(b, file, compare);
  reset_zero_level(b.raw);
  reset_zero_level(b.candidate);
  // Just opened, the file reads from its start without a seek.
  const long got = std::max<long>(0, file.read(b.raw, kSignatureSamples).value_or(0));
  REMOVE_NOISE(b.raw, b.candidate, static_cast<int16_t>(got));
  // Below the threshold only "not listed" matters: the scoring may stop early.
  s.sot_score = SCORE_MATCH_ABOVE(b.ref_sot, b.candidate, kScorePositions, compare);
  s.passed = s.sot_score > compare;
  if (!s.passed) return s;
  s.eot_score = key_down_score(b, file);
  return s;
}

void for_each_match(std::string_view pattern,
                    const std::function<bool(const pc::dos::FindData& found)>& visit) {
  pc::dos::DirSearch search(pc::dos::DirSearch::Details::NameOnly);
  for (bool more = search.first(pattern); more; more = search.next())
    if (!visit(search.found())) return;
}

namespace {

std::string folder_prefix(std::string_view folder) {
  std::string dir(folder);
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
  return dir;
}

}  // namespace

std::vector<LibraryHit> score_library(std::string_view folder, CompareBuffers& b, int32_t compare,
                                      Scorer scorer) {
  const std::string dir = folder_prefix(folder);
  std::vector<LibraryHit> hits;
  for (const char* pattern : kLibraryPatterns) {
    for_each_match(dir + pattern, [&](const pc::dos::FindData& found) {
      FileScores s = score_file(b, dir + found.name, compare, scorer);
      if (s.passed) hits.push_back({found.name, s.sot_score, s.eot_score});
      return true;
    });
  }
  return hits;
}

void end_go_find(GoFindList& go) {
  go_find_entry& e = go.entries[go.go_find_count];
  e.sot_score = 0;
  memset(e.name, 0, sizeof e.name);
  memcpy(e.name, "END", 3);
}

void add_go_find(GoFindList& go, std::string_view name, int32_t sot_score, int32_t eot_score) {
  go_find_entry& e = go.entries[go.go_find_count];
  e.sot_score = sot_score;
  e.eot_score = eot_score;
  memset(e.name, 0, sizeof e.name);
  memcpy(e.name, name.data(), std::min(name.size(), sizeof e.name - 1));
  ++go.go_find_count;
}

void sort_go_find(GoFindList& go, int (*order)(const go_find_entry&, const go_find_entry&)) {
  std::stable_sort(
      go.entries, go.entries + go.go_find_count,
      [order](const go_find_entry& a, const go_find_entry& b) { return order(a, b) < 0; });
}

GoFindRun SEARCH_LIBRARY_LIST(GoFindList& go, std::string_view folder, CompareBuffers& b,
                              int32_t compare, Scorer scorer,
                              const std::function<void(const std::string& name)>& each_file) {
  const std::string dir = folder_prefix(folder);
  GoFindRun run;
  go.go_find_count = 0;
  for (const char* pattern : kLibraryPatterns) {
    for_each_match(dir + pattern, [&](const pc::dos::FindData& found) {
      if (each_file) each_file(found.name);
      const FileScores s = score_file(b, dir + found.name, compare, scorer);
      if (s.open_errno != 0) run.unreadable.push_back(found.name);
      if (!s.passed) return true;
      add_go_find(go, found.name, s.sot_score, s.eot_score);
      run.full = go.go_find_count >= kGoFindMax;
      return !run.full;
    });
    if (run.full) break;
  }
  end_go_find(go);
  sort_go_find(go, COMPARE_SOT);
  return run;
}

bool best_file_level_ratio(std::string_view folder, CompareBuffers& b, int32_t compare,
                           std::string* file, double* ratio) {
  auto go = std::make_unique<GoFindList>();
  SEARCH_LIBRARY_LIST(*go, folder, b, compare, Scorer::Spectral);
  const size_t listed = std::min<size_t>(static_cast<size_t>(go->go_find_count), kLevelCandidates);
  const FusionWeights kept = b.fusion;
  b.fusion.level = 0;  // and with it a code's level
  const std::string dir = folder_prefix(folder);
  int32_t best = INT32_MIN;
  bool has = false;
  SpectralRead r;
  for (size_t k = 0; k < listed; ++k) {
    const go_find_entry& h = go->entries[k];
    auto opened = pc::dos::File::open_read(dir + h.name);
    if (!opened) continue;
    read_spectral(*opened, &r);
    const KeyUpFeatures f = key_up_features(b, r.raw, std::min<long>(r.got, kToneClipSamples),
                                            INT32_MIN, r.down, r.down_n);
    if (const int32_t score = fused_key_up_score(f, b.fusion); score > best) {
      best = score, has = f.has_level_ratio;
      *ratio = f.level_ratio;
      *file = h.name;
    }
  }
  b.fusion = kept;
  return has;
}

}  // namespace ident
