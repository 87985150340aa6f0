#include "support/option_parsing.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace tarvolk::test_support {

CommandLine parseArgs(const std::vector<std::string>& args, const ConfigFiles& files) {
  std::vector<const char*> argv = {"tarvolk"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  const FileReader reader = [&files](const std::string& path) {
    const auto found = files.find(path);
    if (found == files.end()) return FileText{"", ENOENT};
    return FileText{found->second, 0};
  };
  return parseCommandLine(static_cast<int>(argv.size() - 1), argv.data(), reader);
}

std::string joinedArgs(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += (text.empty() ? "" : " ") + arg;
  return text;
}

void expectParseErrors(const std::vector<ParseErrorCase>& cases, const ConfigFiles& files) {
  for (const ParseErrorCase& c : cases) {
    const std::string context = "'" + joinedArgs(c.args) + "'";
    const CommandLine command = parseArgs(c.args, files);
    EXPECT_EQ(command.kind, c.kind) << context;
    EXPECT_EQ(command.text, c.text) << context;
  }
}

}  // namespace tarvolk::test_support
