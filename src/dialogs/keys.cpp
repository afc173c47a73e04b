#include "dialogs/keys.h"

#include "viewer/program.h"

namespace dialogs {

std::span<const rigtrak::KeyRow> key_rows() { return {}; }

}  // namespace dialogs
