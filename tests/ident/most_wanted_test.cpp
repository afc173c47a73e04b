// The most-wanted list (Alt-F2): the form, the moves between slots, what is
// stored and what is discarded, and a stored name longer than the field.
#include "ident/most_wanted.h"

#include "forms_fixture.h"
#include "pc/base/bytes.h"
#include "viewer/commands.h"

namespace forms_test {
namespace {

class MostWanted : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    for (int i = 0; i < 10; ++i)
      pc::bytes::set_field(p->cfg.S.MW[i], ("OLD" + std::to_string(i + 1)).c_str());
  }
  std::string name(int slot) const { return pc::bytes::field_text(p->cfg.S.MW[slot - 1]); }
  void run() { ident::MOST_WANTED_EDITOR(*p); }
  void enter_all() {
    for (int i = 0; i < 10; ++i) press({kEnter});
  }
};

TEST_F(MostWanted, FormShowsTheTenSlots) {
  press({kEsc});
  run();
  EXPECT_EQ(row(1).substr(0, 31), "Top Ten Most wanted transmitter");
  EXPECT_EQ(row(3).substr(0, 25), "NAME  1: OLD1            ");
  EXPECT_EQ(row(21).substr(0, 25), "NAME 10: OLD10           ");
  EXPECT_EQ(attr(1, 3) >> 4, pc::BLUE);
  EXPECT_EQ(attr(10, 3) >> 4, pc::RED);
  EXPECT_EQ(attr(10, 21) >> 4, pc::RED);
}

TEST_F(MostWanted, UpOnSlotOneGoesToTenAndEnterOnTenEnds) {
  press({kUp});
  type("ZED");
  press({kEnter});
  run();
  EXPECT_EQ(name(10), "OLD10ZED");
  EXPECT_EQ(name(1), "OLD1");
  EXPECT_FALSE(keys_left());
}

TEST_F(MostWanted, EnterStoresAndF10AndUpDiscard) {
  type("A");
  press({kEnter});  // slot 1 stored
  type("B");
  press({kF10});  // slot 2 discarded, on to 3
  type("C");
  press({kUp});  // slot 3 discarded, back to 2
  press({kDel});
  type("NEW");
  press({kDown});  // slot 2 stored, on to 3
  for (int i = 3; i <= 9; ++i) press({kEnter});
  type("X");
  press({kF10});  // slot 10 left with F10 ends too
  run();
  EXPECT_EQ(name(1), "OLD1A");
  EXPECT_EQ(name(2), "NEW");
  EXPECT_EQ(name(3), "OLD3");
  EXPECT_EQ(name(10), "OLD10");
  EXPECT_FALSE(keys_left());
  // The next visit shows the names as stored.
  press({kEsc});
  run();
  EXPECT_EQ(row(7).substr(0, 25), "NAME  3: OLD3            ");
}

TEST_F(MostWanted, EscOnSlotFiveKeepsSlotsOneToFour) {
  for (int i = 1; i <= 4; ++i) {
    press({kDel});
    type("N" + std::to_string(i));
    press({kEnter});
  }
  type("LOST");
  press({kEsc});
  run();
  EXPECT_EQ(name(1), "N1");
  EXPECT_EQ(name(4), "N4");
  EXPECT_EQ(name(5), "OLD5");
  EXPECT_FALSE(keys_left());
}

// A longer name from the file is shown whole on the form, edited as the
// field's 16 characters, and kept whole when the edit leaves them as they are.
TEST_F(MostWanted, SeventeenCharacterNameShownWholeAndEditedAsSixteen) {
  const std::string seventeen = "ABCDEFGHIJKLMNOPQ";
  pc::bytes::set_field(p->cfg.S.MW[0], seventeen.c_str());
  pc::bytes::set_field(p->cfg.S.MW[1], seventeen.c_str());
  pc::bytes::set_field(p->cfg.S.MW[2], seventeen.c_str());
  press({kEnter});  // untouched
  press({kBS, kEnter});
  type("Z");  // the field is full: replaces the 16th character
  press({kEnter, kEsc});
  run();
  EXPECT_EQ(row(3).substr(9, 17), seventeen);
  EXPECT_EQ(name(1), seventeen);
  EXPECT_EQ(name(2), "ABCDEFGHIJKLMNO");
  EXPECT_EQ(name(3), "ABCDEFGHIJKLMNOZ");
  EXPECT_FALSE(keys_left());
}

TEST_F(MostWanted, NamesAreCutToSixteenWhenTyped) {
  press({kDel});
  type("12345678901234567890");
  press({kEnter, kEsc});
  run();
  EXPECT_EQ(name(1),
            "123456789012345"
            "0");
}

TEST_F(MostWanted, KeyAltF2SetsTheTopToItsStart) {
  write_bytes(dir / "TOP.RAW", samples(5000));
  rigtrak::SET_TOP_NAME(*p, "TOP.RAW");
  rigtrak::OPEN_CHANNELS(*p);
  rigtrak::SET_TOP_POS(*p, 3000);
  p->disp.view_mode = 2;
  press({kEsc});
  EXPECT_EQ(rigtrak::KEY_DISPATCH(*p, 0, pc::scan::AltF2), rigtrak::kRedrawAll);
  EXPECT_EQ(p->ch.top.position, 0);
  EXPECT_EQ(p->disp.view_mode, 1);
}

}  // namespace
}  // namespace forms_test
