#include "ident/keys.h"

#include "viewer/program.h"

namespace ident {

std::span<const rigtrak::KeyRow> key_rows() { return {}; }

}  // namespace ident
