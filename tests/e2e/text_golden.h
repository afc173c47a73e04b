#pragma once
// Golden text screens: a dump's NAME.txt and NAME.attr compared exactly, all
// 80x25 cells with their attributes, with tests/e2e/golden/GOLDEN.txt and
// GOLDEN.attr. Without a reference the dump is written as GOLDEN-new.* and the
// test fails until a person looks and renames it; a mismatch writes
// GOLDEN-actual.* beside the reference.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "e2e/e2e_util.h"

namespace e2e {

inline fs::path text_golden_dir() { return fs::path(RG_SOURCE_DIR) / "tests" / "e2e" / "golden"; }

// First differing line (1-based) of two texts, 0 when they are equal.
inline int first_differing_line(const std::string& a, const std::string& b) {
  std::stringstream sa(a), sb(b);
  std::string la, lb;
  for (int line = 1;; ++line) {
    const bool more_a = static_cast<bool>(std::getline(sa, la));
    const bool more_b = static_cast<bool>(std::getline(sb, lb));
    if (!more_a && !more_b) return a == b ? 0 : line;
    if (more_a != more_b || la != lb) return line;
  }
}

inline ::testing::AssertionResult MatchesTextGolden(const fs::path& cwd, const std::string& dump,
                                                    const std::string& golden) {
  const fs::path base = text_golden_dir() / golden;
  const std::string got_text = dump_text(cwd, dump);
  const std::string got_attr = read_file(cwd / "dumps" / (dump + ".attr"));
  if (got_text.empty() || got_attr.empty())
    return ::testing::AssertionFailure() << "no text dump " << dump << " in " << cwd;
  auto write_beside = [&](const std::string& suffix) {
    write_file(base.string() + suffix + ".txt", got_text);
    write_file(base.string() + suffix + ".attr", got_attr);
    return base.string() + suffix + ".txt";
  };
  if (!fs::exists(base.string() + ".txt") || !fs::exists(base.string() + ".attr")) {
    const std::string fresh = write_beside("-new");
    return ::testing::AssertionFailure()
           << "no golden screen; wrote " << fresh << " and .attr: look at them and rename them to "
           << golden << ".txt and " << golden << ".attr";
  }
  fs::remove(base.string() + "-new.txt");
  fs::remove(base.string() + "-new.attr");
  const int text_row = first_differing_line(got_text, read_file(base.string() + ".txt"));
  const int attr_row = first_differing_line(got_attr, read_file(base.string() + ".attr"));
  if (text_row == 0 && attr_row == 0) {
    fs::remove(base.string() + "-actual.txt");
    fs::remove(base.string() + "-actual.attr");
    return ::testing::AssertionSuccess();
  }
  const std::string actual = write_beside("-actual");
  ::testing::AssertionResult r = ::testing::AssertionFailure();
  if (text_row) r << "text differs from " << golden << ".txt at row " << text_row << "; ";
  if (attr_row) r << "colours differ from " << golden << ".attr at row " << attr_row << "; ";
  return r << "wrote " << actual << " and .attr";
}

}  // namespace e2e
