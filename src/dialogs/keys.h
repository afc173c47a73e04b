#pragma once
// The keys of the trace screen that this subsystem carries out.
#include <span>

#include "viewer/core/keytable.h"

namespace dialogs {

std::span<const rigtrak::KeyRow> key_rows();

}  // namespace dialogs
