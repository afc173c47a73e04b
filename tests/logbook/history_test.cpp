// The history file: both formats byte for byte against the layout (header
// text, its NUL, 0x1A at 35, ten 65-byte lines from 40), the name rule shared
// with the trace screen's mark, the editor (I) and the display (W). A save
// into a folder that refuses it is in tests/e2e/forms_e2e.cpp, since it needs
// a user whom permissions bind.
#include "logbook/history.h"

#include <sys/stat.h>
#include <utime.h>

#include <ctime>

#include "forms_fixture.h"
#include "pc/base/bytes.h"
#include "viewer/commands.h"

namespace forms_test {
namespace {

using logbook::HISTORY_NAME;

std::string current_image(const std::vector<std::string>& lines) {
  std::string b(690, '\0');
  const std::string header = "RIGTRAK VER 116 HISTORY FILE.";
  b.replace(0, header.size(), header);
  b[35] = '\x1A';
  for (size_t i = 0; i < lines.size(); ++i) b.replace(40 + 65 * i, lines[i].size(), lines[i]);
  return b;
}

std::string old_image(const std::vector<std::string>& lines) {
  std::string b(650, '\0');
  for (size_t i = 0; i < lines.size(); ++i) b.replace(65 * i, lines[i].size(), lines[i]);
  return b;
}

const std::vector<std::string> kTen = {"one", "two",   "three", "four", "five",
                                       "six", "seven", "eight", "nine", "ten"};

std::string as_string(const logbook::HistoryBytes& b) {
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

logbook::history_image decode(const std::string& b) {
  return logbook::decode_history(reinterpret_cast<const uint8_t*>(b.data()), b.size());
}

TEST(HistoryImage, EncodesTheLayout) {
  logbook::history_image image;
  for (size_t i = 0; i < 10; ++i) pc::bytes::set_field(image.lines[i], kTen[i].c_str());
  EXPECT_EQ(as_string(logbook::encode_history(image)), current_image(kTen));
  EXPECT_EQ(as_string(logbook::encode_history({})), current_image({}));
}

TEST(HistoryImage, DecodesBothFormatsAndShortFiles) {
  for (const std::string& bytes : {current_image(kTen), old_image(kTen)}) {
    logbook::history_image image = decode(bytes);
    for (size_t i = 0; i < 10; ++i) EXPECT_STREQ(image.lines[i], kTen[i].c_str()) << i;
  }
  // Cut in line 4 (index 3): the lines not read are blank.
  std::string cut = current_image(kTen).substr(0, 40 + 65 * 3 + 2);
  logbook::history_image image = decode(cut);
  EXPECT_STREQ(image.lines[2], "three");
  EXPECT_STREQ(image.lines[3], "fo");
  EXPECT_STREQ(image.lines[4], "");
  // A line without its NUL in the file still ends inside its 65 bytes.
  std::string full = old_image({});
  full.replace(0, 65, std::string(65, 'x'));
  EXPECT_EQ(std::string(decode(full).lines[0]), std::string(64, 'x'));
  EXPECT_STREQ(decode(full).lines[1], "");
  EXPECT_STREQ(decode("").lines[0], "");
}

// Same file for the editor, the display and the "HST+" mark of the trace
// screen, also where a folder name has a dot.
TEST_F(FormsTest, HistoryNameIsTheMarksName) {
  const struct {
    const char* sample;
    const char* history;
  } cases[] = {
      {"C:\\REC\\FOX001.RAW", "C:\\REC\\FOX001.HST"},
      {"C:\\A.B\\FOX.RAW", "C:\\A.B\\FOX.HST"},
      {"FOX", "FOX.HST"},
      {"data/fox.raw", "data/fox.HST"},
      {".hidden", ".hidden.HST"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HISTORY_NAME(c.sample), c.history) << c.sample;
    rigtrak::SET_BOTTOM_NAME(*p, c.sample);
    rigtrak::OPEN_CHANNELS(*p);
    EXPECT_EQ(HISTORY_NAME(c.sample), p->ch.hst_name) << c.sample;
  }
}

class HistoryEdit : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    write_bytes(dir / "BOT.RAW", samples(1234));
    open_bottom("BOT.RAW");
  }
  void edit() { logbook::HISTORY_EDIT(*p, p->ch.bottom.name); }
  std::string history() const { return read_bytes(dir / "BOT.HST"); }
};

TEST_F(HistoryEdit, NoHistoryCreatesTheBlankFileAtOnce) {
  press({kEsc});
  edit();
  EXPECT_EQ(row(4).substr(29, 18), "Creating new File.");
  EXPECT_EQ(history(), current_image({}));
  EXPECT_FALSE(keys_left());
}

TEST_F(HistoryEdit, HeadShowsThePackedStampSizeAndName) {
  std::tm tm{};
  tm.tm_year = 2021 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 7;
  tm.tm_hour = 13;
  tm.tm_min = 45;
  tm.tm_sec = 31;  // the stamp holds seconds halved
  tm.tm_isdst = -1;
  utimbuf times{};
  times.actime = times.modtime = std::mktime(&tm);
  ASSERT_EQ(utime((dir / "BOT.RAW").c_str(), &times), 0);
  press({kEsc});
  edit();
  EXPECT_EQ(row(1).substr(0, 19), "File time: 13:45:30");
  EXPECT_EQ(row(1).substr(39, 15), "File size: 1234");
  EXPECT_EQ(row(2).substr(0, 19), "File date: 3/7/2021");
  EXPECT_EQ(row(2).substr(39, 18), "File Name: BOT.RAW");
}

TEST_F(HistoryEdit, OldFileIsShownAndRewrittenInTheCurrentFormat) {
  write_bytes(dir / "BOT.HST", old_image(kTen));
  press({kF10});
  edit();
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(row(6 + i).substr(9, 60),
              kTen[size_t(i)] + std::string(60 - kTen[size_t(i)].size(), ' '));
    EXPECT_EQ(attr(10, 6 + i) >> 4, pc::GREEN);
  }
  EXPECT_EQ(row(17).substr(29, 26), "Press F10 to save and exit");
  EXPECT_EQ(history(), current_image(kTen));
}

