#pragma once
// The one help text of RIGTRAK (docs/help.txt): every key of the trace
// screen, the command line and the files the program writes.
namespace help {

const char* HELP_TEXT();

}  // namespace help
