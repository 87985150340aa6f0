#include "serve/json_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarvolk {
namespace {

// Every character a JSON string cannot hold as it is comes out escaped, so a value from a
// query (a file name, a message quoting it) cannot end the string or the document early.
TEST(JsonTextTest, EscapesWhatAStringCannotHold) {
  const struct {
    std::string value;
    std::string written;
  } kCases[] = {
      {"plain", R"(["plain"])"},
      {R"(a\b)", R"(["a\\b"])"},
      {R"(say "hi")", R"(["say \"hi\""])"},
      {"line\nbreak", R"(["line\nbreak"])"},
      {"tab\there", R"(["tab\there"])"},
      {std::string("nul\0byte", 8), R"(["nul\u0000byte"])"},
      {"\x1f", R"(["\u001f"])"},
      {R"(\")", R"(["\\\""])"},
      {"caf\xc3\xa9", "[\"caf\xc3\xa9\"]"},   // UTF-8 stays as it is
      {"bad\xff", "[\"bad\xef\xbf\xbd\"]"},  // a byte that is not UTF-8 becomes U+FFFD
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(jsonText(Json::array({c.value})), c.written) << c.value;
  }
}

}  // namespace
}  // namespace tarvolk
