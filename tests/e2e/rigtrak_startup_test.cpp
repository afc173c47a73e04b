// RIGTRAK's start-up, main loop and shutdown, run headless on configuration
// files and recordings that each test writes itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>
#include <set>

#include "config_record.h"
#include "e2e/e2e_util.h"

#ifdef RG_RIGTRAK_BIN

namespace {

namespace fs = std::filesystem;

using test_record::Record;

// A square wave around 127: the first half of each period is 167, the second 87. With period 40
// that is 20 samples of each. The cast to char keeps the byte value even where char is signed. The
// period must be above zero.
std::string samples(size_t n, int period) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char(127 + (int(i % period) < period / 2 ? 40 : -40));
  return s;
}

// A folder with the configuration and both recordings.
fs::path setup(const std::string& name, const Record& record = Record()) {
  // The two recordings have different periods, so the channels do not show the same wave. Both
  // carry the names that the default record gives for top and bottom.
  fs::path dir = e2e::scratch("rigtrak_" + name);
  e2e::write_file(dir / "RIGTRAK.CFG", record.bytes());
  e2e::write_file(dir / "TEST1.RAW", samples(30000, 40));
  e2e::write_file(dir / "TEST2.RAW", samples(30000, 64));
  return dir;
}

e2e::Run rigtrak(const fs::path& dir, const std::string& keys,
                 const std::vector<std::string>& args = {},
                 std::map<std::string, std::string> env = {}) {
  // emplace leaves an entry that is already there alone, so values from the test win and only
  // missing ones become empty. That is why env is taken by value.
  env.emplace("RGTK", "");
  env.emplace("RGSET", "");
  return e2e::run(RG_RIGTRAK_BIN, dir, keys, args, env);
}

bool contains(const std::string& hay, const std::string& needle) {
  return hay.find(needle) != std::string::npos;
}

// Whether `text` holds `lead` followed by `shape`, where H stands for a hex
// digit, D for a decimal digit and anything else for itself.
bool matches_after(const std::string& text, const std::string& lead, const std::string& shape) {
  // Only the first place where lead occurs is tried. The length check makes sure the whole shape
  // fits, so the loop can't read past the end.
  const size_t at = text.find(lead);
  if (at == std::string::npos || at + lead.size() + shape.size() > text.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    const char c = text[at + lead.size() + i];
    // Hex digits must be upper case: HHHH:0000 accepts A000:0000 but not a000:0000. The casts are
    // needed because the character tests are undefined for negative values. H and D can't stand
    // for themselves in a shape.
    if (shape[i] == 'H'   ? !std::isxdigit(uint8_t(c)) || std::islower(uint8_t(c))
        : shape[i] == 'D' ? !std::isdigit(uint8_t(c))
                          : c != shape[i])
      return false;
  }
  return true;
}

bool exists_dump(const fs::path& dir, const std::string& name, const char* ext) {
  return fs::exists(dir / "dumps" / (name + ext));
}

// ---- configuration problems end on their fatal page ----

TEST(RigtrakConfig, MissingFileShowsTheRgtkFolderAndNeedsTwoKeys) {
  fs::path dir = e2e::scratch("rigtrak_missing");
  // Both keys are needed, as the page waits twice before the program ends.
  e2e::Run r = rigtrak(dir, "<dump page>ab", {}, {{"RGTK", "nowhere/"}});
  EXPECT_EQ(r.status, 1) << r.err;
  const std::string page = e2e::dump_text(dir, "page");
  // rfind with position 0 can only match at the start, so this asks whether the row begins with
  // the text.
  EXPECT_EQ(e2e::dump_row(dir, "page", 1).rfind("A fatal error has occurred.", 0), 0u) << page;
  // The blank after the slash matters: it shows that no file name follows the folder.
  EXPECT_TRUE(contains(page, "Could not open config file: nowhere/ ")) << page;
  EXPECT_TRUE(contains(page, "Run RGSETUP nowhere/ at the command prompt to")) << page;
  // The expected text is taken from strerror, so it follows the wording of the system the test
  // runs on.
  EXPECT_TRUE(contains(page, std::string("The DOS error reported is: ") + std::strerror(ENOENT)));
  EXPECT_FALSE(contains(page, "RIGTRAK.CFG")) << "the folder is shown, not the full path";

  EXPECT_EQ(r.err, "") << "both keys given: the page was read";

  // Keys used up on the page (a service, a script with none): its text goes
  // to standard error and the run ends with the page's status, not 3.
  for (const char* keys : {"", "a"}) {
    // An empty script runs out at the first wait and "a" at the second, so both waits are covered.
    e2e::Run unread = rigtrak(dir, keys, {}, {{"RGTK", "nowhere/"}});
    EXPECT_EQ(unread.status, 1) << keys;
    EXPECT_TRUE(contains(unread.err, "Could not open config file: nowhere/")) << unread.err;
    EXPECT_FALSE(contains(unread.err, "key script used up")) << unread.err;
  }
}

