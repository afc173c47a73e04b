// Options, the headless frontend's script handling, the bare Pc's key source,
// terminal input decoding and what the window and the terminal show. The SDL
// window and the real terminal are driven end to end in tests/e2e/pc_*.
#include "pc/frontend/frontend.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "pc/frontend/internal.h"
#include "test_scope.h"
#include "test_scratch.h"

namespace pc {
namespace {

namespace fs = std::filesystem;

// Clears what an earlier run left behind, so a dump found in the folder was written by this run.
// Two callers alive at once need different names, or the second would delete the first one's
// files.
fs::path scratch(const std::string& name) {
  fs::path dir = test_scratch_root("frontend-scratch") / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// ---- options ----

std::string parse(std::vector<std::string> args, Options* o) {
  // args is a copy, so the program path can be put in front without touching the caller's list.
  // parse_options takes the program name from it: "/usr/bin/rigtrak" gives "rigtrak".
  args.insert(args.begin(), "/usr/bin/rigtrak");
  std::vector<char*> argv;
  // argv points into the strings of args, so the list must not change any more once these pointers
  // are taken.
  for (auto& a : args) argv.push_back(a.data());
  return parse_options(int(argv.size()), argv.data(), o);
}

TEST(Options, OptionsAnywhereAmongPositionals) {
  // Hides these two variables, so that a setting in the tester's own environment cannot decide the
  // result.
  ScopedEnv d("RGTK_DISPLAY", nullptr), k("RGTK_KEYS", nullptr);
  Options o;
  ASSERT_EQ(parse({"--display", "terminal", "--keys", "k.txt", "--dump-dir=out", "--card",
                   "A220 I5 D1", "--audio-in", "file:x.wav,fast", "--audio-out", "none",
                   "--squelch", "serial:/dev/ttyS0", "cfg", "--port-trace", "t.log", "-", "pause"},
                  &o),
            "");
  EXPECT_EQ(o.display, DisplayKind::Terminal);
  EXPECT_TRUE(o.display_given);
  EXPECT_EQ(o.keys_file, "k.txt");
  EXPECT_EQ(o.dump_dir, "out");
  EXPECT_EQ(o.card, "A220 I5 D1");
  EXPECT_EQ(o.audio_in, "file:x.wav,fast");
  EXPECT_EQ(o.audio_out, "none");
  EXPECT_EQ(o.squelch, "serial:/dev/ttyS0");
  EXPECT_EQ(o.port_trace, "t.log");
  EXPECT_EQ(o.program_name, "rigtrak");
  // `rigtrak MY.CFG --record` must not make --record the PAUSE argument: the
  // positionals keep their order, a lone "-" among them.
  EXPECT_EQ(o.args, (std::vector<std::string>{"cfg", "-", "pause"}));
  bool record = false;
  // A program adds its own switches through this table, and the parser sets the bool that flag
  // points to.
  const ProgramOption own[] = {{.name = "--record", .flag = &record}};
  std::vector<std::string> args = {"rigtrak", "MY.CFG", "--record", "-h"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  // The same Options object is parsed into a second time. Its args then hold MY.CFG alone, so each
  // call starts the list of positionals afresh.
  ASSERT_EQ(parse_options(int(argv.size()), argv.data(), &o, own), "");
  EXPECT_TRUE(record);
  EXPECT_TRUE(o.help);  // -h is --help, never a file name
  EXPECT_EQ(o.args, (std::vector<std::string>{"MY.CFG"}));
}

TEST(Options, DoubleDashEndsOptionsAndFlagsWork) {
  Options o;
  // "--display" would normally take "x" as its value and reject it. Behind the "--" both are plain
  // arguments.
  ASSERT_EQ(parse({"--help", "--version", "--", "--display", "x"}, &o), "");
  EXPECT_TRUE(o.help);
  EXPECT_TRUE(o.version);
  EXPECT_EQ(o.args, (std::vector<std::string>{"--display", "x"}));
}

TEST(Options, EnvironmentAndCommandLine) {
  ScopedEnv d("RGTK_DISPLAY", "headless"), k("RGTK_KEYS", "env.keys"), u("RGTK_DUMP", "envdumps"),
      c("RGTK_CARD", "A240"), i("RGTK_AUDIO_IN", "noise"), out("RGTK_AUDIO_OUT", "none");
  Options o;
  ASSERT_EQ(parse({}, &o), "");
  EXPECT_EQ(o.display, DisplayKind::Headless);
  EXPECT_TRUE(o.display_given);
  EXPECT_EQ(o.keys_file, "env.keys");
  EXPECT_EQ(o.dump_dir, "envdumps");
  EXPECT_EQ(o.card, "A240");
  EXPECT_EQ(o.audio_in, "noise");
  EXPECT_EQ(o.audio_out, "none");
  // Parsed again with the environment unchanged: window replaces the headless from RGTK_DISPLAY.
  ASSERT_EQ(parse({"--display", "window", "--keys-text", "ab"}, &o), "");
  EXPECT_EQ(o.display, DisplayKind::Window);
  EXPECT_EQ(o.keys_text, "ab");
  EXPECT_EQ(o.keys_file, "");  // the command line's script wins over RGTK_KEYS
}

struct BadOption {
  std::vector<std::string> args;
  // Only a part of the message, looked up with find, so the wording around it may change without
  // breaking the test.
  const char* says;
};

TEST(Options, ErrorsAreClear) {
  ScopedEnv d("RGTK_DISPLAY", nullptr);
  // A switch that takes no value is refused when it is given one, as in --help=yes, and so is a
  // long option with a single dash. An empty value after "=" counts as none at all.
  const BadOption cases[] = {
      {{"--frobnicate"}, "unknown option --frobnicate"},
      {{"--keys"}, "option --keys needs a value"},
      {{"--dump-dir="}, "option --dump-dir needs a value"},
      {{"--display", "vga"}, "unknown display 'vga'"},
      {{"--help=yes"}, "unknown option --help"},
      {{"cfg", "-x"}, "unknown option -x"},
      {{"-display", "window"}, "unknown option -display"},
  };
  for (const BadOption& c : cases) {
    Options o;
    std::string err = parse(c.args, &o);
    EXPECT_NE(err.find(c.says), std::string::npos) << c.args[0] << ": " << err;
  }
  ScopedEnv bad("RGTK_DISPLAY", "tv");
  Options o;
  // When the bad value comes from the environment, the message must name the variable, since the
  // user has typed no option to look for.
  EXPECT_NE(parse({}, &o).find("RGTK_DISPLAY: unknown display 'tv'"), std::string::npos);
}

TEST(Options, HelpNamesEveryOption) {
  std::string h = options_help();
  // The blank after "--keys " matters: without it the search would be satisfied by "--keys-text".
  for (const char* opt :
       {"--display", "--keys ", "--keys-text", "--dump-dir", "--card", "--audio-in", "--audio-out",
        "--squelch", "--port-trace", "--help", "--version", "RGTK_DISPLAY", "RGTK_KEYS",
        "RGTK_DUMP", "<wait N>", "status 3"})
    EXPECT_NE(h.find(opt), std::string::npos) << opt;
}

// ---- headless ----

struct Headless {
  explicit Headless(const std::string& script, const std::string& name = "headless") {
    dir = scratch(name);
    Options o;
    o.display = DisplayKind::Headless;
    o.display_given = true;
    o.keys_text = script;
    o.dump_dir = dir.string();
    auto made = make_frontend(o, DisplayKind::Window, pc);
    // EXPECT and not ASSERT, because ASSERT contains a return that a constructor does not allow.
    // The message is put together only when the check fails, so error() is not asked for after a
    // success.
    EXPECT_TRUE(made) << made.error().message;
    if (made) frontend = std::move(made.value());
  }
  // The program's end arrives as a ProgramExit exception, which lets a test look at the status and
  // go on. -1 means that body returned without ending the program.
  int exit_status(const std::function<void()>& body) {
    try {
      body();
    } catch (const ProgramExit& e) {
      return e.status;
    }
    return -1;
  }
  fs::path dir;
  // Declared before frontend, and members are destroyed in reverse order, so the frontend goes
  // before the Pc it was made with.
  Pc pc;
  std::unique_ptr<Frontend> frontend;
};

TEST(HeadlessFrontend, KeysThenExhaustedWithStatus3AndADump) {
  Headless h("a<F1>");
  EXPECT_EQ(h.frontend->kind(), DisplayKind::Headless);
  EXPECT_TRUE(h.pc.clock().is_virtual());
  EXPECT_EQ(h.pc.getch(), 'a');
  // A key without a character takes two calls: first 0, then its scan code, which is 59 for F1.
  EXPECT_EQ(h.pc.getch(), 0);
  EXPECT_EQ(h.pc.getch(), 59);
  h.pc.screen.cputs("last words");
  testing::internal::CaptureStderr();
  // The script held two keys and both are used, so this call has nothing to wait for. It ends the
  // run with status 3 and writes the screen to exhausted.txt.
  EXPECT_EQ(h.exit_status([&] { h.pc.getch(); }), 3);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("key script used up"), std::string::npos);
  std::ifstream in(h.dir / "exhausted.txt");
  std::string first;
  std::getline(in, first);
  // Only the first ten characters are compared, so the test does not depend on what follows the
  // text in the dumped row.
  EXPECT_EQ(first.substr(0, 10), "last words");
}

TEST(HeadlessFrontend, PollingProgramEndsOnceNothingCanChange) {
  Headless h("x");
  EXPECT_TRUE(h.pc.kbhit());
  EXPECT_EQ(h.pc.getch(), 'x');
  testing::internal::CaptureStderr();
  int polls = 0;
  EXPECT_EQ(h.exit_status([&] {
    // The loop has no end of its own and is left only through the exception. polls counts the
    // calls that returned false before it came, and the checks below leave the exact number open
    // between 1 and 99.
    for (;; ++polls) EXPECT_FALSE(h.pc.kbhit());
  }),
            3);
  // The text is not needed, but the call ends the capture that was begun above.
  testing::internal::GetCapturedStderr();
  EXPECT_GT(polls, 0);  // a type-ahead flush does not end the run
  EXPECT_LT(polls, 100);
}

TEST(HeadlessFrontend, WaitMovesTheVirtualClockAndThatPollIsEmpty) {
  Headless h("<wait 61>k");
  int64_t start = h.pc.clock().seconds();
  // The poll that meets the wait moves the clock by 61 seconds and still reports no key. A polling
  // program thus gets one turn in which it sees the new time before k arrives.
  EXPECT_FALSE(h.pc.kbhit());
  EXPECT_EQ(h.pc.clock().seconds(), start + 61);
  EXPECT_TRUE(h.pc.kbhit());
  EXPECT_EQ(h.pc.getch(), 'k');
  // In a blocking read the wait passes at once.
  Headless g("<wait 5><wait 5>z", "headless-getch");
  // A blocking read cannot answer that there is no key yet, so getch takes both waits in one call,
  // 5 + 5 = 10 seconds, and then returns z.
  start = g.pc.clock().seconds();
  EXPECT_EQ(g.pc.getch(), 'z');
  EXPECT_EQ(g.pc.clock().seconds(), start + 10);
}

TEST(HeadlessFrontend, WaitAudioHoldsKeysWhileAudioIsPending) {
  Headless h("<wait audio>q");
  int pending = 3;
  // The lambda refers to pending itself, so changing the variable later changes the answer the
  // frontend gets.
  h.pc.audio_pending = [&] { return pending > 0; };
  for (int i = 0; i < 50; ++i) EXPECT_FALSE(h.pc.kbhit());  // never "used up" while audio runs
  pending = 0;
  EXPECT_TRUE(h.pc.kbhit());
  EXPECT_EQ(h.pc.getch(), 'q');
  // Audio pending also keeps a used-up script from ending a polling program.
  pending = 1;
  // q was the last key, so without pending audio these polls would end the run as in the polling
  // test above. Fifty of them return false and no exception comes.
  for (int i = 0; i < 50; ++i) EXPECT_FALSE(h.pc.kbhit());
}

TEST(HeadlessFrontend, DumpWritesTheScreenWhenTheProgramNextPolls) {
  Headless h("<dump one>k");
  h.pc.screen.cputs("hello");
  // The dump stands before k in the script, so this one call first writes the screen as it is now
  // and then returns the key.
  EXPECT_EQ(h.pc.getch(), 'k');
  std::ifstream in(h.dir / "one.txt");
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first.substr(0, 5), "hello");
  EXPECT_TRUE(fs::exists(h.dir / "one.attr"));
}

TEST(MakeFrontend, RefusesBadScriptsAndUnwritableDumpFolders) {
  fs::path dir = scratch("make");
  // A plain file where a folder is expected. It serves both as the dump folder itself and as the
  // parent of one that cannot be created.
  std::ofstream(dir / "a-file") << "x";
  struct Case {
    std::string keys_text, keys_file, dump_dir;
    const char* says;
  };
  const Case cases[] = {
      {"ab\n<Nope>", "", dir.string(), "line 2, column 1"},
      {"", (dir / "missing.keys").string(), dir.string(), "cannot read the key script"},
      {"a", "", (dir / "a-file").string(), "is not a folder"},
      {"a", "", (dir / "a-file" / "sub").string(), "cannot create the dump folder"},
  };
  for (const Case& c : cases) {
    Pc pc;
    Options o;
    o.display = DisplayKind::Headless;
    o.display_given = true;
    o.keys_text = c.keys_text;
    o.keys_file = c.keys_file;
    o.dump_dir = c.dump_dir;
    auto made = make_frontend(o, DisplayKind::Window, pc);
    EXPECT_FALSE(made);
    // error() is asked for only when there is one. After an unexpected success the text is empty,
    // so the check below fails as well and does not read a missing error.
    const std::string err = made ? std::string() : made.error().message;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
  }
  if (geteuid() != 0) {  // root writes anywhere
    fs::create_directories(dir / "ro");
    // 0555 allows the folder to be listed and entered but not written to, so it exists and is a
    // folder, and only the write check can refuse it.
    chmod((dir / "ro").c_str(), 0555);
    Pc pc;
    Options o;
    o.display = DisplayKind::Headless;
    o.display_given = true;
    o.dump_dir = (dir / "ro").string();
    auto made = make_frontend(o, DisplayKind::Window, pc);
    EXPECT_FALSE(made);
    const std::string err = made ? std::string() : made.error().message;
    EXPECT_NE(err.find("cannot write into the dump folder"), std::string::npos) << err;
  }
}

TEST(MakeFrontend, CreatesAMissingDumpFolder) {
  // scratch() makes only "create"; both levels below it are missing and have to be made by
  // make_frontend.
  fs::path dir = scratch("create") / "a" / "b";
  Pc pc;
  Options o;
  o.display = DisplayKind::Headless;
  o.display_given = true;
  o.dump_dir = dir.string();
  auto made = make_frontend(o, DisplayKind::Window, pc);
  EXPECT_TRUE(made) << made.error().message;
  EXPECT_TRUE(fs::is_directory(dir));
}

TEST(BarePc, GivesPushedKeysThenEndsWithStatus3) {
  Pc pc;
  pc.keyboard.push(Key{0, 134});
  EXPECT_TRUE(pc.kbhit());
  // read_key hands over character and scan code together, where getch would need two calls for
  // this key.
  EXPECT_EQ(pc.read_key(), (Key{0, 134}));
  try {
    pc.getch();
    FAIL() << "getch returned with nothing to give";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.status, 3);
  }
  // Leaving the program throws as well, for whatever status, so a test can run program code that
  // exits without losing the test process.
  EXPECT_THROW(pc.exit_program(7), ProgramExit);
}

TEST(BarePc, DelayGoesThroughTheClock) {
  Pc pc;
  int64_t before = pc.clock().monotonic_ms();
  pc.delay_ms(1500);
  // The difference is exactly 1500, which an actual sleep could not promise, since it may last
  // longer than asked.
  EXPECT_EQ(pc.clock().monotonic_ms() - before, 1500);
}

// ---- what is shown ----

TEST(LastTextScreen, DropsTrailingBlanksAndEmptyLines) {
  Screen s;
  s.gotoxy(1, 1);
  s.cputs("File SAVED at 12:00   ");
  s.gotoxy(3, 3);
  s.cputs("bye \xdb");
  // The byte 0xDB is the full block of code page 437 and comes out as the three UTF-8 bytes of the
  // same character.
  EXPECT_EQ(last_text_screen(s), "File SAVED at 12:00\n\n  bye \xe2\x96\x88\n");
  EXPECT_EQ(last_text_screen(Screen{}), "");
}

TEST(RenderFrame, TextIsLetterboxedAndGraphicsFillsTheFrame) {
  Screen s;
  s.textbackground(BLUE);
  s.clrscr();
  std::vector<uint32_t> f(kGfxWidth * kGfxHeight);
  render_frame(s, false, f.data());
  // Builds the expected pixel: opaque alpha in the top byte, then red, green and blue from the
  // palette.
  auto rgb = [](int c) {
    return 0xFF000000u | uint32_t(kPalette[c][0]) << 16 | uint32_t(kPalette[c][1]) << 8 |
           kPalette[c][2];
  };
  EXPECT_EQ(f[0], rgb(BLACK));
  EXPECT_EQ(f[39 * kGfxWidth + 5], rgb(BLACK));
  EXPECT_EQ(f[40 * kGfxWidth + 5], rgb(BLUE));
  EXPECT_EQ(f[439 * kGfxWidth + 5], rgb(BLUE));
  EXPECT_EQ(f[440 * kGfxWidth + 5], rgb(BLACK));
  // The cursor is an underline in the last two lines of its cell.
  s.textcolor(YELLOW);
  s.gotoxy(2, 1);
  render_frame(s, true, f.data());
  EXPECT_EQ(f[(40 + 15) * kGfxWidth + 8], rgb(LIGHTGRAY));  // the cell's foreground
  EXPECT_EQ(f[(40 + 13) * kGfxWidth + 8], rgb(BLUE));
  render_frame(s, false, f.data());  // blinked off
  EXPECT_EQ(f[(40 + 15) * kGfxWidth + 8], rgb(BLUE));
  ASSERT_EQ(s.initgraph(), grOk);
  // The last pixel of the screen must land in the last place of the frame: graphics are 480 lines
  // high and get no black border.
  s.putpixel(639, 479, LIGHTRED);
  render_frame(s, true, f.data());
  EXPECT_EQ(f[0], rgb(BLACK));
  EXPECT_EQ(f[479 * kGfxWidth + 639], rgb(LIGHTRED));
}

TEST(Terminal, AttributesBecome16ColourSgr) {
  // The low four bits are the foreground, the high four the background. DOS counts blue as 1 and
  // red as 4, the terminal the other way round, so background 1 becomes 44 and foreground 15 the
  // bright 97.
  EXPECT_EQ(detail::sgr_for_attr(0x1F), "\x1b[0;97;44m");  // white on blue
  EXPECT_EQ(detail::sgr_for_attr(0x4E), "\x1b[0;93;41m");  // yellow on red
  EXPECT_EQ(detail::sgr_for_attr(0x07), "\x1b[0;37;40m");
  // The top bit makes the background bright and does not blink: 0x83 has background 8, dark grey,
  // which is 100, and foreground 3, cyan, which is 36.
  EXPECT_EQ(detail::sgr_for_attr(0x83), "\x1b[0;36;100m");
}

// ---- terminal input ----

struct InputCase {
  const char* name;
  std::string bytes;
  std::vector<Key> keys;
};

class TerminalInput : public ::testing::TestWithParam<InputCase> {};

TEST_P(TerminalInput, DecodesToBiosKeys) {
  std::vector<Key> keys;
  // false says that no more bytes will follow, so a lone Esc at the end is a key and all the input
  // must be used up.
  size_t used = detail::decode_terminal_input(GetParam().bytes, false, &keys);
  EXPECT_EQ(used, GetParam().bytes.size());
  // ASSERT, because the loop below indexes both lists by the length of one and could run past the
  // end of the other.
  ASSERT_EQ(keys.size(), GetParam().keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    // Compared as int so that a failure prints numbers and not raw characters, many of which are
    // unprintable.
    EXPECT_EQ(int(keys[i].ch), int(GetParam().keys[i].ch)) << i;
    EXPECT_EQ(int(keys[i].scan), int(GetParam().keys[i].scan)) << i;
  }
}

// A key that has no character: the first half is 0 and the scan code alone tells which one it is.
constexpr Key E(uint8_t s) { return Key{0, s}; }

// The modifier number in these sequences is 1 plus the sum of its bits: Shift 1, Alt 2, Ctrl 4,
// Caps Lock 64, Num Lock 128. So "103;67" is g with 67 - 1 = 64 + 2, Caps Lock and Alt, and must
// decode as plain Alt-G, scan code 34. The lock bits must not change the key.
INSTANTIATE_TEST_SUITE_P(
    Sequences, TerminalInput,
    ::testing::Values(
        InputCase{"xterm_F1_F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {E(59), E(60), E(61), E(62)}},
        InputCase{"vt_F1_F5",
                  "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~",
                  {E(59), E(60), E(61), E(62), E(63)}},
        InputCase{"linux_F1_F5", "\x1b[[A\x1b[[E", {E(59), E(63)}},
        InputCase{"F6_F12",
                  "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
                  {E(64), E(65), E(66), E(67), E(68), E(133), E(134)}},
        InputCase{"arrows_csi", "\x1b[A\x1b[B\x1b[C\x1b[D", {E(72), E(80), E(77), E(75)}},
        InputCase{"arrows_ss3", "\x1bOA\x1bOD", {E(72), E(75)}},
        InputCase{"home_end",
                  "\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
                  {E(71), E(79), E(71), E(79), E(71), E(79), E(71), E(79)}},
        InputCase{"ins_del_pages", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {E(82), E(83), E(73), E(81)}},
        InputCase{"shift_tab", "\x1b[Z\x1b\t", {E(15), E(15)}},
        InputCase{"ctrl_tab", "\x1b[27;5;9~\x1b[9;5u", {E(148), E(148)}},
        InputCase{"alt_letters", "\x1br\x1bT\x1bs\x1bg", {E(19), E(20), E(31), E(34)}},
        InputCase{"alt_keypad", "\x1b-\x1b+", {E(74), E(78)}},
        InputCase{"modified_fkeys",
                  "\x1b[1;3Q\x1b[15;3~\x1b[19;5~\x1b[19^",
                  {E(105), E(108), E(101), E(101)}},
        InputCase{"lone_esc", "\x1b", {key::Esc}},
        InputCase{"esc_then_f1", "\x1b\x1bOP", {key::Esc, E(59)}},
        InputCase{"plain", "a+-\r\t", {{'a', 30}, {'+', 13}, {'-', 12}, key::Enter, key::Tab}},
        InputCase{"backspace", "\x7f\x08", {key::Backspace, key::Backspace}},
        InputCase{"ctrl_letter", "\x01", {{1, 30}}},
        InputCase{"utf8_cp437", "\xc3\xa4", {{0x84, 0}}},
        InputCase{"unknown_dropped", "\x1b[200~x", {{'x', 45}}},
        // The kitty keyboard protocol: Num Lock (128) and Caps Lock (64) in
        // the modifiers, ':' parts after a field, the keypad's own codes.
        InputCase{"kitty_keys",
                  "\x1b[114;3u\x1b[9;5:1u\x1b[27u\x1b[103;67u\x1b[114:82;3u",
                  {E(19), E(148), key::Esc, E(34), E(19)}},
        InputCase{"kitty_keypad",
                  "\x1b[57412;3u\x1b[57413;131u\x1b[57412u\x1b[57413;129u\x1b[57414u\x1b[57400u",
                  {E(74), E(78), {'-', 12}, {'+', 13}, key::Enter, {'1', 2}}},
        InputCase{"modify_other_keys",
                  "\x1b[27;3;114~\x1b[27;5;114~\x1b[27;2;9~",
                  {E(19), {18, 19}, E(15)}},
        InputCase{"ctrl_c_as_a_key", "\x1b[99;5u", {{3, 46}}},
        InputCase{"ctrl_with_other_keys", "\x1b[91;5u\x1b[27;5;59~\x1b[32;5u", {key::Esc}},
        // Meta setting the eighth bit: bytes that are no UTF-8.
        InputCase{"meta_8bit", "\xf2\xe7\xf3", {E(19), E(34), E(31)}},
        InputCase{"keypad_application",
                  "\x1bOm\x1bOk\x1bO3m\x1bO3k\x1bOM\x1bOq",
                  {{'-', 12}, {'+', 13}, E(74), E(78), key::Enter, {'1', 2}}},
        InputCase{"esc_before_keypad_is_alt", "\x1b\x1bOm\x1b\x1bOk", {E(74), E(78)}}),
    [](const auto& info) { return std::string(info.param.name); });

// Outside UTF-8 every byte from 0x80 is Meta; in UTF-8 a character is text
// and a lead byte cut off at the end waits for the rest.
TEST(TerminalInputHighBytes, MetaOutsideUtf8TextInside) {
  std::vector<Key> keys;
  // Meta adds 0x80 to the letter: 0xF2 - 0x80 = 0x72, which is r, so the result is Alt-R with scan
  // code 19.
  EXPECT_EQ(detail::decode_terminal_input("\xf2", false, &keys, detail::HighBytes::Meta), 1u);
  EXPECT_EQ(detail::decode_terminal_input("\xc3\xa4", false, &keys), 2u);
  // 0xC3 opens a two-byte character. With true more input may follow, so nothing is used, no key
  // is added, and the list still holds two.
  EXPECT_EQ(detail::decode_terminal_input("\xc3", true, &keys), 0u);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0], E(19));
  EXPECT_EQ(keys[1], (Key{0x84, 0}));
}

TEST(TerminalInputPartial, IncompleteSequenceWaitsForItsRest) {
  std::vector<Key> keys;
  std::string in = "a\x1b[2";
  // Only the a is used. The return value tells the caller how many bytes to drop, and the
  // unfinished rest has to be offered again together with what arrives next.
  EXPECT_EQ(detail::decode_terminal_input(in, true, &keys), 1u);
  ASSERT_EQ(keys.size(), 1u);
  in = "\x1b[21~";
  EXPECT_EQ(detail::decode_terminal_input(in, true, &keys), in.size());
  EXPECT_EQ(keys.back(), E(68));
  // While more may come, a single Esc could be the start of a sequence, so it is held back. The
  // lone_esc case above, with false, turns the same byte into a key.
  EXPECT_EQ(detail::decode_terminal_input("\x1b", true, &keys), 0u);
}

}  // namespace
}  // namespace pc
