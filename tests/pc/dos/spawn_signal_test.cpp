// While a child runs, Ctrl-C on the shared terminal is the child's: the
// waiting program ignores SIGINT and SIGQUIT, the child has their default
// actions, and the program's own handling is back afterwards.
#include <gtest/gtest.h>
#include <signal.h>

#include "pc/dos/dos.h"

namespace {

volatile sig_atomic_t g_interrupts = 0;
void count_interrupt(int) { g_interrupts = g_interrupts + 1; }

TEST(SpawnSignals, AnInterruptDuringTheChildIsTheChildsAlone) {
  struct sigaction mine {
  }, before{};
  mine.sa_handler = count_interrupt;
  sigemptyset(&mine.sa_mask);
  ASSERT_EQ(sigaction(SIGINT, &mine, &before), 0);
  g_interrupts = 0;
  // The child interrupts its parent, then itself, as a terminal's Ctrl-C
  // reaches the whole foreground group.
  const int status =
      pc::dos::spawn("/bin/sh", {"sh", "-c", "kill -INT $PPID; kill -INT $$; exit 7"});
  EXPECT_EQ(status, 128 + SIGINT);  // the default action ended the child
  EXPECT_EQ(g_interrupts, 0);       // the waiting program did not see it
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, count_interrupt);  // its handler is back
  raise(SIGINT);
  EXPECT_EQ(g_interrupts, 1);
  sigaction(SIGINT, &before, nullptr);
}

TEST(SpawnSignals, AProgramThatCannotStartStillRestoresTheHandlers) {
  struct sigaction before {};
  sigaction(SIGQUIT, nullptr, &before);
  EXPECT_EQ(pc::dos::spawn("/nonexistent/program", {"x"}), -1);
  EXPECT_EQ(errno, ENOENT);
  struct sigaction now {};
  sigaction(SIGQUIT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, before.sa_handler);
}

}  // namespace