TEST(RigtrakConfig, RgtkIsAPlainPrefix) {
  fs::path dir = setup("prefix");
  // "cfg" without a separator joins as "cfgMY.CFG" in the current folder.
  e2e::write_file(dir / "cfgMY.CFG", Record().bytes());
  // Status 0 means the file was found and the main loop reached, since a configuration that can't
  // be opened ends with status 1.
  e2e::Run r = rigtrak(dir, "<Esc>", {"MY.CFG"}, {{"RGTK", "cfg"}});
  EXPECT_EQ(r.status, 0) << r.err << e2e::dump_text(dir, "exhausted");

  fs::create_directories(dir / "sub");
  e2e::write_file(dir / "sub" / "MY.CFG", Record().bytes());
  // The same plain joining gives sub/MY.CFG here, because the slash is part of RGTK itself.
  r = rigtrak(dir, "<Esc>", {"MY.CFG"}, {{"RGTK", "sub/"}});
  EXPECT_EQ(r.status, 0) << r.err;
}

struct BadFile {
  // Selects how the test body prepares the file, and also names the scratch folder and the test,
  // so a new entry needs a matching branch there.
  const char* name;
  // 100 is for a file that could not be opened, 400 for one that opened but is not a current
  // configuration. Only 100 has a system error to report.
  int code;
  const char* line;  // a line of that code's page
};

class RigtrakBadConfig : public testing::TestWithParam<BadFile> {};

TEST_P(RigtrakBadConfig, EndsOnItsFatalPage) {
  const BadFile& c = GetParam();
  fs::path dir = e2e::scratch(std::string("rigtrak_bad_") + c.name);
  const fs::path cfg = dir / "RIGTRAK.CFG";
  const std::string which = c.name;
  // A folder under the file's name: it exists, yet can't be read as a configuration.
  if (which == "Directory") {
    fs::create_directories(cfg);
  } else if (which == "Unreadable") {
    e2e::write_file(cfg, Record().bytes());
    fs::permissions(cfg, fs::perms::none);
    // Root reads anyway: the run then drops to nobody, who needs the folders.
    fs::create_directories(dir / "dumps");
    fs::permissions(dir, fs::perms::all);
    fs::permissions(dir / "dumps", fs::perms::all);
  } else if (which == "Empty") {
    e2e::write_file(cfg, "");
  } else if (which == "RandomTenMegabytes") {
    // A fixed seed gives the same bytes in every run, so a failure can be repeated.
    std::mt19937 gen(7);
    std::string bytes(10 << 20, '\0');
    for (char& b : bytes) b = char(gen());
    e2e::write_file(cfg, bytes);
  } else if (which == "OldVersion") {
    // Everything but the header is a good record, so the version text alone causes the refusal.
    e2e::write_file(cfg, Record().str(0, "CONFIG FILE RIGTRAK VER 100.").bytes());
  }
  e2e::Limits limits;
  // The other cases run with the rights of the caller; only this one depends on file permissions,
  // which root would bypass.
  limits.drop_root = which == "Unreadable";
  // Calls e2e::run directly because rigtrak() takes no limits, so RGTK and RGSET have to be set
  // here as well.
  e2e::Run r =
      e2e::run(RG_RIGTRAK_BIN, dir, "<dump page>ab", {}, {{"RGTK", ""}, {"RGSET", ""}}, 60, limits);
  EXPECT_EQ(r.status, 1) << r.err;
  const std::string page = e2e::dump_text(dir, "page");
  EXPECT_TRUE(contains(page, "A fatal error has occurred.")) << page;
  EXPECT_TRUE(contains(page, c.line)) << page;
  // "Success" is the text for error number 0 and would mean that the real cause was lost before
  // the page was written.
  if (c.code == 100) {
    EXPECT_TRUE(contains(page, "The DOS error reported is: ")) << page;
    EXPECT_FALSE(contains(page, "The DOS error reported is: Success")) << page;
  }
}

