#pragma once
// A fresh program for each test: a scratch folder of its own, made anew and
// worked in (the program names its files relative to it, as a user in the
// data folder does; absolute scratch paths could pass 79 characters), a Pc,
// the Program and its 2,048-byte window buffer. TearDown closes the channels
// and puts the working folder back.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "pc/pc.h"
#include "test_scope.h"
#include "test_scratch.h"
#include "viewer/core/channels.h"
#include "viewer/core/program.h"

class ProgramTest : public ::testing::Test {
 protected:
  // `area` names the scratch folders; the window buffer starts as `window_fill`.
  explicit ProgramTest(std::string area, uint8_t window_fill = 0)
      : area_(std::move(area)), window_fill_(window_fill) {}

  void SetUp() override {
    dir = fresh_test_scratch(area_);
    cwd_.emplace(dir);
    pc = std::make_unique<pc::Pc>();
    p = std::make_unique<rigtrak::Program>(*pc);
    window.assign(2048, window_fill_);
    p->ch.window_buf = window.data();
  }
  void TearDown() override {
    rigtrak::CLOSE_CHANNELS(*p);
    p.reset();
    pc.reset();
    cwd_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  // Names both channels (empty: no file) and opens them.
  void open(const std::string& top, const std::string& bottom) {
    rigtrak::SET_TOP_NAME(*p, top.c_str());
    rigtrak::SET_BOTTOM_NAME(*p, bottom.c_str());
    rigtrak::OPEN_CHANNELS(*p);
  }

  // The trace screen's settings that the screen tests share, in graphics mode.
  void trace_screen_settings() {
    p->cfg.S.GRIDCOLOR = 1;
    p->cfg.S.TOP_LINE = 10;
    p->cfg.S.BOTTOM_LINE = 14;
    p->cfg.S.FILTER = 10;
    pc->screen.setgraphmode(pc::VGAHI);
  }

  std::filesystem::path dir;
  std::unique_ptr<pc::Pc> pc;
  std::unique_ptr<rigtrak::Program> p;
  std::vector<uint8_t> window;

 private:
  std::string area_;
  uint8_t window_fill_;
  std::optional<ScopedCwd> cwd_;
};
