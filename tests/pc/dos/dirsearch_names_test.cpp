// DirSearch with Details::NameOnly finds exactly what a full search finds:
// plain files and links to plain files, never folders, links to folders or
// dangling links.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pc/dos/dos.h"
#include "test_scratch.h"

namespace {

namespace fs = std::filesystem;
using pc::dos::DirSearch;

// Sorting makes the two searches comparable by what they find, whatever order the directory gives
// the names in.
std::vector<std::string> names(const std::string& pattern, DirSearch::Details details) {
  std::vector<std::string> out;
  DirSearch s(details);
  for (bool ok = s.first(pattern); ok; ok = s.next()) {
    out.push_back(s.found().name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(DirSearchNameOnly, FindsWhatAFullSearchFinds) {
  const fs::path dir = fresh_test_scratch("pc-dos-scratch");
  for (const char* f : {"A", "B.G1", "C.RAW"}) std::ofstream(dir / f) << "abc";
  fs::create_directory(dir / "FOLDER");
  fs::create_directory(dir / "FOLDER.G2");
  // A relative link target is resolved from the link's own folder, so this one points at dir/A
  // wherever the test runs.
  fs::create_symlink("A", dir / "LINKED");
  fs::create_symlink("FOLDER", dir / "TOFOLDER");
  fs::create_symlink("MISSING", dir / "DANGLING.G3");
  for (const char* pattern : {"*.", "*.G*", "*.*"}) {
    const std::string p = (dir / pattern).string();
    EXPECT_EQ(names(p, DirSearch::Details::NameOnly), names(p, DirSearch::Details::Full))
        << pattern;
  }
  // The loop above would also pass if both searches were wrong in the same way, so this pins one
  // result. FOLDER and TOFOLDER fit "*." too but lead to folders.
  EXPECT_EQ(names((dir / "*.").string(), DirSearch::Details::NameOnly),
            (std::vector<std::string>{"A", "LINKED"}));
  fs::remove_all(dir);
}

}  // namespace