// The two blanks at the end of the open-error line are meant: RGTK is empty, so nothing stands
// between the blank before the folder and the one after it.
INSTANTIATE_TEST_SUITE_P(
    Files, RigtrakBadConfig,
    testing::Values(
        BadFile{"Directory", 100, "Could not open config file:  "},
        BadFile{"Unreadable", 100, "Could not open config file:  "},
        BadFile{"Empty", 400, "This is not a current config file for RGTK version: 261.304"},
        BadFile{"RandomTenMegabytes", 400, "This file name was: RIGTRAK.CFG"},
        BadFile{"OldVersion", 400, "This is not a current config file for RGTK version: 261.304"}),
    [](const testing::TestParamInfo<BadFile>& info) { return std::string(info.param.name); });

TEST(RigtrakConfig, OldVersionPageNamesTheFile) {
  // Unlike the page for a file that can't be opened, which shows just the folder, this one gives
  // the file name, also in the RGSETUP command it suggests.
  fs::path dir = setup("old_version", Record().str(0, "CONFIG FILE RIGTRAK VER 100."));
  e2e::Run r = rigtrak(dir, "<dump page>ab");
  EXPECT_EQ(r.status, 1);
  const std::string page = e2e::dump_text(dir, "page");
  EXPECT_TRUE(contains(page, "This file name was: RIGTRAK.CFG")) << page;
  EXPECT_TRUE(contains(page, "Run RGSETUP RIGTRAK.CFG at the command prompt to")) << page;
}

TEST(RigtrakConfig, ShortFileWithHeaderLoads) {
  fs::path dir = setup("short");
  // The header is whole, but the cut at 100 bytes comes before the file names, so loading has to
  // cope with a record that ends early.
  e2e::write_file(dir / "RIGTRAK.CFG", Record().bytes().substr(0, 100));
  // The names are zero: whatever the channels make of that, Esc ends.
  e2e::Run r = rigtrak(dir, "<Esc><Esc><Esc>");
  EXPECT_EQ(r.status, 0) << r.err;
}

// ---- start-up report ----

TEST(RigtrakStartup, SecondArgumentWaitsForAKeyAfterTheReport) {
  fs::path dir = setup("pause");
  // With no keys the run stops at the first wait, and the "exhausted" dump holds the screen of
  // that moment, here the report. Status 3 proves that it was waiting. RGSET given as "1" is
  // reported as 0.
  e2e::Run r = rigtrak(dir, "", {"RIGTRAK.CFG", "PAUSE"}, {{"RGSET", "1"}});
  EXPECT_EQ(r.status, 3) << "waits before the configuration is loaded";
  const std::string shown = e2e::dump_text(dir, "exhausted");
  for (const char* text :
       {"loading graphic driver......", "Graphic driver loaded",
        "Buffer    : ", "Memory Seg: ", "RGSET      = 0", "After get buff",
        "Heap memory free is: ", "_graphgetmem called to allocate ",
        "This infomation maybe needed for debugging.", "Press any key to continue....."})
    EXPECT_TRUE(contains(shown, text)) << text << "\n" << shown;
  // The segment may be any four upper-case hex digits, but the offset must be zero. The free
  // memory below varies too, so two or three digits are accepted.
  EXPECT_TRUE(matches_after(shown, "Memory Seg: ", "HHHH:0000")) << shown;
  EXPECT_TRUE(matches_after(shown, "Heap memory free is: ", "DDDK") ||
              matches_after(shown, "Heap memory free is: ", "DDK"))
      << shown;

  r = rigtrak(dir, "<Esc>", {"RIGTRAK.CFG"});
  EXPECT_EQ(r.status, 0) << "one argument: no wait";
  // If the wait did not take the x, or took the Esc as well, the run could not end like this: x is
  // used up by the report, and Esc reaches the main loop.
  r = rigtrak(dir, "x<Esc>", {"RIGTRAK.CFG", "PAUSE"});
  EXPECT_EQ(r.status, 0) << "the key after the report is taken, Esc then ends";
}

