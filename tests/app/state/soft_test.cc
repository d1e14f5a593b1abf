// Abrupt failures of a loading step become the first line of their text.
#include "app/state/soft.h"

#include <gtest/gtest.h>

#include <expected>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

// The text is cut at the first "\n", and one "\r" at its end is dropped: "two\r\r\nlines" becomes
// "two\r". An empty first line gives the fixed text.
TEST(Soft, AThrownFailureBecomesItsFirstLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"bad model\r\nat line 3", "bad model"},
      {"bad model\r", "bad model"},
      {"bad model\nmore", "bad model"},
      {"two\r\r\nlines", "two\r"},
      {"", "载入时 panic"},
      {"\r\nrest", "载入时 panic"},
  };
  for (const auto& [what, text] : cases) {
    const auto result =
        tessoru::soft([&]() -> std::expected<int, std::string> { throw std::runtime_error(what); });
    EXPECT_EQ(result.error(), text) << what;
  }
  // A thrown int carries no message, so the fixed text stands in for it.
  EXPECT_EQ(tessoru::soft([]() -> std::expected<int, std::string> { throw 7; }).error(),
            "载入时 panic");
  EXPECT_EQ(tessoru::soft([]() -> std::expected<int, std::string> { return 3; }), 3);
}

}  // namespace
