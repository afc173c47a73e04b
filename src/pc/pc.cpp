/*
 * Connects the keyboard, clock and frontend of the emulated PC, and reads the program's options. A
 * Pc starts with a virtual clock and a key source of its own; set_frontend() puts a frontend in
 * that source's place or takes it out again. Calls that read keys or pass time have the frontend
 * present first, then go on to the keyboard or clock. exit_program() leaves by throwing, also from
 * inside a key read. parse_options() takes the environment first and lets arguments override it,
 * and reports trouble as text, with an empty string for success.
 */
#include "pc/pc.h"

#include <cstdlib>
#include <cstring>

#include "pc/dos/dos.h"

namespace pc {

namespace {

// A bare Pc's keys: those pushed into the keyboard. Once they are used up and
// the program waits for one, it ends with status 3, as a headless run whose
// key script is used up does, but without a word.
class PushedKeys final : public KeySource {
 public:
  explicit PushedKeys(Pc& pc) : pc_(pc) {}

  void poll(Keyboard&) override {
    // A program that looks for keys while audio is pending is not idle, so the count starts again.
    // The hook is empty until a machine sets it, hence the first test.
    if (pc_.audio_pending && pc_.audio_pending()) {
      idle_polls_ = 0;
      return;
    }
    // A few empty answers first, so that emptying the type-ahead before a
    // prompt does not count as waiting.
    if (++idle_polls_ > kIdlePolls) pc_.exit_program(3);
  }
  // Keyboard::read_key() calls this with an empty queue, and nothing else can fill it here, so the
  // program has to end.
  void wait(Keyboard&) override { pc_.exit_program(3); }

