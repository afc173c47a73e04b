// Start-up's memory blocks and graphics hooks, the fatal path's tidying, the
// exit screen and one whole run, in-process on a fresh Pc. The main loop's
// timing (clock, screen saver) is covered by the end-to-end tests, which
// drive the virtual clock through key scripts.
#include "viewer/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "config_record.h"
#include "pc/pc.h"
#include "test_scratch.h"
#include "viewer/core/program.h"

namespace {

namespace fs = std::filesystem;

// Runs the start-up routines on a simulated PC and judges them by what they leave behind: text
// cells, drawn texts, screen mode, free memory and the status carried by pc::ProgramExit. A test
// queues its keys before the call, because the key source adds none and throws once they run out,
// which ends a run that would otherwise go on asking. The status 3 it throws with differs from the
// 0 of a normal end and the 1 of a fatal error. The whole-run tests also move into a scratch
// folder, since the files they write have names without a path.
constexpr int kOutOfKeys = 3;

class QueueOnly : public pc::KeySource {
 public:
  // The main loop polls: an empty queue there means the script is used up.
  void poll(pc::Keyboard& keyboard) override {
    if (!keyboard.queued()) throw pc::ProgramExit{kOutOfKeys};
  }
  void wait(pc::Keyboard&) override { throw pc::ProgramExit{kOutOfKeys}; }
};

class Startup : public testing::Test {
 protected:
  // The order matters: the program is built on *pc_, so the Pc has to exist first, and TearDown
  // drops them the other way round.
  void SetUp() override {
    pc_ = std::make_unique<pc::Pc>();
    pc_->keyboard.set_source(&source_);
    p_ = std::make_unique<rigtrak::Program>(*pc_);
  }
  void TearDown() override {
    p_.reset();
    pc_.reset();
  }
  void type(const std::string& keys) {
    for (char c : keys) pc_->keyboard.push(pc::Key{uint8_t(c), 0});
  }
  // Rows count from 1 as on a DOS screen, cells from 0: row 2 starts at cell kTextCols. The result
  // is the full width with its trailing cells, so tests compare prefixes, not whole rows.
  std::string row(int r) const {
    std::string s;
    for (int c = 0; c < pc::kTextCols; ++c)
      s += char(pc_->screen.cells()[(r - 1) * pc::kTextCols + c].ch);
    return s;
  }
  // The newline after each row means a message that wraps onto the next row is not found by a
  // plain find().
  std::string text() const {
    std::string all;
    for (int r = 1; r <= pc::kTextRows; ++r) all += row(r) + "\n";
    return all;
  }
  std::string drawn() const {
    std::string all;
    for (const pc::DrawnText& t : pc_->screen.texts()) all += t.text + "\n";
    return all;
  }
  // A plain return from RUN and a ProgramExit with status 0 both give 0, so a test cannot tell
  // them apart.
  int run_to_exit() {
    try {
      rigtrak::RUN(*p_);
      return 0;
    } catch (const pc::ProgramExit& e) {
      return e.status;
    }
  }

