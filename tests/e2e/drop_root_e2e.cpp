// The harness that runs a program as user nobody (for unreadable-file cases)
// explains itself when nobody cannot reach the program.
#include <gtest/gtest.h>
#include <unistd.h>

#include "e2e/e2e_util.h"

namespace {

TEST(DropRootHarness, UnreachableProgramIsExplained) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can run a child as nobody";
  const e2e::fs::path dir = e2e::scratch("drop_root_unreachable");
  e2e::fs::permissions(dir, e2e::fs::perms::all);
  const e2e::fs::path hidden = dir / "private";
  e2e::fs::create_directories(hidden);
  e2e::fs::copy_file("/bin/true", hidden / "prog");
  e2e::fs::permissions(hidden, e2e::fs::perms::owner_all);
  e2e::Limits limits;
  limits.drop_root = true;
  const e2e::Run r = e2e::run((hidden / "prog").string(), dir, "", {}, {}, 10, limits);
  EXPECT_EQ(r.status, e2e::kUnreachableForNobody) << r.err;
  EXPECT_NE(r.err.find("user nobody, who cannot"), std::string::npos) << r.err;
  e2e::fs::permissions(hidden, e2e::fs::perms::all);
}

}  // namespace
