// The rows this subsystem adds to the key table, and what G's handler does
// around the search: it waits for a key without taking it and starts the
// walk of the go-find list from 0.
#include "ident/keys.h"

#include <gtest/gtest.h>

#include "ident_fixture.h"

namespace ident_test {
namespace {

const rigtrak::KeyRow* row(uint8_t key, uint8_t scan) {
  for (const rigtrak::KeyRow& r : ident::key_rows())
    if (r.key == key && r.scan == scan) return &r;
  return nullptr;
}

TEST(IdentKeys, RowsLeaveTheGraphicsScreen) {
  for (auto [key, scan] :
       {std::pair<uint8_t, uint8_t>{'C', 0}, {'G', 0}, {0, 34}, {0, 61}, {0, 62}}) {
    const rigtrak::KeyRow* r = row(key, scan);
    ASSERT_NE(r, nullptr) << int(key) << "/" << int(scan);
    EXPECT_EQ(r->screen, rigtrak::Screen::Leaves) << r->name;
  }
}

TEST_F(IdentTest, GWaitsForAKeyAndLeavesIt) {
  write("BOTTOM.RAW", std::vector<uint8_t>(1200, 127));
  write("ALPHA", std::vector<uint8_t>(1200, 127));
  open("", "BOTTOM.RAW");
  p->go.go_find_index = 7;
  keys.at_poll = {{4, pc::Key{0, 78}}};  // Alt with keypad +, some polls after the search
  EXPECT_EQ(row('G', 0)->run(*p), rigtrak::kRedrawAll);
  EXPECT_EQ(p->go.go_find_index, 0);
  EXPECT_EQ(p->go.go_find_count, 1);
  ASSERT_TRUE(pc->keyboard.queued());  // the next command
  EXPECT_EQ(pc->read_key().scan, 78);
}

TEST_F(IdentTest, AltGKeepsTheIndex) {
  p->go.go_find_index = 2;
  EXPECT_EQ(row(0, 34)->run(*p), rigtrak::kRedrawAll);
  EXPECT_EQ(p->go.go_find_index, 2);
  EXPECT_EQ(keys.waits, 0);
}

TEST_F(IdentTest, F3MovesTheBottomTraceToTheQuietWindow) {
  std::vector<uint8_t> s(20000);
  for (size_t i = 0; i < s.size(); ++i) s[i] = (i % 2) ? 120 : 100;
  for (size_t i = 800; i < 900; ++i) s[i] = 110;
  write("BOT.RAW", s);
  open("", "BOT.RAW");
  p->cfg.S.SAMPLE_SIZE = 50;
  p->cfg.S.LOW_VALUE = 500;
  EXPECT_EQ(row(0, 61)->run(*p), rigtrak::kRedrawAll);
  EXPECT_EQ(p->ch.bottom.position, 800);
  // F4 from there: 1000 before 800 is before the file.
  keys.answers = {ch(' ')};
  EXPECT_EQ(row(0, 62)->run(*p), rigtrak::kRedrawAll);
  EXPECT_EQ(p->ch.bottom.position, 0);
}

}  // namespace
}  // namespace ident_test
