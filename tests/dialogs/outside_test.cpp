// The recorder child's argument vector and the refusals of the outside
// programs; the children themselves run in tests/e2e/outside_e2e.cpp.
#include "dialogs/outside.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/keys.h"
#include "pc/dos/dos.h"
#include "pc/pc.h"
#include "test_scratch.h"
#include "viewer/core/channels.h"
#include "viewer/core/program.h"

namespace {

// The first tests feed word slots to RECORDER_ARGS and compare the resulting argument vector. The
// next ones call RECORDER_CHILD on a whole Program, once where it must refuse and once with a
// small shell script as the recorder, and then look at the channels and files it leaves. The last
// one checks the key table that leads to these programs.
struct ArgsCase {
  const char* name;
  std::vector<const char*> words;  // slots 1 to 6
  int name_slot;
  std::vector<std::string> expected;
};

class RecorderArgs : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(RecorderArgs, Vector) {
  const ArgsCase& c = GetParam();
  // Zeroed, so slots a case does not fill are empty strings. Slot 0 is the program, and each text
  // must fit in 40 bytes with its NUL.
  char rec_args[7][40] = {};
  std::strcpy(rec_args[0], "C:\\BIN\\REC.EXE");
  for (size_t i = 0; i < c.words.size(); ++i) std::strcpy(rec_args[i + 1], c.words[i]);
  EXPECT_EQ(dialogs::RECORDER_ARGS(rec_args, c.name_slot, "FOX002.RAW"), c.expected);
}

// Slots 1 to 5 are passed on and empty ones are dropped. With six words and the name in slot 1, A
// gives way to the file name, B to E follow and F is lost; a name in slot 6 is lost the same way.
INSTANTIATE_TEST_SUITE_P(
    Slots, RecorderArgs,
    ::testing::Values(
        ArgsCase{"third_word_replaced",
                 {"/R", "/F", "OUT", "/Q"},
                 3,
                 {"C:\\BIN\\REC.EXE", "/R", "/F", "FOX002.RAW", "/Q"}},
        ArgsCase{"sixth_word_not_passed",
                 {"A", "B", "C", "D", "E", "F"},
                 1,
                 {"C:\\BIN\\REC.EXE", "FOX002.RAW", "B", "C", "D", "E"}},
        ArgsCase{"name_6_gives_no_file_name",
                 {"A", "B", "C", "D", "E", "F"},
                 6,
                 {"C:\\BIN\\REC.EXE", "A", "B", "C", "D", "E"}},
        ArgsCase{"name_in_an_empty_slot", {"-q"}, 2, {"C:\\BIN\\REC.EXE", "-q", "FOX002.RAW"}},
        ArgsCase{"name_0_leaves_the_program", {"A"}, 0, {"C:\\BIN\\REC.EXE", "A"}},
        ArgsCase{"name_out_of_range", {"A"}, 9, {"C:\\BIN\\REC.EXE", "A"}},
        ArgsCase{"no_words", {}, 1, {"C:\\BIN\\REC.EXE", "FOX002.RAW"}}),
    [](const auto& info) { return std::string(info.param.name); });

rigtrak::Redraw press(rigtrak::Program& p, uint8_t scan) {
  for (const rigtrak::KeyRow& r : dialogs::key_rows())
    if (r.scan == scan) return r.run(p);
  // This does not end the function, so a value still has to be returned.
  ADD_FAILURE() << "no row for scan " << int(scan);
  return rigtrak::Redraw::Nothing;
}

TEST(RecorderChild, EditOnlyRefusesAndChangesNothing) {
  pc::Pc pc;
  rigtrak::Program p(pc);
  p.cfg.S.EDIT_ONLY = 1;
  // A recorder is named so that the refusal can only come from EDIT_ONLY.
  std::strcpy(p.cfg.rec_args[0], "REC");
  std::strcpy(p.ch.bottom.name, "KEEP.RAW");
  pc.screen.setgraphmode(pc::VGAHI);
  EXPECT_EQ(dialogs::RECORDER_CHILD(p), 0);
  EXPECT_EQ(press(p, 19), rigtrak::Redraw::Nothing);
  EXPECT_EQ(pc.screen.mode(), pc::Mode::Graphics);  // the screen was not left
  EXPECT_STREQ(p.ch.bottom.name, "KEEP.RAW");
}

// The recording the child wrote becomes the bottom trace at 0, with the
// transmission count back at 0.
TEST(RecorderChild, TheNewRecordingBecomesTheBottomAtZero) {
  namespace fs = std::filesystem;
  const fs::path dir = fresh_test_scratch("dialogs-scratch");
  const fs::path old_cwd = fs::current_path();
  // The working directory belongs to the whole process; the relative names below depend on it, and
  // it is restored before the folder is removed.
  fs::current_path(dir);
  {
    // The script writes to its second argument, which is the slot NAME selects. The temporary
    // stream closes at the end of the statement, before the script is run.
    std::ofstream(dir / "rec.sh") << "#!/bin/sh\nhead -c 5000 /dev/zero > \"$2\"\n";
    chmod((dir / "rec.sh").c_str(), 0755);
    for (const char* n : {"FOX.RAW", "OLD.RAW"}) std::ofstream(n) << std::string(9000, 'x');
    pc::Pc pc;
    rigtrak::Program p(pc);
    uint8_t window[2048] = {};
    p.ch.window_buf = window;
    std::strcpy(p.cfg.S.X_FILE, "FOX");
    std::strcpy(p.cfg.S.EXT, ".RAW");
    // Found beside the running program, as rghelp is.
    pc.program_dir = dir.string();
    // The file on disk is in lower case, so the lookup has to match it regardless of case.
    std::strcpy(p.cfg.rec_args[0], "REC.SH");
    std::strcpy(p.cfg.rec_args[1], "-o");
    std::strcpy(p.cfg.rec_args[2], "OUT");
    p.cfg.S.NAME = 2;
    rigtrak::SET_BOTTOM_NAME(p, "OLD.RAW");
    rigtrak::OPEN_CHANNELS(p);
    // Both start away from 0 so that the reset can be seen.
    p.ch.bottom.position = 4000;
    p.ch.trans_no = 5;
    pc.keyboard.push(pc::Key{' ', 0});  // "Press any key to return to data graphic."
    EXPECT_EQ(dialogs::RECORDER_CHILD(p), 1);
    // X_FILE, a three-digit number and EXT; no numbered file exists yet, so it is 000.
    EXPECT_STREQ(p.ch.bottom.name, "FOX000.RAW");
    EXPECT_STREQ(p.cfg.rec_args[2], "FOX000.RAW");
    EXPECT_TRUE(p.ch.bottom.file.is_open());
    // 5000 bytes show that the script wrote it, as the older files have 9000.
    EXPECT_EQ(fs::file_size("FOX000.RAW"), 5000u);
    EXPECT_EQ(p.ch.bottom.position, 0);
    EXPECT_EQ(p.ch.trans_no, 0);
    EXPECT_STREQ(p.ch.log_name, "FOX000.LOG");
    rigtrak::CLOSE_CHANNELS(p);
  }
  fs::current_path(old_cwd);
  fs::remove_all(dir);
}

TEST(OutsidePrograms, KeysLeaveTheScreen) {
  for (uint8_t scan : {pc::scan::F1, pc::scan::F9, uint8_t{19}}) {
    bool found = false;
    for (const rigtrak::KeyRow& r : dialogs::key_rows())
      if (r.key == 0 && r.scan == scan) {
        found = true;
        EXPECT_EQ(r.screen, rigtrak::Screen::Leaves);
      }
    // Without this the test would pass if no row matched.
    EXPECT_TRUE(found) << int(scan);
  }
}

}  // namespace
