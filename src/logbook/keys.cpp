#include "logbook/keys.h"

#include "viewer/program.h"

namespace logbook {

std::span<const rigtrak::KeyRow> key_rows() { return {}; }

}  // namespace logbook
