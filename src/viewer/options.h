#pragma once
// RIGTRAK's own options, read beside the PC's common ones.
#include <array>
#include <string>

#include "pc/base/result.h"
#include "pc/pc.h"
#include "viewer/core/program.h"

namespace rigtrak {

struct RigtrakOptions {
  bool record = false;  // --record: records right after start-up
  std::string scorer;   // --scorer NAME: how G and Alt-G score library files
  // --audio-start "YYYY-MM-DD HH:MM:SS": the local time a ,fast file's audio
  // began, for the log's time stamps (RIGTRAK's main reads it)
  std::string audio_start;
  bool identify = false;  // --identify: name each transmission as it ends
  std::string library;    // --library DIR: the library --identify searches
  std::string on_wanted;  // --on-wanted PROGRAM: run for a most-wanted radio

  // The entries for pc::parse_options that fill this struct.
  std::array<pc::ProgramOption, 6> table();
  // An error for a scorer of no known name, a library that is no folder, or
  // --library or --on-wanted without --identify.
  pc::Status check() const;
  // Gives them to a program, once they passed check().
  void apply(Program& p) const;
};

// Their lines of --help, in the layout of pc::options_help.
std::string options_help();

}  // namespace rigtrak
