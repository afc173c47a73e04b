// The recorder's naming beside the recording: which names the most-wanted
// list holds, and that a name goes only into the record it was found for
// (a log written anew under the same name, as B does, keeps its records).
#include "sound/identify.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "logbook/base/log_record.h"
#include "pc/dos/dos.h"
#include "test_scratch.h"

namespace {

TEST(MostWanted, MatchesAListedNameAsALogRecordHoldsIt) {
  char mw[10][40] = {};
  std::strcpy(mw[0], " Fox One ");
  std::strcpy(mw[3], "A_RADIO_NAMED_AT_LENGTH");  // longer than a record's 15
  std::strcpy(mw[4], "UNKNOWN");
  struct Case {
    const char* name;
    bool wanted;
  } cases[] = {
      {"FOX ONE", true},  {"fox one", true},
      {"FOX", false},     {"A_RADIO_NAMED_A", true},  // the listed name cut as the record cuts it
      {"UNKNOWN", false},                             // nothing named is never wanted
      {"", false},                                    // nor an empty slot
  };
  for (const Case& c : cases) EXPECT_EQ(sound::is_most_wanted(c.name, mw, 10), c.wanted) << c.name;
}

TEST(Identifier, NamesOnlyTheRecordItWasHanded) {
  const auto dir = test_scratch_root("identify") / "records";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string sample = (dir / "FOX.RAW").string(), log = (dir / "FOX.LOG").string();
  {
    auto f = pc::dos::File::create(sample);
    ASSERT_TRUE(f.ok());
    const std::vector<uint8_t> quiet(40960, 127);
    ASSERT_TRUE(f->write(quiet.data(), quiet.size()).ok());
  }
  std::vector<uint8_t> bytes;
  for (uint32_t position : {1u, 20480u, 40960u}) {
    logbook::log_entry e;
    e.position = position;
    std::strcpy(e.name, "NOT TESTED");
    uint8_t r[logbook::kLogEntrySize];
    logbook::encode_log_entry(e, r);
    bytes.insert(bytes.end(), r, r + sizeof r);
  }
  {
    auto f = pc::dos::File::create(log);
    ASSERT_TRUE(f.ok());
    ASSERT_TRUE(f->write(bytes.data(), bytes.size()).ok());
  }
  std::vector<sound::IdentifyResult> done;
  {
    sound::Identifier id({sample, log, dir.string(), 6000, ident::Scorer::Specified});
    id.transmission_ended({1, 20480, 0, 20480, 5, "2026-12-25T05:00"});
    // Record 2 no longer ends where it did when it was handed over.
    id.transmission_ended({2, 99999, 20480, 40960, 6, "2026-12-25T05:01"});
    id.finish();
    done = id.take_done();
  }
  ASSERT_EQ(done.size(), 2u);
  EXPECT_TRUE(done[0].written);
  EXPECT_FALSE(done[1].written);
  EXPECT_EQ(done[0].name, "UNKNOWN");  // no carrier in a quiet file
  auto f = pc::dos::File::open_read(log);
  ASSERT_TRUE(f.ok());
  std::vector<uint8_t> after(bytes.size());
  ASSERT_EQ(*f->read(after.data(), after.size()), long(after.size()));
  EXPECT_STREQ(reinterpret_cast<const char*>(after.data() + 24 + 8), "UNKNOWN");
  EXPECT_STREQ(reinterpret_cast<const char*>(after.data() + 48 + 8), "NOT TESTED");
}

}  // namespace
