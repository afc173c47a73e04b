#include "sound/keys.h"

#include "viewer/program.h"

namespace sound {

std::span<const rigtrak::KeyRow> key_rows() { return {}; }

}  // namespace sound
