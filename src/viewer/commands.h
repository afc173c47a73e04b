#pragma once
// The command keys of the trace screen: one table joined from the rows of the
// viewer and of every subsystem, and the dispatcher that carries them out.
#include <cstdint>
#include <span>
#include <vector>

#include "viewer/core/keytable.h"

namespace rigtrak {

struct Program;

Redraw KEY_DISPATCH(Program& p, uint8_t key, uint8_t scan);
Redraw PLAIN_KEY(Program& p, uint8_t key);
Redraw EXTENDED_KEY(Program& p, uint8_t scan);

// The whole key table, in the order: the viewer's own rows, then the
// logbook's, identification's, the sound card's and the dialogs'.
const std::vector<KeyRow>& KEY_TABLE();
// The viewer's own rows (moves, views, marks, the go-find walk, Esc).
std::span<const KeyRow> viewer_key_rows();

}  // namespace rigtrak
