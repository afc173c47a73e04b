#pragma once
// The programs RIGTRAK hands the computer to and waits for: the help viewer
// (F1), a command shell (F9) and the recorder child named in the
// configuration (Alt-R), whose recording then becomes the bottom trace.
//
// Children get an argument vector, never a command line for a shell, and a
// bare program name is looked for beside RIGTRAK and in PATH but never in the
// current folder, which is the library of other people's files.
#include <string>
#include <vector>

namespace rigtrak {
struct Program;
}

namespace dialogs {

// The PROMPT entry the shell gets, as a DOS shell reads it.
inline constexpr const char* kShellPrompt = "$_Type 'EXIT' to return to RIGTRAK.$_$_$p$g";
// The same prompt for a POSIX shell, which expands parameters in PS1: real
// line ends, the working folder and '>'. It names the POSIX word for leaving.
inline constexpr const char* kShellPs1 = "\nType 'exit' to return to RIGTRAK.\n\n$PWD>";

void HELP_VIEWER(rigtrak::Program& p);
void DOS_SHELL(rigtrak::Program& p);
// 0 when EDIT_ONLY refuses the key (nothing changed), else 1.
int RECORDER_CHILD(rigtrak::Program& p);

// The recorder's argument vector: the program (slot 0) as its name, then the
// words of slots 1 to 5 that are not empty, with slot `NAME` given as
// `file_name`. A NAME outside 1 to 6 puts the name nowhere.
std::vector<std::string> RECORDER_ARGS(const char (&rec_args)[7][40], int name_slot,
                                       const std::string& file_name);

}  // namespace dialogs
