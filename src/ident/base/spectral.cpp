/*
 * Maps scorer names to Scorer values and back; lookup is exact and case-sensitive, and a failed
 * one leaves *out as it was.
 */
#include "ident/base/spectral.h"

namespace ident {

bool scorer_from_name(std::string_view name, Scorer* out) {
  if (name == "specified") {
    *out = Scorer::Specified;
    return true;
  }
  if (name == "spectral") {
    *out = Scorer::Spectral;
    return true;
  }
  return false;
}

const char* scorer_name(Scorer s) { return s == Scorer::Spectral ? "spectral" : "specified"; }

const char* scorer_names() { return "specified, spectral"; }

}  // namespace ident
