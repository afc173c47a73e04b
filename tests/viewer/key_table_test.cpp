// The joined key table against the list of command keys: every key is bound,
// and the keys whose commands leave the trace screen (a text screen, or the
// history display that clears it) are the rows that get the view reset and
// the full redraw; no other key is bound.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "viewer/commands.h"

namespace {

using rigtrak::Screen;

struct Bound {
  uint8_t key;
  uint8_t scan;
  Screen screen;
};

constexpr Screen S = Screen::Stays;
constexpr Screen L = Screen::Leaves;

const Bound kKeys[] = {
    // Plain keys.
    {27, 0, S},
    {9, 0, S},
    {'+', 0, S},
    {'-', 0, S},
    {'\'', 0, S},
    {';', 0, S},
    {']', 0, S},
    {'[', 0, S},
    {'.', 0, S},
    {',', 0, S},
    {'6', 0, S},
    {'4', 0, S},
    {'3', 0, S},
    {'1', 0, S},
    {'9', 0, S},
    {'7', 0, S},
    {'A', 0, S},
    {'Q', 0, S},
    {'Z', 0, S},
    {'D', 0, S},
    {'X', 0, S},
    {'S', 0, S},
    {'T', 0, S},
    {'M', 0, S},
    {'P', 0, S},
    {'R', 0, L},
    {'C', 0, L},
    {'G', 0, L},
    {'W', 0, L},
    {'I', 0, L},
    {' ', 0, S},
    // Second bindings of keys some terminals cannot send.
    {'S' & 0x1F, 0, S},
    {'T' & 0x1F, 0, S},
    {'<', 0, L},
    {'>', 0, L},
    {'B', 0, S},
    {'L', 0, L},
    {'J', 0, L},
    {'G' & 0x1F, 0, L},
    {'*', 0, L},
    {'O', 0, L},
    {'R' & 0x1F, 0, L},
    // Extended keys.
    {0, 15, S},
    {0, 19, L},
    {0, 20, S},
    {0, 31, S},
    {0, 34, L},
    {0, 59, L},
    {0, 60, L},
    {0, 61, L},
    {0, 62, L},
    {0, 63, L},
    {0, 64, L},
    {0, 65, L},
    {0, 66, L},
    {0, 67, L},
    {0, 68, L},
    {0, 71, S},
    {0, 74, L},
    {0, 78, L},
    {0, 79, S},
    {0, 101, L},
    {0, 105, L},
    {0, 108, L},
    {0, 133, L},
    {0, 134, S},
    {0, 148, L},
};

TEST(KeyTableList, EveryCommandKeyIsBoundWithItsScreenAndNoOther) {
  std::set<std::pair<int, int>> listed;
  for (const Bound& b : kKeys) {
    listed.insert({b.key, b.scan});
    const rigtrak::KeyRow* found = nullptr;
    for (const rigtrak::KeyRow& row : rigtrak::KEY_TABLE())
      if (row.key == b.key && (b.key != 0 || row.scan == b.scan)) found = &row;
    ASSERT_NE(found, nullptr) << "not bound: key " << int(b.key) << " scan " << int(b.scan);
    EXPECT_EQ(found->screen, b.screen) << found->name;
  }
  for (const rigtrak::KeyRow& row : rigtrak::KEY_TABLE())
    EXPECT_TRUE(listed.count({row.key, row.key ? 0 : row.scan}))
        << "not a command key: " << row.name;
}

}  // namespace
