#pragma once
// A RIGTRAK configuration for end-to-end tests that need more fields than the
// file names: the fresh record of config_record.h with these fields set.
#include <string>

#include "config_record.h"

namespace e2e {

struct ConfigFields {
  std::string top = {}, bottom = {};
  std::string x_file = "FOX", ext = ".RAW";
  std::string rec = {}, parm = {};
  int name = 2;
  int edit_only = 0;
};

inline std::string config_record(const ConfigFields& f) {
  return test_record::Record()
      .field(128, 40, f.x_file)
      .field(168, 10, f.ext)
      .top_file(f.top)
      .bottom_file(f.bottom)
      .field(258, 40, f.rec)
      .i16(298, f.name)
      .field(300, 80, f.parm)
      .byte(788, f.edit_only)
      .bytes();
}

}  // namespace e2e
