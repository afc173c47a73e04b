#pragma once
// Signal handlers that respect how the program was started.
#include <csignal>

namespace pc::dos {

// Installs `handler` for `sig` (restarting interrupted calls) and stores the
// disposition it replaces in *old, for putting it back with sigaction. A
// signal the program was started with ignored (nohup, a shell's trap '')
// stays ignored: then nothing is installed and the result is false.
bool install_signal_handler(int sig, void (*handler)(int), struct sigaction* old);

}  // namespace pc::dos
