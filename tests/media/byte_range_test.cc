/*
 * Checks the two pure functions the tests call from the media library: one turns a Range header
 * value and a file size into a decision, the other turns a path into a content type. Each test
 * walks a table of inputs and expected results and adds the input to the failure message, so a
 * failing row names itself.
 */
#include "media/byte_range.h"

#include <gtest/gtest.h>

#include "media/mime.h"

namespace media = tessoru::media;
using Kind = media::RangeDecision::Kind;

TEST(ByteRange, Decisions) {
  struct Case {
    std::string_view value;
    std::uint64_t size;
    media::RangeDecision decision;
  };
  const media::RangeDecision ignore{};
  const media::RangeDecision unsatisfiable{Kind::unsatisfiable};
  // Both ends are inclusive offsets: partial(0, 9) is the whole of a ten-byte file and partial(0,
  // 0) is its first byte.
  const auto partial = [](std::uint64_t a, std::uint64_t b) {
    return media::RangeDecision{Kind::partial, a, b};
  };
  // A suffix counts back from the end: "bytes=-4" of 10 starts at 10 - 4 = 6, and "bytes=-20" is
  // cut to start at 0. An end past the file is cut to size - 1. 18446744073709551616 is 2^64, one
  // more than 64 bits hold, so the header is ignored; one less still parses and is merely past the
  // end.
  for (const Case& c : std::initializer_list<Case>{
           {"bytes=0-", 10, partial(0, 9)},
           {"bytes=-4", 10, partial(6, 9)},
           {"bytes=-20", 10, partial(0, 9)},
           {"bytes=10-", 10, unsatisfiable},
           {"bytes=3-1", 10, unsatisfiable},  // reversed: unsatisfiable, not ignored
           {"bytes=0-0", 10, partial(0, 0)},
           {"bytes=2-100", 10, partial(2, 9)},
           {" bytes= +2 - 3 ", 10, partial(2, 3)},
           {"bytes=-0", 10, unsatisfiable},
           {"bytes=0-1,4-5", 10, ignore},
           {"items=0-1", 10, ignore},
           {"Bytes=0-1", 10, ignore},
           {"bytes=x-", 10, ignore},
           {"bytes=5", 10, ignore},
           {"bytes=-", 10, ignore},
           {"bytes=+-3", 10, ignore},
           {"bytes=--3", 10, ignore},
           {"bytes=1-2-3", 10, ignore},
           {"bytes=18446744073709551616-", 10, ignore},
           {"bytes=18446744073709551615-", 10, unsatisfiable},
           {"bytes=-18446744073709551615", 10, partial(0, 9)},
           {"bytes=0-", 0, unsatisfiable},
           {"bytes=-", 0, unsatisfiable},  // any range of an empty file
           {"bytes=x-", 0, ignore},
       })
    EXPECT_EQ(media::parse_range(c.value, c.size), c.decision) << c.value << " of " << c.size;
}

TEST(MimeType, ByExtension) {
  struct Case {
    const char* path;
    std::string_view type;
  };
  // Letter case in the extension makes no difference. An unlisted, absent or non-UTF-8 extension
  // falls back to application/octet-stream.
  for (const Case& c : std::initializer_list<Case>{
           {"/v/a.mp4", "video/mp4"},
           {"/v/a.M4V", "video/mp4"},
           {"/v/a.mkv", "video/x-matroska"},
           {"/v/a.mov", "video/quicktime"},
           {"/v/a.WebM", "video/webm"},
           {"/v/a.ogg", "video/ogg"},
           {"/v/a.ogv", "video/ogg"},
           {"/v/a.m4a", "audio/mp4"},
           {"/v/a.mp3", "audio/mpeg"},
           {"/v/a.wav", "audio/wav"},
           {"/v/a.aac", "audio/aac"},
           {"/v/a.flac", "audio/flac"},
           {"/v/a.avi", "application/octet-stream"},
           {"/v/a", "application/octet-stream"},
           {"/v/a.\xFF", "application/octet-stream"},
       })
    EXPECT_EQ(media::mime_type(c.path), c.type) << c.path;
}