TEST_F(HistoryEdit, AFullLineIsShownAndSavedWhole) {
  const std::string sixty = std::string("0123456789") + "abcdefghij" + "ABCDEFGHIJ" + "klmnopqrst" +
                            "KLMNOPQRST" + "uvwxyz!?-+";
  ASSERT_EQ(sixty.size(), 60u);
  type(sixty);
  press({kF10});
  edit();
  EXPECT_EQ(row(6).substr(9, 60), sixty);
  EXPECT_EQ(history(), current_image({sixty}));
}

TEST_F(HistoryEdit, UpOnLineOneGoesToTenAndEnterOnTenStays) {
  press({kUp});
  type("X");
  press({kEnter});  // stays on line 10
  type("Y");
  press({kUp});  // to line 9, dropping nothing stored
  type("N");
  press({kEnter, kEnter});  // line 9, then line 10 again
  type("Z");
  press({kF10});
  edit();
  std::vector<std::string> want(10);
  want[8] = "N";
  want[9] = "XZ";
  EXPECT_EQ(history(), current_image(want));
}

TEST_F(HistoryEdit, EscKeepsTheFileAsItWas) {
  write_bytes(dir / "BOT.HST", old_image(kTen));
  type("changed");
  press({kEsc});
  edit();
  EXPECT_EQ(history(), old_image(kTen));
}

// Something that is there but cannot be read is never replaced by a blank
// image: its notes would be lost.
TEST_F(HistoryEdit, AnUnreadableHistoryIsLeftAlone) {
  fs::create_directory(dir / "BOT.HST");
  fs::path inside = dir / "BOT.HST" / "keep";
  write_bytes(inside, "x");
  press({kEsc});
  edit();
  EXPECT_NE(screen_text().find("Could not read BOT.HST"), std::string::npos) << screen_text();
  EXPECT_TRUE(fs::exists(inside));
  EXPECT_FALSE(keys_left());
}

TEST_F(HistoryEdit, KeyIOpensTheEditorAndReopensTheChannels) {
  p->disp.view_mode = 2;
  press({kEsc});
  EXPECT_EQ(rigtrak::KEY_DISPATCH(*p, 'I', 0), rigtrak::kRedrawAll);
  EXPECT_EQ(p->disp.view_mode, 1);
  EXPECT_TRUE(p->ch.bottom.file.is_open());
  EXPECT_EQ(history(), current_image({}));
}

class HistoryShow : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    write_bytes(dir / "BOT.RAW", samples(5000));
    open_bottom("BOT.RAW");
  }
};

TEST_F(HistoryShow, DrawsBothWindowsAndTheLinesAndLeavesTheKey) {
  write_bytes(dir / "BOT.HST", current_image(kTen));
  press({pc::Key{'D', 32}});
  EXPECT_EQ(rigtrak::KEY_DISPATCH(*p, 'W', 0), rigtrak::kRedrawAll);
  // The key that ends the display is the next command.
  ASSERT_TRUE(keys_left());
  EXPECT_EQ(pc->read_key().ch, 'D');
  EXPECT_TRUE(drawn(1, 1, "File Name: BOT.RAW" + std::string(13 + 1, ' ')));
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(drawn(150, 260 + 20 * i, kTen[size_t(i)])) << i;
  const std::string s = samples(5000);
  for (int i : {0, 17, 300, 599}) {
    EXPECT_EQ(pc->screen.getpixel(i, 36 + uint8_t(s[size_t(1 + i)]) / 2), 10) << i;
    EXPECT_EQ(pc->screen.getpixel(i, 136 + uint8_t(s[size_t(5000 - 600 + i)]) / 2), 10) << i;
  }
}

TEST_F(HistoryShow, ReadsTheOldFormat) {
  write_bytes(dir / "BOT.HST", old_image(kTen));
  press({kEsc});
  logbook::HISTORY_SHOW(*p);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(drawn(150, 260 + 20 * i, kTen[size_t(i)])) << i;
}

TEST_F(HistoryShow, SaysWhenThereIsNoHistory) {
  logbook::HISTORY_SHOW(*p);
  EXPECT_TRUE(drawn(0, 272, "Error finding BOT.HST ")) << pc->screen.texts().size();
  EXPECT_TRUE(drawn(0, 288, "No history file to display....."));
}

}  // namespace
}  // namespace forms_test

namespace forms_test {
namespace {

TEST_F(FormsTest, HistoryEditWithoutARecordingCreatesNothing) {
  press({kEsc});
  logbook::HISTORY_EDIT(*p, "");
  EXPECT_EQ(row(1).substr(0, 42), "There is no recording in the bottom trace.");
  EXPECT_TRUE(fs::is_empty(dir));
  EXPECT_FALSE(keys_left());
}

}  // namespace
}  // namespace forms_test
