// The help text against rigtrak's own --help: every option and environment
// name it lists is named in the help as well.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "help/help_text.h"
#include "pc/pc.h"
#include "viewer/options.h"

namespace {

// The words of `text` that begin with `prefix` and go on with characters
// for which `more` holds.
std::set<std::string> words_with(const std::string& text, const std::string& prefix,
                                 bool (*more)(char)) {
  std::set<std::string> out;
  for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
    size_t end = at + prefix.size();
    while (end < text.size() && more(text[end])) ++end;
    if (end > at + prefix.size()) out.insert(text.substr(at, end - at));
  }
  return out;
}

bool option_char(char c) { return (c >= 'a' && c <= 'z') || c == '-'; }
bool env_char(char c) { return (c >= 'A' && c <= 'Z') || c == '_'; }

TEST(HelpText, NamesEveryOptionOfRigtrakHelp) {
  const std::string options =
      pc::options_help(pc::HelpScope::DisplayAndSound, rigtrak::options_help());
  const std::string help(help::HELP_TEXT());
  const std::set<std::string> names = words_with(options, "--", option_char);
  ASSERT_GT(names.size(), 5u);
  for (const std::string& n : names)
    EXPECT_NE(help.find(n), std::string::npos) << n << " is missing from docs/help.txt";
}

TEST(HelpText, NamesEveryEnvironmentNameOfRigtrakHelp) {
  const std::string options =
      pc::options_help(pc::HelpScope::DisplayAndSound, rigtrak::options_help());
  const std::string help(help::HELP_TEXT());
  const std::set<std::string> names = words_with(options, "RGTK_", env_char);
  ASSERT_GT(names.size(), 3u);
  for (const std::string& n : names)
    EXPECT_NE(help.find(n), std::string::npos) << n << " is missing from docs/help.txt";
}

}  // namespace
