/*
 * Checks that delivering a selection calls the reveal callback before it sends the event, whose
 * payload is the text as a JSON string; both write to one list, which shows their order.
 */
#include "app/boot/background.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/router/events.h"

namespace {

TEST(Selection, RevealsTheWindowThenSendsTheText) {
  std::vector<std::string> seen;
  tessoru::install_event_sink([&](std::string_view name, std::string_view payload) {
    seen.push_back(std::string(name) + " " + std::string(payload));
  });
  tessoru::deliver_selection([&] { seen.push_back("reveal"); }, "日本語\"です");
  // The sink refers to the local `seen`, so it is replaced before that list goes away.
  tessoru::install_event_sink({});
  const std::vector<std::string> expected = {"reveal", R"(selection "日本語\"です")"};
  EXPECT_EQ(seen, expected);
}

}  // namespace