TEST(RigtrakStartup, RgsetUnsetReportsOne) {
  fs::path dir = setup("rgset");
  // The helper adds an empty RGSET, which counts as not set and is reported as 1. The status is
  // not checked, as the run only has to reach the wait.
  rigtrak(dir, "", {"RIGTRAK.CFG", "PAUSE"});
  EXPECT_TRUE(contains(e2e::dump_text(dir, "exhausted"), "RGSET      = 1"));
}

// ---- first screen ----

TEST(RigtrakFirstScreen, ShowsEveryLineAndBothPrompts) {
  Record rec;
  // print(1) turns the first screen on. The recorder name is given in lower case but expected in
  // capitals, and the parameter has seven words where six are shown.
  rec.print(1).safe_esc(1).str(258, "rec.exe").str(300, "A B C D E F G");
  fs::path dir = setup("first_screen", rec);
  // Each Enter accepts the name offered by a prompt. Safe Esc is on, so the final Esc asks first
  // and needs the y.
  e2e::Run r = rigtrak(dir, "<dump top><Enter><dump bottom><Enter><Esc>y");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string top = e2e::dump_text(dir, "top");
  for (const char* text :
       {"Welcome To RIGTRAK version 261.304",
        "This program digitally records samples of received radio",
        "transmissions.  This program requires a sound card W/ADC",
        "and access to the radios discriminator output. The program",
        "will automatically find the key-up and key-down pattern", "of the transmitter.  Enjoy",
        "Graph    2 Mode EGAVGA Maxy  479", "Safe Esc is on....",
        "Color are Top Line: 10, Bottom Line 14, Grid Color  1", "Child Recorder: REC.EXE",
        "Base file name for recording: FOX      EXT: .RAW", "Recorder NAME:   2",
        "Parameter    :  A B C D E F ", "Enter Top file   :  TEST1.RAW"})
    EXPECT_TRUE(contains(top, text)) << text << "\n" << top;
  // The list above already matches up to the blank after F, which would be there with or without a
  // G, so the missing word needs its own check.
  EXPECT_FALSE(contains(top, "Parameter    :  A B C D E F G")) << "the seventh word is dropped";
  // Thirty cells take in the blank after the name, so the prompt must start in column 1 and
  // nothing may follow the name directly.
  EXPECT_EQ(e2e::dump_row(dir, "top", 18).substr(0, 30), "Enter Top file   :  TEST1.RAW ");
  EXPECT_EQ(e2e::dump_row(dir, "top", 2).substr(0, 43),
            "         Welcome To RIGTRAK version 261.304");
  const std::string bottom = e2e::dump_text(dir, "bottom");
  EXPECT_EQ(e2e::dump_row(dir, "bottom", 20).substr(0, 30), "Enter bottom file:  TEST2.RAW ");
}

TEST(RigtrakFirstScreen, SafeEscOffLine) {
  fs::path dir = setup("first_screen_off", Record().print(1));
  // Safe Esc is off here, so the last Esc ends the run without a y.
  rigtrak(dir, "<dump top><Enter><Enter><Esc>");
  EXPECT_TRUE(contains(e2e::dump_text(dir, "top"), "Safe Esc is off...."));
}

TEST(RigtrakFirstScreen, EscInAPromptKeepsTheConfiguredName) {
  fs::path dir = setup("first_screen_esc", Record().print(1));
  // The new name has to exist as a recording, because the bottom channel loads it.
  e2e::write_file(dir / "OTHER.RAW", samples(30000, 20));
  // Top: typed text then Esc keeps TEST1.RAW. Bottom: a new name is taken.
  rigtrak(dir, "XYZ<Esc><Del>OTHER.RAW<Enter><dump shown><Esc>");
  // Typing adds to the offered name, so TEST1.RAWXYZ would mean that Esc had kept the edit. In the
  // second prompt Del removes the offered name first, and so TEST2.RAW must be gone.
  const std::string shown = e2e::dump_text(dir, "shown");
  EXPECT_TRUE(contains(shown, "TEST1.RAW")) << shown;
  EXPECT_FALSE(contains(shown, "TEST1.RAWXYZ")) << shown;
  EXPECT_TRUE(contains(shown, "OTHER.RAW")) << shown;
  EXPECT_FALSE(contains(shown, "TEST2.RAW")) << shown;
}

