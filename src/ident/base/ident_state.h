#pragma once
// Identification's state besides the go-find list (go_find.h): what the
// searches, the picker and the most-wanted list keep between commands.
#include <cstdint>

#include "ident/base/lockup.h"
#include "ident/base/tone_fit.h"

namespace ident {

inline constexpr int kCompareBufferSamples = 2048;

// The four comparison buffers, kept for the whole run. A command that uses
// them sets samples 0..1199 to the zero level first; 1200..2047 are never
// written and stay 0, which REMOVE_NOISE sees as the sample after a
// 1200-sample window.
struct CompareBuffers {
  uint8_t raw[kCompareBufferSamples] = {};
  uint8_t ref_sot[kCompareBufferSamples] = {};
  uint8_t candidate[kCompareBufferSamples] = {};
  uint8_t ref_eot[kCompareBufferSamples] = {};
  // The reference windows as read, before cleaning: only the spectral scorer
  // uses them (it needs the transient that cleaning drops).
  uint8_t ref_sot_raw[600] = {};
  uint8_t ref_eot_raw[600] = {};
  int16_t ref_sot_count = 0, ref_eot_count = 0;
  // What follows the reference's key-up, as far as it was read: the tone is
  // measured over it (the SOT window when nothing longer was read).
  uint8_t ref_key_up_raw[kToneReadSamples] = {};
  int16_t ref_key_up_count = 0;
  // A library clip's key-down clip (its last samples, before the key-down
  // mark), where the tone is measured too: none for a recording.
  uint8_t ref_key_down_raw[kToneClipSamples] = {};
  int16_t ref_key_down_count = 0;
  // The optional scorer's fusion weights: the fitted ones, unless a tuning
  // run tries others.
  FusionWeights fusion = kFittedFusionWeights;
  // The reference's recording path over the library's, in level: the
  // reference's tone and code levels are weighed divided by it (1: one
  // receiver at one input level, as the library was recorded).
  double level_gain = 1;
};

// How library files are scored. Specified: the slope rule of SCORE_MATCH on
// cleaned windows, the default everywhere. Spectral: the optional scorer of
// ident/base/spectral.h, on raw windows.
enum class Scorer : uint8_t { Specified, Spectral };

struct IdentState {
  uint16_t lowest_sample = 0;  // the last quiet-carrier scan's lowest activity
  CompareBuffers buffers;
  Scorer scorer = Scorer::Specified;  // --scorer; G and Alt-G score with it
};

}  // namespace ident
