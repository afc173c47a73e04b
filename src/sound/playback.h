#pragma once
// Playback of the bottom recording through the card: the P key.
//
// Theory of operation. PLAY_FILE probes the card, opens the file at the
// start position, places a 10,000-byte buffer inside one 64 KB page of
// dma_area, sets the mixer, hooks the card's interrupt and resets the DSP.
// It then calls PLAY_STEP once per half, prints the file position each time
// and polls one key, until a status without kPlayGoingOn comes back.
//
// PLAY_STEP moves between these states:
//   restart (the flag is set): programs the 8237 for the whole buffer as one
//     auto-initialised cycle, reads half 0, starts the DSP's output with a
//     block of one half; half 1 is the next to fill.
//   playing: waits until the card has finished the half that is next to fill
//     (done_half differs from it), reads the file into it, switches halves.
//   end of the file (a read brings fewer than 5,000 bytes): the rest of that
//     half becomes the zero level; the card finishes the half it is playing
//     and then that last half, and only then is the DSP reset, so the user
//     hears the end. A read that brings nothing has no last half to play.
//   stop (the caller's mode): resets the DSP.
// Every way out of a transfer resets the DSP and sets the restart flag. A
// card whose interrupt never comes ends a wait after kDoneHalfTimeoutMs; the
// status then carries kPlayCardFault.
#include <cstdint>

#include "pc/dos/dos.h"
#include "pc/dos/memory.h"
#include "sound/base/blaster.h"

namespace rigtrak {
struct Program;
}

namespace sound {

constexpr uint16_t kPlayBytes = 10000;     // the playback buffer: two halves
constexpr uint16_t kPlayHalfBytes = 5000;  // one half: 0.5 s at 10,000 per second
constexpr uint8_t kZeroLevel = 127;

// PLAY_STEP's status bits.
constexpr uint16_t kPlayGoingOn = 0x8000;
constexpr uint16_t kPlayCardFault = 0x0001;  // the card stopped answering or interrupting

enum class PlayMode { Start, Stop };

struct DmaBuffer {
  uint32_t linear = 0;  // 0: no window of dma_area holds the buffer inside one page
  uint8_t* bytes = nullptr;
};

// The first of window 0 and window 1 of dma_area whose `size` bytes lie
// inside one 64 KB page.
DmaBuffer AllocateDMABuffer(pc::ConventionalMemory& memory, uint32_t size);

// Programs the 8237 channel dma8 for an auto-initialised transfer out of
// memory. False (no port touched) for a channel without a playback row.
bool PROGRAM_PLAY_DMA(SoundState& s, uint32_t linear, uint16_t length);

// Sets dsp_class from dsp_version and sends the DSP's output commands. False
// when the DSP is older than 2.00 (no class) or did not take a command.
bool START_DSP_OUTPUT(SoundState& s, uint16_t block_length);

// One step of the transfer (see the states above); the status has
// kPlayGoingOn set while playback goes on.
uint16_t PLAY_STEP(SoundState& s, uint32_t linear, pc::dos::File& file, uint8_t* buffer,
                   PlayMode mode);

// Plays `name` from `start`; returns where playback got to (Enter), the
// start (Esc, space, a card that stopped interrupting), the file's length
// (played to the end) or 0 (failed before the transfer).
int32_t PLAY_FILE(rigtrak::Program& p, const char* name, int32_t start);

}  // namespace sound
