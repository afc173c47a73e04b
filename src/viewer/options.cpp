/*
 * Takes the command-line options from text to program state in three steps: a table says where
 * each value is stored, a check refuses bad combinations, and the last step copies the values into
 * Program. The check has to come before the copy, which reports no errors. An empty string stands
 * for an option that was not given.
 */
#include "viewer/options.h"

#include <sys/stat.h>

#include "ident/base/spectral.h"
#include "pc/dos/dos.h"

namespace rigtrak {

// The rows point at this object's own fields, so it must stay alive and in place while the table
// is in use.
std::array<pc::ProgramOption, 6> RigtrakOptions::table() {
  return {pc::ProgramOption{.name = "--record", .flag = &record},
          pc::ProgramOption{.name = "--scorer", .value = &scorer},
          pc::ProgramOption{.name = "--audio-start", .value = &audio_start},
          pc::ProgramOption{.name = "--identify", .flag = &identify},
          pc::ProgramOption{.name = "--library", .value = &library},
          pc::ProgramOption{.name = "--on-wanted", .value = &on_wanted}};
}

pc::Status RigtrakOptions::check() const {
  // Only whether the name is known matters here; the scorer found is dropped, and apply() looks it
  // up again.
  ident::Scorer unused = ident::Scorer::Specified;
  if (!scorer.empty() && !ident::scorer_from_name(scorer, &unused))
    return pc::Error{"unknown scorer " + scorer + " (known: " + ident::scorer_names() + ")"};
  // This comes before the lookups on disk, so --library without --identify is refused whether or
  // not the folder exists.
  if (!identify && (!library.empty() || !on_wanted.empty()))
    return pc::Error{"--library and --on-wanted go with --identify"};
  // A missing folder would name every transmission UNKNOWN for a week.
  struct stat st;
  // stat follows symbolic links, so a link to a folder passes. With no library given there is
  // nothing to test.
  if (!library.empty() && (stat(library.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
    return pc::Error{"--library " + library + " is not a folder"};
  if (!on_wanted.empty() && !pc::dos::find_program(on_wanted, pc::dos::executable_dir()))
    return pc::Error{"--on-wanted " + on_wanted +
                     ": no such program (a bare name is looked for "
                     "beside rigtrak and in PATH)"};
  return pc::ok_status();
}

void RigtrakOptions::apply(Program& p) const {
  // Without --scorer the scorer already set in p stays.
  if (!scorer.empty()) ident::scorer_from_name(scorer, &p.ident.scorer);
  p.record.record_at_start = record;
  // One flag sets both fields, so a recording asked for on the command line is also marked
  // unattended.
  p.record.unattended = record;
  p.record.identify = identify;
  p.record.identify_library = library;
  p.record.on_wanted = on_wanted;
}

// This text is written by hand and not built from table(), so a new or renamed option has to be
// changed in both places.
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
         "                      default) or spectral\n"
         "  --identify          name each recorded transmission as it ends after the best\n"
         "                      listed file of the library (UNKNOWN when none passes\n"
         "                      COMPARE), in its log record and on the recording screen;\n"
         "                      the search runs beside the recording, never holding it up\n"
         "  --library DIR       the library --identify searches (default: the current\n"
         "                      folder)\n"
         "  --on-wanted PROGRAM run PROGRAM (an argument vector, never a shell; not\n"
         "                      waited for) for each transmission named after a\n"
         "                      most-wanted radio, with RG_NAME, RG_SCORE, RG_TIME,\n"
         "                      RG_FILE and RG_POS in its environment; a line on\n"
         "                      standard error says so with or without it\n";
}

}  // namespace rigtrak
