/*
 * Asks for the current disposition before changing anything, so *old is filled in even when an
 * ignored signal is left alone.
 */
#include "pc/dos/signals.h"

namespace pc::dos {

bool install_signal_handler(int sig, void (*handler)(int), struct sigaction* old) {
  sigaction(sig, nullptr, old);
  if (old->sa_handler == SIG_IGN && !(old->sa_flags & SA_SIGINFO)) return false;
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(sig, &sa, nullptr);
  return true;
}

}  // namespace pc::dos
