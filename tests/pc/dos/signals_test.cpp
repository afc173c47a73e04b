// install_signal_handler: a signal started ignored stays ignored, any other
// gets the handler, and what it replaced can be put back.
#include "pc/dos/signals.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Never has to run: the tests send no signal and only compare its address with the installed
// handler.
void on_signal(int) {}

struct sigaction current(int sig) {
  // A null new action makes sigaction report the present one without changing it.
  struct sigaction now {};
  sigaction(sig, nullptr, &now);
  return now;
}

TEST(InstallSignalHandler, KeepsAnIgnoredSignalIgnored) {
  struct sigaction before {};
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  // Signal actions belong to the whole process, so the one found here is kept in before and put
  // back at the end.
  sigaction(SIGUSR1, &ignore, &before);

  struct sigaction old {};
  EXPECT_FALSE(pc::dos::install_signal_handler(SIGUSR1, on_signal, &old));
  EXPECT_EQ(current(SIGUSR1).sa_handler, SIG_IGN);
  sigaction(SIGUSR1, &before, nullptr);
}

TEST(InstallSignalHandler, InstallsOverTheDefaultAndGivesItBack) {
  struct sigaction before {};
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGUSR2, &dfl, &before);

  struct sigaction old {};
  ASSERT_TRUE(pc::dos::install_signal_handler(SIGUSR2, on_signal, &old));
  EXPECT_EQ(current(SIGUSR2).sa_handler, &on_signal);
  EXPECT_TRUE(current(SIGUSR2).sa_flags & SA_RESTART) << "interrupted reads go on";
  // old must hold the SIG_DFL set above. The last call then restores what the process had before
  // the test.
  sigaction(SIGUSR2, &old, nullptr);
  EXPECT_EQ(current(SIGUSR2).sa_handler, SIG_DFL);
  sigaction(SIGUSR2, &before, nullptr);
}

}  // namespace
