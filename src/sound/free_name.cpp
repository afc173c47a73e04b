#include "sound/free_name.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "pc/base/bytes.h"
#include "viewer/core/program.h"

namespace sound {

namespace {
// Exists as a name that can be opened, or as anything else under that name
// (a folder, a file without read permission): either way it is not free.
bool taken(const std::string& name) {
  struct stat st {};
  return ::lstat(pc::dos::host_path(name).c_str(), &st) == 0;
}
}  // namespace

bool NEXT_FREE_NAME(rigtrak::Program& p, int n) {
  const std::string base = pc::bytes::field_text(p.cfg.S.X_FILE);
  const std::string ext = pc::bytes::field_text(p.cfg.S.EXT);
  std::string candidate = base + ext;
  for (;;) {
    if (!taken(candidate)) {
      pc::bytes::set_field(p.ch.new_file_name, candidate.c_str());
      p.record.continue_number = int16_t(n);
      return true;
    }
    if (n > kLastFreeNumber) return false;
    char number[16];
    std::snprintf(number, sizeof number, "%03i", n);
    candidate = base + number + ext;
    ++n;
    p.pc.screen.printf("%s\n\r", candidate.c_str());
  }
}

const char* no_free_name_text() {
  return "No free recording name: the plain name and numbers 000 to 999 all exist";
}

}  // namespace sound