 private:
  // Sixteen empty polls are answered and the seventeenth ends the program. Keyboard::kbhit()
  // doesn't poll while a key is queued, so those calls don't count.
  static constexpr int kIdlePolls = 16;
  Pc& pc_;
  int idle_polls_ = 0;
};

}  // namespace

// The keyboard gets a plain pointer to the source, while default_source_ owns it. The source in
// turn keeps a reference to this Pc.
Pc::Pc() : program_dir(dos::executable_dir()), clock_(std::make_unique<VirtualClock>()) {
  default_source_ = std::make_unique<PushedKeys>(*this);
  keyboard.set_source(default_source_.get());
}

// Clears the pointer before the members are destroyed, so that the keyboard doesn't keep one to a
// source that is gone.
Pc::~Pc() { keyboard.set_source(nullptr); }

// Passing null goes back to the built-in key source, which is kept while a frontend is set.
void Pc::set_frontend(Frontend* frontend) {
  frontend_ = frontend;
  // The cast gives both arms of the conditional the same pointer type.
  keyboard.set_source(frontend ? static_cast<KeySource*>(frontend) : default_source_.get());
}

bool Pc::kbhit() {
  // Presenting before the check shows what the program has drawn so far, even in a loop that just
  // polls for keys.
  if (frontend_) frontend_->present();
  return keyboard.kbhit();
}

int Pc::getch() {
  if (frontend_) frontend_->present();
  return keyboard.getch();
}

Key Pc::read_key() {
  if (frontend_) frontend_->present();
  return keyboard.read_key();
}

// With a frontend the waiting is left to it, and it gets the clock to do so. Without one the clock
// is advanced directly.
void Pc::delay_ms(int64_t ms) {
  if (frontend_) {
    frontend_->present();
    frontend_->delay_ms(*clock_, ms);
  } else {
    clock_->delay_ms(ms);
  }
}

// Doesn't return. The exception unwinds the program's frames, so their destructors run, which a
// plain exit() would skip for local objects.
void Pc::exit_program(int status) { throw ProgramExit{status}; }

// ---- options ----

namespace {

// An unknown name returns false and leaves *out as it was.
bool parse_display(const std::string& name, DisplayKind* out) {
  if (name == "window")
    *out = DisplayKind::Window;
  else if (name == "terminal")
    *out = DisplayKind::Terminal;
  else if (name == "headless")
    *out = DisplayKind::Headless;
  else
    return false;
  return true;
}

// Like parse_display(), this writes *out only when the name is known.
bool parse_term_graphics(const std::string& name, TermGraphics* out) {
  static const std::pair<const char*, TermGraphics> kNames[] = {{"auto", TermGraphics::Auto},
                                                                {"sixel", TermGraphics::Sixel},
                                                                {"kitty", TermGraphics::Kitty},
                                                                {"braille", TermGraphics::Braille},
                                                                {"blocks", TermGraphics::Blocks}};
  for (const auto& [n, value] : kNames)
    if (name == n) {
      *out = value;
      return true;
    }
  return false;
}

std::string bad_display(const std::string& where, const std::string& name) {
  return where + ": unknown display '" + name + "' (window, terminal or headless)";
}

}  // namespace

// Works on a local copy and moves it to *out at the very end, so an error leaves the caller's
// Options unchanged. The program's own options are different: their targets are written as soon as
// they are met, even if a later argument fails.
std::string parse_options(int argc, char** argv, Options* out,
                          std::span<const ProgramOption> program_options) {
  Options o;
  if (argc > 0 && argv[0]) {
    // Keeps what follows the last slash: "/usr/bin/rigtrak" becomes "rigtrak".
    const char* slash = std::strrchr(argv[0], '/');
    o.program_name = slash ? slash + 1 : argv[0];
  }
  // A variable that is unset or empty leaves the field as it is.
  auto env = [](const char* name, std::string* field) {
    if (const char* v = std::getenv(name); v && *v) *field = v;
  };
  if (const char* v = std::getenv("RGTK_DISPLAY"); v && *v) {
    // Checked on the spot, so a bad value here is an error even when --display is also given.
    if (!parse_display(v, &o.display)) return bad_display("RGTK_DISPLAY", v);
    o.display_given = true;
  }
  env("RGTK_KEYS", &o.keys_file);
  env("RGTK_DUMP", &o.dump_dir);
  env("RGTK_CARD", &o.card);
  env("RGTK_AUDIO_IN", &o.audio_in);
  env("RGTK_AUDIO_OUT", &o.audio_out);
  // Kept as text until the arguments are read, so that --term-graphics can replace a bad value
  // from the environment before it is checked.
  std::string term_graphics_value;
  env("RGTK_TERM_GRAPHICS", &term_graphics_value);

  struct ValueOption {
    const char* name;
    std::string* field;
  };
  std::string display_value;
  // The pointers lead into o and the locals above, so o must not be moved before the loop is done.
  const ValueOption value_options[] = {
      {"--display", &display_value}, {"--keys", &o.keys_file},  {"--keys-text", &o.keys_text},
      {"--dump-dir", &o.dump_dir},   {"--card", &o.card},       {"--audio-in", &o.audio_in},
      {"--audio-out", &o.audio_out}, {"--squelch", &o.squelch}, {"--port-trace", &o.port_trace},
  };
  const ValueOption term_graphics_option{"--term-graphics", &term_graphics_value};

  // Declared outside the loop because the arguments after "--" are picked up from the same
  // position.
  int i = 1;
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    // Options may follow the positional arguments (`rigtrak MY.CFG --record`);
    // only "--" ends them. A lone "-" is a positional argument.
    if (arg == "-" || arg.empty() || arg[0] != '-') {
      o.args.push_back(std::move(arg));
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      // Only noted, and parsing goes on, so a bad option later on the line is still reported.
      o.help = true;
      continue;
    }
    if (arg == "--version") {
      o.version = true;
      continue;
    }
    // Just options that take a value match in the NAME=value form. A flag written as --record=1 is
    // therefore not found and ends up as unknown.
    const ProgramOption* own = nullptr;
    for (const ProgramOption& p : program_options)
      if (arg == p.name || (p.value && arg.rfind(std::string(p.name) + "=", 0) == 0)) own = &p;
    // Flags are finished here, which leaves the options that need a value for the code below.
    if (own && own->flag) {
      *own->flag = true;
      continue;
    }
    std::string name = arg, value;
    bool has_value = false;
    // Splits at the first '=' so that the value may contain more:
    // --squelch=serial:/dev/ttyS0,cts=clear keeps "cts=clear" in the value.
    if (size_t eq = arg.find('='); eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      has_value = true;
    }
    const ValueOption* match = nullptr;
    for (const ValueOption& v : value_options)
      if (name == v.name) match = &v;
    if (name == term_graphics_option.name) match = &term_graphics_option;
    // Puts the program's option in the same form as the built-in ones, so one path stores both. It
    // is assigned last and so wins over a built-in option of the same name.
    const ValueOption own_option{own ? own->name : "", own ? own->value : nullptr};
    if (own) match = &own_option;
    // Options with a value need the long form, two dashes and at least one more character.
    if (!match || name.size() < 3 || name[1] != '-')
      return "unknown option " + name + " (try --help)";
    if (!has_value) {
      if (i + 1 >= argc) return "option " + name + " needs a value (try --help)";
      // The next argument is taken as the value even when it begins with a dash, and the loop then
      // steps past it.
      value = argv[++i];
    }
    // Covers both --keys= and an empty next argument.
    if (value.empty()) return "option " + name + " needs a value (try --help)";
    *match->field = value;
    // The field's address tells which option was matched. The display name is converted at once,
    // so each --display on the line is checked.
    if (match->field == &display_value) {
      if (!parse_display(value, &o.display)) return bad_display("--display", value);
      o.display_given = true;
    }
    // The last of --keys and --keys-text given wins, also over RGTK_KEYS.
    if (match->field == &o.keys_text) o.keys_file.clear();
    if (match->field == &o.keys_file) o.keys_text.clear();
  }
  if (!term_graphics_value.empty() && !parse_term_graphics(term_graphics_value, &o.term_graphics))
    return "unknown terminal graphics '" + term_graphics_value +
           "' (auto, sixel, kitty, braille or blocks)";
  for (; i < argc; ++i) o.args.emplace_back(argv[i]);  // after "--"
  *out = std::move(o);
  // An empty message means success.
  return "";
}