  // Declared before pc_ so that it is destroyed after it: the keyboard was given this object's
  // address.
  QueueOnly source_;
  std::unique_ptr<pc::Pc> pc_;
  std::unique_ptr<rigtrak::Program> p_;
};

TEST_F(Startup, AllocBlockTakesWholeParagraphsAndPrintsItsAddress) {
  const uint32_t before = pc_->memory.total_free_bytes();
  const uint16_t seg = rigtrak::ALLOC_BLOCK(*p_, 2040);
  ASSERT_NE(seg, 0);
  EXPECT_GE(before - pc_->memory.total_free_bytes(), 2048u)
      << "2040 bytes round up to 128 paragraphs";
  char expected[32];
  std::snprintf(expected, sizeof expected, "Memory Seg: %04X:0000", seg);
  // rfind with position 0 can match only at the start, so this tests a prefix and ignores the rest
  // of the row.
  EXPECT_EQ(row(1).rfind(expected, 0), 0u) << text();
  rigtrak::FREE_BLOCK(*p_, seg);
  EXPECT_EQ(pc_->memory.total_free_bytes(), before);
}

TEST_F(Startup, AllocBlockReportsNoRoomAsZero) {
  // 716,800 bytes is more than the 640 KB of a PC's conventional memory, yet its 44,800 paragraphs
  // still fit in 16 bits.
  EXPECT_EQ(rigtrak::ALLOC_BLOCK(*p_, 700u * 1024), 0);
  EXPECT_EQ(row(1).rfind("Memory Seg: 0000:0000", 0), 0u) << text();
}

TEST_F(Startup, GraphicsHooksPrintAndUseDosBlocks) {
  const uint32_t before = pc_->memory.total_free_bytes();
  void* block = rigtrak::_graphgetmem(*p_, 4096);
  ASSERT_NE(block, nullptr);
  EXPECT_LT(pc_->memory.total_free_bytes(), before);
  EXPECT_EQ(row(1).rfind("_graphgetmem called to allocate 4096 bytes.", 0), 0u) << text();
  EXPECT_EQ(row(2).rfind("Memory Seg: ", 0), 0u) << text();
  // The block is conventional memory, addressable as segment:0.
  const auto offset = static_cast<uint8_t*>(block) - pc_->memory.at(0);
  // Offsets count from linear address 0, so a multiple of 16 is a whole segment: 0x12340 is
  // 1234:0000.
  EXPECT_EQ(offset % 16, 0);
  EXPECT_LT(offset, long(pc::ConventionalMemory::kTop));
  rigtrak::_graphfreemem(*p_, block, 4096);
  EXPECT_NE(text().find("_graphfreemem called to free 4096 bytes."), std::string::npos);
  EXPECT_EQ(pc_->memory.total_free_bytes(), before);
}

TEST_F(Startup, LoadGraphicsTakesTheWindowBufferAndReports) {
  rigtrak::LOAD_GRAPHICS(*p_);
  EXPECT_EQ(pc_->screen.mode(), pc::Mode::Graphics);
  ASSERT_NE(p_->main.window_buf_segment, 0);
  // One block is kept in two forms, the segment and the pointer, and both must name the same
  // place.
  EXPECT_EQ(p_->ch.window_buf,
            pc_->memory.at(pc::ConventionalMemory::linear(p_->main.window_buf_segment, 0)));
  const std::string shown = drawn() + text();
  const size_t at = shown.find("Heap memory free is: ");
  ASSERT_NE(at, std::string::npos) << shown;
  // 21 is the length of the label just found. The digits that follow are never the end of the
  // string, because text() closes with a newline, so rest[digits] exists.
  const std::string rest = shown.substr(at + 21);
  const size_t digits = rest.find_first_not_of("0123456789");
  EXPECT_GT(digits, 0u);
  EXPECT_EQ(rest[digits], 'K') << rest;
  EXPECT_FALSE(pc_->keyboard.queued());
}

TEST_F(Startup, GraphicsFailureIsFatalWithTheLibrarysText) {
  pc_->screen.set_graphics_unavailable("no display for graphics");
  // Keys for any pause on the fatal path; if it polled an empty queue, the status would be 3
  // instead of 1.
  type("ab");
  try {
    rigtrak::LOAD_GRAPHICS(*p_);
    FAIL() << "graphics failure must end the program";
  } catch (const pc::ProgramExit& e) {
    EXPECT_EQ(e.status, 1);
  }
  EXPECT_NE(text().find("This program could not find EGAVGA.BGI driver"), std::string::npos);
  EXPECT_NE(text().find("Error reported by the system is: "), std::string::npos) << text();
  EXPECT_NE(text().find("no display for graphics"), std::string::npos) << text();
}

TEST_F(Startup, FatalErrorReleasesEveryStartupBlock) {
  const uint32_t before = pc_->memory.total_free_bytes();
  rigtrak::LOAD_GRAPHICS(*p_);
  // Without this, the equal totals at the end would prove nothing, as there might have been no
  // block to return.
  ASSERT_LT(pc_->memory.total_free_bytes(), before);
  type("ab");
  // -1 is no exit status used here, so a FATAL_ERROR that simply returned would fail the check
  // below.
  int status = -1;
  try {
    rigtrak::FATAL_ERROR(*p_, 400, "RIGTRAK.CFG", 0);
  } catch (const pc::ProgramExit& e) {
    status = e.status;
  }
  EXPECT_EQ(status, 1);
  EXPECT_EQ(pc_->memory.total_free_bytes(), before) << "window buffer and graphics buffer returned";
  EXPECT_EQ(p_->ch.window_buf, nullptr);
  EXPECT_EQ(pc_->screen.mode(), pc::Mode::Text);
  EXPECT_NE(text().find("This is not a current config file for RGTK version: 261.304"),
            std::string::npos);
}

TEST_F(Startup, ExitScreenCreditsAndVersion) {
  // Starts in graphics mode so that the text mode checked below is the exit screen's doing.
  pc_->screen.initgraph(pc::VGAHI);
  rigtrak::EXIT_SCREEN(*p_);
  EXPECT_EQ(pc_->screen.mode(), pc::Mode::Text);
  const std::string credit = row(2);
  // The row is cut at fixed columns: 16 characters of lead-in, 6 of sign, then 34 of text from
  // column 22. A sign of another length would shift the last part and fail.
  EXPECT_EQ(credit.substr(0, 16), "     Written by ") << text();
  EXPECT_EQ(credit.substr(16, 6).find(' '), std::string::npos) << "a six-character sign";
  EXPECT_EQ(credit.substr(22, 34), " to help identify FM transmitters.") << text();
  EXPECT_NE(text().find(" Version: 261.304"), std::string::npos);
  // Foreground in the low four bits, background above them; with the usual PC colours 15 and 1
  // this is 0x1F.
  EXPECT_EQ(pc_->screen.cells()[0].attr, pc::WHITE | pc::BLUE << 4);
}

class StartupRun : public Startup {
 protected:
  void SetUp() override {
    Startup::SetUp();
    dir_ = fresh_test_scratch("viewer-scratch");
    old_cwd_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    // The program goes while the scratch folder is still current; the folder is then restored
    // because it belongs to the whole process and later tests share it.
    Startup::TearDown();
    fs::current_path(old_cwd_);
  }
  static void write(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
  }
  fs::path dir_, old_cwd_;
};

TEST_F(StartupRun, EscEndsTheRunWithFilesClosedAndMemoryBack) {
  write("RIGTRAK.CFG", test_record::fresh());
  write("TEST1.RAW", std::string(20000, char(127)));
  write("TEST2.RAW", std::string(20000, char(140)));
  p_->args = {};
  const uint32_t before = pc_->memory.total_free_bytes();
  pc_->keyboard.push(pc::key::Esc);
  EXPECT_EQ(run_to_exit(), 0);
  EXPECT_FALSE(p_->ch.top.file.is_open());
  EXPECT_FALSE(p_->ch.bottom.file.is_open());
  EXPECT_EQ(p_->ch.window_buf, nullptr);
  // The graphics library stays up at the end (only its buffer is still held).
  EXPECT_LE(pc_->memory.total_free_bytes(), before);
  EXPECT_NE(text().find(" Version: 261.304"), std::string::npos) << text();
  EXPECT_EQ(p_->disp.view_mode, 1);
  EXPECT_EQ(p_->disp.bottom_offset, 200);
}

TEST_F(StartupRun, PrintOneShowsTheFirstScreenBeforeOpening) {
  write("RIGTRAK.CFG", test_record::Record().print(1).bytes());
  write("TEST1.RAW", std::string(20000, char(127)));
  write("NEW.RAW", std::string(20000, char(127)));
  // Top: Esc keeps TEST1.RAW; bottom: Delete, a new name, Enter.
  pc_->keyboard.push(pc::key::Esc);
  pc_->keyboard.push(pc::key::extended(pc::scan::Del));
  for (char c : std::string("NEW.RAW")) pc_->keyboard.push(pc::Key{uint8_t(c), 0});
  pc_->keyboard.push(pc::key::Enter);
  // Running out of keys is the expected end here: the Esc at the top prompt keeps a name and does
  // not end the run, and nothing is queued after Enter.
  EXPECT_EQ(run_to_exit(), kOutOfKeys);
  EXPECT_STREQ(p_->ch.top.name, "TEST1.RAW");
  EXPECT_STREQ(p_->ch.bottom.name, "NEW.RAW");
}

}  // namespace
