/*
 * Scores recordings against each other and shows the results on a text page. Both library searches
 * run through one loop, which loads the reference windows from the bottom file, hands each file
 * matching a library pattern to the scoring function and sorts the list at the end. A hit is
 * appended to the go-find list in the program state, and a result of -1 travels back to the loop
 * to end the current pattern. The top-against-bottom comparison uses the same buffers but leaves
 * the list alone.
 */
#include "ident/search.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "ident/base/compare.h"
#include "ident/base/library.h"
#include "ident/key_watch.h"
#include "viewer/core/program.h"

namespace ident {

namespace {

constexpr int kWhite = 15, kBlue = 1;
constexpr uint8_t kEsc = 27;

void to_text_page(pc::Pc& pc) {
  if (pc.screen.mode() == pc::Mode::Graphics) pc.screen.restorecrtmode();
  pc.screen.textcolor(kWhite);
  pc.screen.textbackground(kBlue);
  pc.screen.clrscr();
}

// ESC, or the full list: the list so far is ordered and the user reads it.
int abort_pass(rigtrak::Program& p) {
  GoFindList& go = p.go;
  end_go_find(go);
  p.pc.screen.cprintf("ABORTED....#%i COMPARE: %li\n\r", go.go_find_count,
                      static_cast<long>(p.cfg.S.COMPARE));
  // Within run_search this SOT order holds only for the pause below; the list is sorted again with
  // the search's own order at the end.
  sort_go_find(go, COMPARE_SOT);
  p.pc.read_key();
  return -1;
}

int limit_reached(rigtrak::Program& p) {
  p.pc.screen.cprintf("Search was 300 file.  Please up Compare value.\n\r");
  return abort_pass(p);
}

enum class Reference { AtBottomPosition, AtStartOfFile };

void run_search(rigtrak::Program& p, Reference ref,
                int (*order)(const go_find_entry&, const go_find_entry&)) {
  to_text_page(p.pc);
  rigtrak::Channel& bottom = p.ch.bottom;
  load_reference(p.ident.buffers, bottom.file,
                 ref == Reference::AtBottomPosition ? bottom.position : 0);
  if (ref == Reference::AtBottomPosition) p.go.go_find_count = 0;
  KeyWatch keys(p.pc);
  for (const char* pattern : kLibraryPatterns) {
    bool full = false;
    for_each_match(pattern, [&](const pc::dos::FindData& found) {
      if (SCORE_LIBRARY_FILE(p, found.name.c_str(), &keys) == 0) return true;
      // -1 stands for both ESC and a full list, and the count tells them apart. ESC leaves `full`
      // false, so the remaining patterns are still searched.
      full = p.go.go_find_count >= kGoFindMax;
      return false;
    });
    if (full) break;  // a full list ends the whole search, not just this pass
  }
  p.pc.screen.cprintf("\n\r");
  end_go_find(p.go);
  p.pc.screen.cprintf("Done....#%i COMPARE: %li\n\r", p.go.go_find_count,
                      static_cast<long>(p.cfg.S.COMPARE));
  sort_go_find(p.go, order);
}

}  // namespace

int SCORE_LIBRARY_FILE(rigtrak::Program& p, const char* name, KeyWatch* keys) {
  GoFindList& go = p.go;
  const FileScores s = score_file(p.ident.buffers, name, p.cfg.S.COMPARE, p.ident.scorer);
  if (s.open_errno != 0) {
    // Nothing of it could be compared: it is not listed, and the user is told.
    p.pc.screen.cprintf("Could not open %s: %s\n\r", name,
                        pc::dos::error_text(s.open_errno).c_str());
    return 0;
  }
  // A file that does not pass returns before the keyboard is looked at, so ESC takes effect only
  // after the next hit.
  if (!s.passed) return 0;
  // Needed besides the check after adding: Alt-G keeps the earlier hits, so the list can already
  // be full on entry.
  if (go.go_find_count >= kGoFindMax) return limit_reached(p);
  add_go_find(go, name, s.sot_score, s.eot_score);
  const go_find_entry& e = go.entries[go.go_find_count - 1];
  // The extra byte stays zero and ends the string even when the name fills its whole field.
  char shown[sizeof e.name + 1] = {};
  memcpy(shown, e.name, sizeof e.name);
  p.pc.screen.cprintf("Name: %16s Score: %4li %4li\n\r", shown, static_cast<long>(e.sot_score),
                      static_cast<long>(e.eot_score));
  pc::Key key{};
  if (keys ? keys->key_waiting() : p.pc.kbhit()) key = p.pc.read_key();
  // Tested before ESC: a key pressed at the hit that fills the list is read, but the full list
  // decides.
  if (go.go_find_count >= kGoFindMax) return limit_reached(p);
  if (key.ch == kEsc) return abort_pass(p);
  end_go_find(go);
  return 0;
}

void SEARCH_LIBRARY(rigtrak::Program& p) {
  run_search(p, Reference::AtBottomPosition, COMPARE_SOT);
}

void SEARCH_LIBRARY_BY_EOT(rigtrak::Program& p) {
  run_search(p, Reference::AtStartOfFile, COMPARE_EOT);
}

pc::Key COMPARE_TOP_BOTTOM(rigtrak::Program& p) {
  CompareBuffers& b = p.ident.buffers;
  pc::Screen& s = p.pc.screen;
  to_text_page(p.pc);
  // The search's buffers serve as scratch here: raw and ref_sot take the samples of top and
  // bottom, candidate and ref_eot their cleaned copies. Reference windows of an earlier search are
  // lost; run_search loads its own each time.
  for (uint8_t* buf : {b.raw, b.ref_sot, b.candidate, b.ref_eot}) reset_zero_level(buf);
  // From the second sample of each file, whatever the trace positions are.
  read_samples(p.ch.top.file, 1, b.raw, kZeroLevelSamples);
  read_samples(p.ch.bottom.file, 1, b.ref_sot, kZeroLevelSamples);
  s.cprintf("The Best one with out noise remove is: %li\n\r",
            static_cast<long>(SCORE_MATCH(b.raw, b.ref_sot, kScorePositions)));
  REMOVE_NOISE(b.raw, b.candidate, kZeroLevelSamples);
  REMOVE_NOISE(b.ref_sot, b.ref_eot, kZeroLevelSamples);
  s.cprintf("The Best one is: %li\n\r",
            static_cast<long>(SCORE_MATCH(b.candidate, b.ref_eot, kScorePositions)));
  // Each file is replaced whole; a failure is said instead of "Saved".
  const struct {
    const char* name;
    const uint8_t* data;
    const char* saved;
  } outputs[] = {{"comp1", b.candidate, "\n\rSaved comp1\n\r"},
                 {"comp2", b.ref_eot, "\n\rSaved comp2"}};
  for (const auto& out : outputs) {
    pc::dos::SaveOutcome saved = pc::dos::save_file(out.name, out.data, kZeroLevelSamples);
    if (saved.ok())
      s.cprintf("%s", out.saved);
    else
      s.cprintf("\n\rCould not save %s: %s\n\r", out.name,
                pc::dos::error_text(saved.sys_errno).c_str());
  }
  s.cprintf("\n\rOn Line press any key...\n\r");
  return p.pc.read_key();
}

}  // namespace ident
