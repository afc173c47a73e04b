// Dumps: the text-mode .txt/.attr format, and a graphics .png that decodes
// to the same colour indices with the standard palette.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pc/screen/png.h"
#include "pc/screen/screen.h"
#include "test_scratch.h"

namespace {

namespace fs = std::filesystem;

// Opened in binary so that the bytes compare exactly as written. A file that can't be opened gives
// an empty string rather than an error, so callers check for content or compare with a known text.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class Dump : public ::testing::Test {
 protected:
  void SetUp() override { dir = fresh_test_scratch("screen-scratch"); }
  fs::path dir;
};

// getline drops each newline, and a newline at the very end adds no empty entry, so 25 rows that
// each end in '\n' give exactly 25 strings.
std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

TEST_F(Dump, TextModeWritesCharactersAndAttributes) {
  pc::Screen s;
  s.textcolor(pc::YELLOW);
  s.textbackground(pc::BLUE);
  s.clrscr();
  s.cputs("\xC9\xCD\xBB Hi");
  // Writing the last cell, column 80 of row 25, pushes everything up one row. The greeting on row
  // 1 is lost, and the new character ends on row 24, which is t[23].
  s.gotoxy(80, 25);
  s.textbackground(pc::RED);
  s.cputs("\x01");  // scrolls; the last row is then blank in the new colours
  ASSERT_EQ(s.dump(dir.string(), "page"), "");

  const std::string txt = read_file(dir / "page.txt");
  ASSERT_FALSE(txt.empty());
  EXPECT_EQ(txt.back(), '\n');
  std::vector<std::string> t = lines(txt);
  ASSERT_EQ(t.size(), 25u);
  EXPECT_EQ(t[0], std::string(80, ' '));  // scrolled up by one row
  // Byte 1 is a smiling face in the PC character set, and the .txt file holds it as UTF-8. The row
  // therefore has 80 columns but more than 80 bytes.
  EXPECT_EQ(t[23], std::string(79, ' ') + "\u263A");
  EXPECT_EQ(t[24], std::string(80, ' '));

  s.gotoxy(1, 1);
  s.cputs("\xC9\xCD\xBB Hi");
  ASSERT_EQ(s.dump(dir.string(), "page"), "");
  t = lines(read_file(dir / "page.txt"));
  // Six cells of text and 74 blanks make up the 80 columns.
  EXPECT_EQ(t[0], "\u2554\u2550\u2557 Hi" + std::string(74, ' '));

  std::vector<std::string> a = lines(read_file(dir / "page.attr"));
  ASSERT_EQ(a.size(), 25u);
  // Two hex digits per cell, background first: yellow (14) on red (4) is "4e".
  for (const std::string& l : a) ASSERT_EQ(l.size(), 160u);
  EXPECT_EQ(a[0].substr(0, 4), "4e4e");
  // This row was last painted by clrscr, so it is still yellow on blue, while row 25 got its red
  // blanks from the scroll.
  EXPECT_EQ(a[1].substr(0, 2), "1e");
  EXPECT_EQ(a[24].substr(0, 2), "4e");
}

TEST_F(Dump, GraphicsPngDecodesToTheSameIndices) {
  pc::Screen s;
  s.initgraph();
  // Sixteen bars of 40 columns fill all 640, so every palette index occurs in the picture.
  for (int c = 0; c < 16; ++c) {
    s.setfillstyle(pc::SOLID_FILL, c);
    s.bar(c * 40, 0, c * 40 + 39, 479);
  }
  s.setcolor(pc::WHITE);
  s.line(0, 0, 639, 479);
  s.outtextxy(8, 300, "POS1: 12");
  s.setcolor(pc::YELLOW);
  s.outtextxy(240, 470, "HST+");
  ASSERT_EQ(s.dump(dir.string(), "frame"), "");
  EXPECT_EQ(read_file(dir / "frame.txt"), "8 300 15 POS1: 12\n240 470 14 HST+\n");

  pc::png::IndexedImage image;
  ASSERT_TRUE(pc::png::read_indexed(dir / "frame.png", &image));
  EXPECT_EQ(image.width, 640);
  EXPECT_EQ(image.height, 480);
  EXPECT_EQ(image.bit_depth, 8);
  ASSERT_EQ(image.palette.size(), 16u);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(image.palette[i][0], pc::kPalette[i][0]);
    EXPECT_EQ(image.palette[i][1], pc::kPalette[i][1]);
    EXPECT_EQ(image.palette[i][2], pc::kPalette[i][2]);
  }
  // Mismatches are counted so that a bad image gives one failure instead of up to 307,200.
  int mismatches = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x)
      mismatches += image.indices[size_t(y) * 640 + x] != s.getpixel(x, y);
  EXPECT_EQ(mismatches, 0);

  // The same screen gives the same bytes.
  const std::string first = read_file(dir / "frame.png");
  ASSERT_EQ(s.dump(dir.string(), "frame"), "");
  EXPECT_EQ(read_file(dir / "frame.png"), first);
}

TEST_F(Dump, ReportsThePathAndTheSystemError) {
  pc::Screen s;
  // Never created, so opening any file in it fails.
  const fs::path missing = dir / "no-such-folder";
  std::string error = s.dump(missing.string(), "page");
  EXPECT_NE(error.find((missing / "page.txt").string()), std::string::npos) << error;
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
  s.initgraph();
  error = s.dump(missing.string(), "frame");
  EXPECT_NE(error.find((missing / "frame.png").string()), std::string::npos) << error;
}

}  // namespace
