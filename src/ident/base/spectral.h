#pragma once
// The scorers' names, as --scorer takes them. The optional scorer itself
// (--scorer spectral) is ident/lockup.h, reached through ident/library.h.
#include <string_view>

#include "ident/base/ident_state.h"

namespace ident {

// "specified" and "spectral"; false for any other name.
bool scorer_from_name(std::string_view name, Scorer* out);
const char* scorer_name(Scorer s);
// The names, for messages and --help: "specified, spectral".
const char* scorer_names();

}  // namespace ident