// ---- main loop ----

TEST(RigtrakMainLoop, EscWithSafeEscAsksAndOnlyYesEnds) {
  fs::path dir = setup("safe_esc", Record().safe_esc(1));
  // Three questions in one run: n and x go back to the main loop, the capital Y ends it. Were x
  // taken as a yes, the question would not come up a third time.
  e2e::Run r = rigtrak(dir, "<Esc><dump ask>n<Esc>x<Esc>Y");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(e2e::dump_text(dir, "ask"), "Do You want to exit? (y/n)"))
      << e2e::dump_text(dir, "ask");
  r = rigtrak(dir, "<Esc>y");
  EXPECT_EQ(r.status, 0);
  // Status 3 means the program was still waiting for keys when the script ended, so neither answer
  // had closed it.
  r = rigtrak(dir, "<Esc>n<Esc>q");
  EXPECT_EQ(r.status, 3) << "n and q continue";

  fs::path quick = setup("quick_esc");
  r = rigtrak(quick, "<Esc>");
  EXPECT_EQ(r.status, 0) << "SAFE_ESC 0 ends at once";
}

TEST(RigtrakMainLoop, ScreenSaverBlanksAfterSixtyOneSeconds) {
  fs::path dir = setup("saver", Record().screen_saver(60));
  // The wait is one second longer than the set 60, just enough to blank the screen. The dumps
  // before and after show the change of mode in both directions.
  e2e::Run r = rigtrak(dir, "<dump drawn><wait 61><dump blank><Right><dump woken><Esc>");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(exists_dump(dir, "drawn", ".png"));
  // Blank: text mode, black on black, nothing written.
  ASSERT_TRUE(exists_dump(dir, "blank", ".attr")) << "the blanked screen is in text mode";
  const std::string blank = e2e::dump_text(dir, "blank");
  EXPECT_EQ(blank.find_first_not_of(" \n"), std::string::npos) << blank;
  // Each attribute is two hex digits, so a file of nothing but zeros, blanks and line ends means
  // black on black in every cell.
  const std::string attr = e2e::read_file(dir / "dumps" / "blank.attr");
  EXPECT_EQ(attr.find_first_not_of("0 \n"), std::string::npos);
  // Right does nothing: graphics again, still empty until a drawing command.
  ASSERT_TRUE(exists_dump(dir, "woken", ".png"));
  EXPECT_EQ(e2e::dump_text(dir, "woken").find_first_not_of(" \n"), std::string::npos)
      << e2e::dump_text(dir, "woken");
}

TEST(RigtrakMainLoop, WakingKeyIsCarriedOut) {
  fs::path dir = setup("saver_key", Record().screen_saver(60));
  // A single Esc follows the blanking. If waking up used the key, the script would run out and the
  // status would be 3.
  e2e::Run r = rigtrak(dir, "<wait 61><dump blank><Esc>");
  EXPECT_EQ(r.status, 0) << "Esc that wakes the screen also ends the program";
  EXPECT_TRUE(exists_dump(dir, "blank", ".attr"));

  // Half the set time. The script ends without Esc, so only the dump counts and the status is left
  // unchecked.
  r = rigtrak(dir, "<wait 30><dump early>");
  EXPECT_TRUE(exists_dump(dir, "early", ".png")) << "not yet blank after 30 s";
}

TEST(RigtrakMainLoop, ScreenSaverZeroNeverBlanks) {
  fs::path dir = setup("saver_off", Record().screen_saver(0));
  // More than an hour of clock time in all, 4261 seconds, so 0 really means off and not just a
  // long delay.
  e2e::Run r = rigtrak(dir, "<wait 61><wait 600><wait 3600><dump still><Esc>");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(exists_dump(dir, "still", ".png"));
}

