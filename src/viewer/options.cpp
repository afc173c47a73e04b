#include "viewer/options.h"

#include "ident/base/spectral.h"

namespace rigtrak {

std::array<pc::ProgramOption, 3> RigtrakOptions::table() {
  return {pc::ProgramOption{.name = "--record", .flag = &record},
          pc::ProgramOption{.name = "--scorer", .value = &scorer},
          pc::ProgramOption{.name = "--audio-start", .value = &audio_start}};
}

pc::Status RigtrakOptions::check() const {
  ident::Scorer unused = ident::Scorer::Specified;
  if (!scorer.empty() && !ident::scorer_from_name(scorer, &unused))
    return pc::Error{"unknown scorer " + scorer + " (known: " + ident::scorer_names() + ")"};
  return pc::ok_status();
}

void RigtrakOptions::apply(Program& p) const {
  if (!scorer.empty()) ident::scorer_from_name(scorer, &p.ident.scorer);
  p.record.record_at_start = record;
  p.record.unattended = record;
}

std::string options_help() {
  return "  --record            record right after start-up, as if R were pressed; the\n"
         "                      end of a file input, SIGTERM, SIGINT, SIGHUP or closing\n"
         "                      the window end it as Esc does, then RIGTRAK ends and\n"
         "                      prints one line per file\n"
         "  --audio-start \"YYYY-MM-DD HH:MM:SS\"\n"
         "                      the local time a ,fast file's audio began, for the log's\n"
         "                      times (else a Broadcast WAV's origination time, else the\n"
         "                      file's modification time less its length)\n"
         "  --scorer NAME       how G and Alt-G score library files: specified (the\n"
         "                      default) or spectral\n";
}

}  // namespace rigtrak
