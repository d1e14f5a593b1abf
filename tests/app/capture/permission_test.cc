// The permission state, the drag item, the guide's place and its texts script.

#include <gtest/gtest.h>

#include "app/capture/permission.h"

namespace {

using namespace tessoru::capture_perm;
using tessoru::MonitorInfo;
using Trust = tessoru_platform::capture::Trust;

// The path is judged first: a misplaced program is reported as such even where trust is given or
// unavailable. Trust decides the state once the path has passed.
TEST(CapturePermission, PlacementComesBeforeTrust) {
  struct Case {
    std::optional<std::string> exe;
    Trust trust;
    std::string_view state;
  };
  // A marker counts as a whole folder name with something below it. "/Volumes/T/..." matches,
  // while "/VolumesX/b/t" and a bare "/Volumes" do not. With no path at all, trust alone decides.
  for (const Case& c : {
           Case{"/Volumes/T/x.app/Contents/MacOS/x", Trust::kTrusted, kMisplaced},
           Case{"/a/AppTranslocation/b/t", Trust::kTrusted, kMisplaced},
           Case{"/a/AppTranslocation/b/t", Trust::kUnavailable, kMisplaced},
           Case{"/VolumesX/b/t", Trust::kTrusted, kGranted},
           Case{"/VolumesX/b/t", Trust::kNotYet, kMissing},
           Case{"/Volumes", Trust::kTrusted, kGranted},
           Case{"/a/AppTranslocation", Trust::kTrusted, kGranted},
           Case{"/opt/tessoru/bin/tessoru", Trust::kUnavailable, kUnsupported},
           Case{std::nullopt, Trust::kTrusted, kGranted},
           Case{std::nullopt, Trust::kNotYet, kMissing},
       }) {
    EXPECT_EQ(permission_state(c.exe, c.trust), c.state) << c.exe.value_or("(none)");
  }
}

TEST(CapturePermission, DragItemIsTheBundleOrTheFile) {
  struct Case {
    std::optional<std::filesystem::path> exe;
    std::string item;  // "" for the error
  };
  // The item is the folder three levels above the executable if its name ends in exactly ".app",
  // else the executable itself. "/a/b/t" has three parents, "/a/b", "/a" and "/", and gives the
  // file; "/a/t" has two and is an error.
  for (const Case& c : {
           Case{"A.app/Contents/MacOS/exe", "A.app"},
           Case{"/Applications/tessoru.app/Contents/MacOS/tessoru", "/Applications/tessoru.app"},
           Case{"/opt/t/bin/t", "/opt/t/bin/t"},
           Case{"/x.apps/a/b/t", "/x.apps/a/b/t"},
           Case{"/a/b/t", "/a/b/t"},
           Case{"/t", ""},
           Case{"/a/t", ""},
           Case{std::nullopt, ""},
       }) {
    auto item = drag_item(c.exe);
    if (c.item.empty()) {
      EXPECT_EQ(item, std::unexpected(std::string("找不到 tessoru.app")));
    } else {
      EXPECT_EQ(item, std::filesystem::path(c.item));
    }
  }
}

TEST(CapturePermission, GuideSitsCentred110PointsAboveTheBottom) {
  using P = std::pair<double, double>;
  // The window is 400 x 168 and sizes are divided by the scale first. Here x = (1600 - 400) / 2 =
  // 600 and y = 1200 - 168 - 110 = 922. At scale 2, 2880 x 1800 becomes 1440 x 900, which gives
  // 520 and 622.
  EXPECT_EQ(guide_position(MonitorInfo{1.0, 1600, 1200}), P(600, 922));
  EXPECT_EQ(guide_position(MonitorInfo{2.0, 2880, 1800}), P(520, 622));
  EXPECT_EQ(guide_position(MonitorInfo{0.0, 80, 30}),
            P((800 - 400) * 0.5, 22));                               // scale at least 0.1
  // Here y would be 200 - 278 = -78 and is raised to 0, while x may stay negative.
  EXPECT_EQ(guide_position(MonitorInfo{1.0, 300, 200}), P(-50, 0));  // never above the top
  // With no monitor known, a fixed place is used.
  EXPECT_EQ(guide_position(std::nullopt), P(200, 200));
}

TEST(CapturePermission, TextsScriptHoldsTheJsonAsIs) {
  nlohmann::json texts = {{"title", "\"</script><b>x</b>"}, {"sub", "拖进"}};
  // The keys come out sorted because the JSON library keeps objects in key order. The closing
  // script tag is not escaped.
  EXPECT_EQ(guide_init_script(texts),
            R"(window.__PERM_TEXT = {"sub":"拖进","title":"\"</script><b>x</b>"};)");
  EXPECT_EQ(guide_init_script(nullptr), "window.__PERM_TEXT = null;");
  // The byte 0xff cannot occur in UTF-8, so the JSON library refuses to write it, and the refusal
  // must come back as an error value, not as a throw.
  auto bad = guide_init_script(nlohmann::json(std::string("\xff")));
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("invalid UTF-8"), std::string::npos) << bad.error();
}

}  // namespace
