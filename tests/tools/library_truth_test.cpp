// rg_synth's library truth: which radio each file is, and what the radio is
// (its design and its signalling), as the tuning of the optional scorer reads
// them to set radios of one design against each other.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"
#include "test_scratch.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> cols(1);
  for (char c : line)
    if (c == ',')
      cols.emplace_back();
    else
      cols.back() += c;
  return cols;
}

struct Case {
  const char* family;
  size_t max_designs, max_tones;  // over the library's radios
  bool dcs_or_none;               // some radios send DCS or no tone
};

TEST(LibraryTruth, GivesEachRadiosDesignAndToneTheSameOnEveryKeying) {
  const Case cases[] = {{"handheld", 4, 8, false},
                        {"mobile", 3, 30, true},
                        {"fleet", 1, 1, false},
                        {"sketch", 30, 30, false}};
  const fs::path dir = fresh_test_scratch("tools-scratch");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    const fs::path lib = dir / c.family;
    fs::create_directories(lib);
    e2e::ChildOptions o;
    o.timeout_s = 240;
    ASSERT_EQ(e2e::spawn({RG_RG_SYNTH_BIN, "--family", c.family, "--library", lib.string(),
                          "--transmitters", "30", "--keyings", "2", "--seed", "5"},
                         dir, o)
                  .status,
              0);
    std::ifstream in(lib / "truth.csv");
    std::string line;
    std::getline(in, line);
    ASSERT_EQ(line, "file,transmitter,keying,up_jitter,down_jitter,design,tone");
    std::map<std::string, std::string> radio;  // transmitter: design and tone
    std::set<std::string> designs, tones;
    bool dcs = false, none = false;
    int rows = 0;
    while (std::getline(in, line)) {
      const std::vector<std::string> f = split(line);
      ASSERT_EQ(f.size(), 7u) << line;
      ++rows;
      const std::string kind = f[5] + "," + f[6];
      EXPECT_EQ(radio.emplace(f[1], kind).first->second, kind) << line;
      designs.insert(f[5]);
      tones.insert(f[6]);
      if (c.family == std::string("sketch")) {
        EXPECT_EQ(f[5], f[1]) << line;  // every sketched radio drawn on its own
      }
      if (f[6] == "none") {
        none = true;
      } else if (f[6][0] == 'D') {
        dcs = true;
        EXPECT_EQ(f[6].size(), 7u) << line;  // D and the 23-bit word in hex
      } else {
        const double hz = std::stod(f[6]);
        EXPECT_TRUE(hz >= 67 && hz <= 250.3) << line;
      }
    }
    EXPECT_EQ(rows, 60);
    EXPECT_EQ(radio.size(), 30u);
    EXPECT_LE(designs.size(), c.max_designs);
    EXPECT_GT(designs.size(), c.max_designs > 1 ? 1u : 0u);
    EXPECT_LE(tones.size(), c.max_tones);
    EXPECT_EQ(dcs && none, c.dcs_or_none);
  }
}

}  // namespace
