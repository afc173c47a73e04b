#pragma once
// F3 and F4: move the bottom trace to the next quiet stretch (a carrier)
// forward or backward, measured as the activity of SAMPLE_SIZE-sample windows.
#include <cstdint>

namespace rigtrak {
struct Program;
}

namespace ident {

// The activity of `n` successive differences: sum |w[j+1] - w[j]|, j < n,
// in 16 bits unsigned as the settings compare it.
uint16_t window_activity(const uint8_t* w, int n);

// F3: scans forward from the bottom position; the start of the first quiet
// window, or what the user chose when a key interrupted the scan.
int32_t FIND_NEXT_QUIET(rigtrak::Program& p);
// F4: scans backward from 1000 samples before the bottom position; the start
// of the window just before the quiet one. Shows error 100 and gives 0 when
// the scan has to go before the start of the file.
int32_t FIND_LAST_QUIET(rigtrak::Program& p);

}  // namespace ident
