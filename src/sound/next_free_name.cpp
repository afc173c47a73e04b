#include "sound/next_free_name.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "pc/dos/dos.h"
#include "viewer/program.h"

namespace sound {

namespace {

bool name_taken(const std::string& name) {
  // Opening for reading is the test; a name that is there but cannot be read
  // is taken as well, since a create would still write over it.
  pc::dos::Handle h = pc::dos::open_read(name);
  if (h == pc::dos::kNoHandle) return errno != ENOENT;
  pc::dos::close(h);
  return true;
}

std::string field(const char* s, size_t size) { return std::string(s, strnlen(s, size)); }

}  // namespace

NextFreeName NEXT_FREE_NAME(rigtrak::Program& p, int n) {
  const std::string base = field(p.cfg.S.X_FILE, sizeof p.cfg.S.X_FILE);
  const std::string ext = field(p.cfg.S.EXT, sizeof p.cfg.S.EXT);
  char& first = p.ch.new_file_name[0];
  static_assert(sizeof p.cfg.S.X_FILE + 3 + sizeof p.cfg.S.EXT <= sizeof p.ch.new_file_name);

  std::string candidate = base + ext;
  if (n < 0) n = 0;
  for (;;) {
    if (!name_taken(candidate)) {
      std::memcpy(&first, candidate.c_str(), candidate.size() + 1);
      return {true, n};
    }
    if (n > kLastRecordingNumber) break;
    char number[8];
    std::snprintf(number, sizeof number, "%03d", n);
    candidate = base + number + ext;
    ++n;
    p.pc.screen.cprintf("%s\n\r", candidate.c_str());
  }
  p.pc.screen.cprintf("No free file name: %s%s and %s000%s to %s999%s all exist.\n\r", base.c_str(),
                      ext.c_str(), base.c_str(), ext.c_str(), base.c_str(), ext.c_str());
  return {false, n};
}

}  // namespace sound