// The clock's texts in a graphics dump: "x y colour text" lines at (550,1).
std::string clock_text(const fs::path& dir, const std::string& name) {
  std::stringstream ss(e2e::dump_text(dir, name));
  std::string line;
  // The prefix is six characters long, so the search from 6 finds the blank after the colour and
  // the text starts one further on. Leading blanks of the text itself are kept. With no clock in
  // the dump the result is empty.
  while (std::getline(ss, line))
    if (line.rfind("550 1 ", 0) == 0) return line.substr(line.find(' ', 6) + 1);
  return "";
}

TEST(RigtrakMainLoop, ClockChangesAtMostEveryTwoSeconds) {
  fs::path dir = setup("clock");
  std::string keys;
  // One second and one dump per step, so neighbours in the list below are one second apart.
  for (int i = 1; i <= 8; ++i) keys += "<wait 1><dump c" + std::to_string(i) + ">";
  keys += "<Esc>";
  e2e::Run r = rigtrak(dir, keys);
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> seen;
  for (int i = 1; i <= 8; ++i) seen.push_back(clock_text(dir, "c" + std::to_string(i)));
  // The virtual clock starts at 9:00:00 and moves one second per dump.
  std::set<std::string> distinct(seen.begin(), seen.end());
  // Dumps taken before the clock was first drawn give an empty text, which is not a time and must
  // not be counted.
  distinct.erase("");
  EXPECT_GE(distinct.size(), 3u);
  EXPECT_LE(distinct.size(), 4u) << "eight seconds: at most four clock texts";
  // A new text at i means the one before must have stood for at least two dumps. If c4 differs
  // from c3, for instance, then c3 and c2 must be equal. The loop starts at 2 because it looks two
  // places back.
  for (size_t i = 2; i < seen.size(); ++i) {
    if (!seen[i].empty() && seen[i] != seen[i - 1]) {
      EXPECT_EQ(seen[i - 1], seen[i - 2]) << "changed in two consecutive seconds at " << i;
    }
  }
  // The set is sorted, and within the first ten seconds that is also the order of time, so its
  // first entry is the earliest clock text.
  EXPECT_TRUE(matches_after(*distinct.begin(), "  9:00:0", "D")) << *distinct.begin();
}

// ---- command line ----

TEST(RigtrakCommandLine, VersionHelpAndErrors) {
  fs::path dir = e2e::scratch("rigtrak_cmdline");
  e2e::Run r = rigtrak(dir, "", {"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "RIGTRAK 261.304\n");

  for (const char* help : {"--help", "-h"}) {
    // The option comes after a file name that does not exist in this folder, so status 0 shows
    // that help is given without opening a configuration.
    r = rigtrak(dir, "", {"MY.CFG", help});
    EXPECT_EQ(r.status, 0) << help;
    EXPECT_TRUE(contains(r.out, "Usage: rigtrak [OPTIONS] [CONFIG-FILE [PAUSE]]")) << r.out;
    EXPECT_TRUE(contains(r.out, "--display")) << "the shared option lines";
  }

  // An option after CONFIG-FILE is an option, not the PAUSE argument: no
  // wait after the start-up report.
  const fs::path loads = setup("cmdline_order");
  // If "--scorer" or its value counted as the second argument, the wait would use up the Esc and
  // the run would end with status 3.
  r = rigtrak(loads, "<Esc>", {"RIGTRAK.CFG", "--scorer", "spectral"}, {{"RGSET", "1"}});
  EXPECT_EQ(r.status, 0) << r.err;

  // Status 2 is for a command line that can't be used, apart from 1 for a fatal page and 3 for a
  // script that ran out.
  r = rigtrak(dir, "", {"--no-such-option"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(contains(r.err, "--no-such-option")) << r.err;

  // A key script the frontend cannot use: one message, status 2.
  r = rigtrak(dir, "<Esc");
  EXPECT_EQ(r.status, 2);
  // One line end in all, and the program's name at the start: a single message with nothing before
  // or after it.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(r.err.rfind("rigtrak: ", 0), 0u) << r.err;
}

}  // namespace

#endif  // RG_RIGTRAK_BIN
