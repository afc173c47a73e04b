#pragma once
// Scoring library files against a reference recording, on plain files and
// buffers: the viewer's searches and a command-line identifier share it.
//
// Choices where the window reads could leave a buffer or a file:
// - a file shorter than 600 samples has its whole self as EOT window (the
//   window starts at 0, never before the file);
// - the candidate buffer is set to the zero level before each window is
//   cleaned into it, so that a file's score depends on that file alone and
//   not on the files scored before it;
// - a file that cannot be opened is not scored at all (the caller says so).
#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ident/base/compare.h"
#include "ident/base/dcs_level.h"
#include "ident/base/go_find.h"
#include "ident/base/lockup.h"
#include "ident/base/tone_fit.h"
#include "pc/dos/dos.h"

namespace ident {

// The library: names without an extension, then extensions beginning with G.
inline constexpr const char* kLibraryPatterns[2] = {"*.", "*.G*"};

// Up to `n` samples of `file` from `pos` into `buf`; the count read, 0 when
// the file is not open, `pos` is negative or the seek or read fails.
long read_samples(pc::dos::File& file, long pos, uint8_t* buf, long n);

// Where a file's EOT window starts: 600 samples before its end, or at 0.
long eot_start(long length_samples);

// Resets all four buffers and cleans the reference's SOT window (from
// `sot_pos`) into ref_sot and its EOT window into ref_eot. A closed file
// leaves both at the zero level. The raw windows are kept for the spectral
// scorer.
void load_reference(CompareBuffers& b, pc::dos::File& file, int32_t sot_pos);
// The same from windows already in memory: `sot_n` samples at the key-up and
// `eot_n` (each 600 at most) as a file's SOT and EOT reads would give them.
// The file form reads its windows and calls this one.
void load_reference(CompareBuffers& b, const uint8_t* sot, long sot_n, const uint8_t* eot,
                    long eot_n);

// The reference's key-up read for the tone (tone_fit.h): `n` samples from
// its key-up (at most kToneReadSamples kept). load_reference sets it: the
// file form to what follows the SOT position (key_up_read_samples), the
// memory form to the SOT window; a caller that knows more of the carrier
// (rgident --log) sets it after.
void set_reference_key_up(CompareBuffers& b, const uint8_t* x, long n);
// The reference's key-down clip (tone_fit.h): `n` samples (at most
// kToneClipSamples kept) before its key-down mark. The file form of
// load_reference sets it for a library clip read from its key-up clip
// (key_down_clip_start); the memory form and a recording have none.
void set_reference_key_down(CompareBuffers& b, const uint8_t* x, long n);
// Where a library file of `length` samples has its key-down clip: its last
// kToneClipSamples, clear of its key-up clip (a file shorter than two clips
// has what follows that one; a file of one clip or less has none: -1).
long key_down_clip_start(long length);
// A keying's tone, or where it has none its DCS code's level, over its
// key-up clip (`up`, `up_n`) and, for a library clip, its key-down clip
// (`down`, `down_n`; 0: none), joined where both clips found the same kind
// of signalling and agree (tone_fit.h); otherwise the key-up clip's.
void measure_signalling(const uint8_t* up, int up_n, const uint8_t* down, int down_n,
                        ToneMeasure* tone, DcsMeasure* dcs);
// How much of a file of `length` samples to read from `pos` for the tone: a
// file no longer than a library clip (1,200 samples from the key-up mark,
// then 1,200 before the key-down) up to its key-up clip's end, a recording
// up to kToneReadSamples, never past the end.
long key_up_read_samples(long length, long pos);

// What the optional scorer weighs at key-up, for a library file's first
// samples (up to kKeyUpReadSamples: the window and the marks' offsets; the
// tone over up to kToneClipSamples) against the reference windows in `b`.
inline constexpr int kKeyUpReadSamples = 640;
struct KeyUpFeatures : KeyUpEvidence {
  bool complete = false;  // false: stopped once the score could not beat `compare`
  int32_t bound = 0;      // the best score the file could have had
  // The log of the reference's tone level over the file's, or of their
  // codes' where neither has a tone; level_gain not applied. 0 and false
  // where they do not both have one.
  double level_ratio = 0;
  bool has_level_ratio = false;
};
// `down`, `down_n`: the file's key-down clip (key_down_clip_start), whose
// tone (or code) is joined with the key-up clip's; none: the key-up alone.
KeyUpFeatures key_up_features(const CompareBuffers& b, const uint8_t* raw, long got,
                              int32_t compare = INT32_MIN, const uint8_t* down = nullptr,
                              long down_n = 0);

// The optional scorer keeps what it measured of each library file's key-up
// (the tone's fit, by a hash of the window's bytes, so a changed file is
// measured again) in memory, and between runs in `path` once this names
// one: it loads what the file holds. Empty: memory only.
void use_measure_cache(const std::string& path);
// Writes the cache back when it has gained entries (folders made as
// needed, mode 0700; the file replaced whole). False when it could not be.
bool save_measure_cache();
// $XDG_CACHE_HOME/rigtrak/keyup-fits.bin, else ~/.cache/rigtrak/...; empty
// when neither is set to an absolute path.
std::string default_measure_cache_path();

// Of the kLevelCandidates library files in `folder` that the optional
// scorer puts first in G's list (SEARCH_LIBRARY_LIST), the one it ranks
// first with the levels not weighed (so that a library recorded at another
// level does not pick it: at a tenth off, the level costs a file of the
// radio some 7,000 points and leaves it listed), and the log of the
// reference's tone (or code) level over its; false where nothing is listed
// or that file has none of the reference's kind.
inline constexpr size_t kLevelCandidates = 20;
bool best_file_level_ratio(std::string_view folder, CompareBuffers& b, int32_t compare,
                           std::string* file, double* ratio);

struct FileScores {
  int32_t sot_score = 0;  // exact when passed; otherwise not above compare
  int32_t eot_score = 0;  // only scored when the SOT score passed
  bool passed = false;    // sot_score > compare
  int open_errno = 0;     // not 0: the file could not be opened and was not scored
};

// Opens and scores one library file against the reference windows in `b`.
// The specified scorer gives every score as the slope rule states it; the
// spectral one scores the raw windows instead (ident/spectral.h).
FileScores score_file(CompareBuffers& b, std::string_view path, int32_t compare,
                      Scorer scorer = Scorer::Specified);

// Calls `visit` with each library file of `pattern` ("*.", "DIR/*.G*"),
// plain files only, in directory order, until it returns false. Only the
// names are found (no size or time).
void for_each_match(std::string_view pattern,
                    const std::function<bool(const pc::dos::FindData& found)>& visit);

struct LibraryHit {
  std::string name;
  int32_t sot_score = 0;
  int32_t eot_score = 0;
};

// Every file of the library in `folder` (empty: the current one) whose SOT
// score beats `compare`, in search order, against the reference windows
// already in `b`; files that cannot be opened are left out. No limit.
std::vector<LibraryHit> score_library(std::string_view folder, CompareBuffers& b, int32_t compare,
                                      Scorer scorer = Scorer::Specified);

// The go-find list's bookkeeping, shared by G and Alt-G and by the
// command-line identifier. The "END" entry after the last one.
void end_go_find(GoFindList& go);
// Appends a hit with its whole name (up to 255 bytes); the list must not be
// full.
void add_go_find(GoFindList& go, std::string_view name, int32_t sot_score, int32_t eot_score);
// Orders the entries best first; equal scores keep the order they were found in.
void sort_go_find(GoFindList& go, int (*order)(const go_find_entry&, const go_find_entry&));

struct GoFindRun {
  bool full = false;                    // the 300th hit ended the search
  std::vector<std::string> unreadable;  // library files that could not be opened
};

// G without a screen or keyboard, against the reference windows already in
// `b`: a fresh list of the library in `folder`, both passes in search order,
// ended by the 300th hit, ordered by SOT score. `each_file` (may be empty)
// sees every library file as it is scored, for a progress display.
GoFindRun SEARCH_LIBRARY_LIST(GoFindList& go, std::string_view folder, CompareBuffers& b,
                              int32_t compare, Scorer scorer,
                              const std::function<void(const std::string& name)>& each_file = {});

}  // namespace ident
