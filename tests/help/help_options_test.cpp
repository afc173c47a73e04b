// The help text against rigtrak's own --help: every option and environment
// name it lists is named in the help as well.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "help/help_text.h"
#include "pc/frontend/pc.h"

namespace {

std::set<std::string> words_matching(const std::string& text, const std::regex& re) {
  std::set<std::string> out;
  for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it)
    out.insert(it->str());
  return out;
}

TEST(HelpText, NamesEveryOptionOfRigtrakHelp) {
  const std::string options = pc::options_help(pc::HelpScope::DisplayAndSound);
  const std::string help(help::HELP_TEXT());
  const std::set<std::string> names = words_matching(options, std::regex("--[a-z-]+"));
  ASSERT_GT(names.size(), 5u);
  for (const std::string& n : names)
    EXPECT_NE(help.find(n), std::string::npos) << n << " is missing from docs/help.txt";
}

TEST(HelpText, NamesEveryEnvironmentNameOfRigtrakHelp) {
  const std::string options = pc::options_help(pc::HelpScope::DisplayAndSound);
  const std::string help(help::HELP_TEXT());
  const std::set<std::string> names = words_matching(options, std::regex("RGTK_[A-Z_]+"));
  ASSERT_GT(names.size(), 3u);
  for (const std::string& n : names)
    EXPECT_NE(help.find(n), std::string::npos) << n << " is missing from docs/help.txt";
}

}  // namespace