// program_lines goes in unchanged between the shared options and -h, so each of its lines has to
// end with a newline.
std::string options_help(HelpScope scope, const std::string& program_lines) {
  std::string sound =
      "  --card SETTINGS     sound card, e.g. \"A220 I5 D1 H5 T6 V4.05\" (env RGTK_CARD)\n"
      "  --audio-in SOURCE   default, device:NAME, file:PATH[,fast][,channel=N], silence,\n"
      "                      noise, carrier (env RGTK_AUDIO_IN); a file is heard at the\n"
      "                      card's rate in real time (,fast: as fast as it is taken), and\n"
      "                      of a file with several channels only channel N (default 1)\n"
      "                      is heard\n"
      "  --audio-out SINK    default, device:NAME, file:PATH.wav, none (env RGTK_AUDIO_OUT)\n"
      "  --squelch SOURCE    the receiver's squelch line: none, cm108[:HIDRAW],\n"
      "                      joystick[:N], serial:DEVICE[,LINE=set|clear|off] with\n"
      "                      LINE cts, dsr, ri or dcd\n"
      "  --port-trace FILE   write every port access to FILE\n";
  // A program that only uses the display gets no help on sound options, though parse_options()
  // accepts them in any case.
  if (scope == HelpScope::Display) sound.clear();
  return "Options (anywhere among the other arguments; \"--\" ends them):\n"
         "  --display window|terminal|headless\n"
         "                      where the screen is shown (env RGTK_DISPLAY)\n"
         "  --term-graphics auto|sixel|kitty|braille|blocks\n"
         "                      graphics in the terminal: asked of the terminal, or\n"
         "                      forced (env RGTK_TERM_GRAPHICS)\n"
         "  --keys FILE         key script to type (env RGTK_KEYS)\n"
         "  --keys-text SCRIPT  key script given inline, e.g. \"abc<Enter><F10>\"\n"
         "  --dump-dir DIR      folder for <dump NAME> and the headless screens\n"
         "                      (env RGTK_DUMP; default: the current folder)\n" +
         sound + program_lines +
         "  -h, --help          show this help and end\n"
         "  --version           show the version and end\n"
         "Key scripts: each character is typed as itself, line ends are ignored, and\n"
         "<NAME> is a key or an action: <Enter> <Esc> <Tab> <BS> <Up> <Down> <Left>\n"
         "<Right> <Home> <End> <PgUp> <PgDn> <Ins> <Del> <F1>..<F12> <S-Tab> <C-Tab>\n"
         "<A-r> (Alt with a letter) <A-F2> <A-F5> <C-F8> <A-KP-> <A-KP+> <scan N>\n"
         "<lt> (a '<'), <wait N> (N seconds pass), <wait audio>, <dump NAME>.\n"
         "A headless run ends with status 3 when its key script is used up.\n";
}

}  // namespace pc
