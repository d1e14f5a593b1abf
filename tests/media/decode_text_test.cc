#include "media/decode_text.h"

#include <gtest/gtest.h>

namespace media = tessoru::media;

namespace {

std::string bytes(std::initializer_list<unsigned char> list) {
  return std::string(list.begin(), list.end());
}

}  // namespace

TEST(DecodeText, MarksAndUtf16) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string nihongo = "日本語";
  for (const Case& c : std::initializer_list<Case>{
           {"\xEF\xBB\xBF" + nihongo, nihongo},
           {bytes({0xFF, 0xFE, 0xE5, 0x65, 0x2C, 0x67, 0x9E, 0x8A}), nihongo},
           {bytes({0xFE, 0xFF, 0x65, 0xE5, 0x67, 0x2C, 0x8A, 0x9E}), nihongo},
           {bytes({0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE}), "\U0001F600"},
           // Unpaired surrogates and an odd last byte.
           {bytes({0xFF, 0xFE, 0x3D, 0xD8, 0x41, 0x00}), "\uFFFDA"},
           {bytes({0xFE, 0xFF, 0xDE, 0x00, 0x00, 0x41}), "\uFFFDA"},
           {bytes({0xFF, 0xFE, 0x41, 0x00, 0x42}), "A\uFFFD"},
           // A second mark after a UTF-16 mark decides the rest.
           {bytes({0xFF, 0xFE, 0xFE, 0xFF, 0x00, 0x41}), "A"},
           {bytes({0xFE, 0xFF, 0xFF, 0xFE, 0x41, 0x00}), "A"},
           {bytes({0xFF, 0xFE, 0xEF, 0xBB, 0xBF, 0x41}), "A"},
           {"\xEF\xBB\xBF\xEF\xBB\xBF"
            "A",
            "\uFEFF"
            "A"},
           {bytes({0xFF, 0xFE}), ""},
           // One invalid byte after a UTF-8 mark is one replacement.
           {"\xEF\xBB\xBF\xE6\x97\xA5\xFF\xE6\x9C\xAC", "日\uFFFD本"},
           {"\xEF\xBB\xBF\xE6\x97", "\uFFFD"},
           // Without a mark: valid UTF-8 as it stands, UTF-16 not recognised.
           {nihongo, nihongo},
           {std::string("A\0B\0", 4), std::string("A\0B\0", 4)},
           {"", ""},
       }) {
    EXPECT_EQ(media::decode_text(c.in), c.out);
  }
}

TEST(DecodeText, ShiftJisAsTheWhatwgDecoder) {
  struct Case {
    std::string in;
    std::string out;
  };
  for (const Case& c : std::initializer_list<Case>{
           {bytes({0x93, 0xFA, 0x96, 0x7B, 0x8C, 0xEA}), "日本語"},
           // ASCII and 0x80 stand for themselves (ICU would map 0x1A, 0x1C, 0x7F and 0x80).
           {bytes({0x1A, 0x1C, 0x7F, 0x5C, 0x7E, 0x80}), "\x1A\x1C\x7F\\~\u0080"},
           {bytes({0xA1, 0xB1, 0xDF}), "｡ｱﾟ"},
           {bytes({0x81, 0x60, 0x87, 0x40, 0xFA, 0x40, 0xED, 0x40}), "～①ⅰ纊"},
           {bytes({0xF0, 0x40, 0xF9, 0xFC}), "\uE000\uE757"},  // user-defined area
           // An unmapped pair with an ASCII second byte gives that byte back.
           {bytes({0x85, 0x40}), "\uFFFD@"},
           {bytes({0x81, 0x20}), "\uFFFD "},
           {bytes({0x81, 0xFF, 0x41}), "\uFFFDA"},
           {bytes({0xA0, 0xFD, 0xFE, 0xFF}), "\uFFFD\uFFFD\uFFFD\uFFFD"},
           {bytes({0x41, 0x93}), "A\uFFFD"},  // a lead byte at the end
       }) {
    EXPECT_EQ(media::decode_shift_jis(c.in), c.out);
  }
  // Invalid UTF-8 without a mark is Shift_JIS.
  EXPECT_EQ(media::decode_text(bytes({0x93, 0xFA, 0x96, 0x7B, 0x8C, 0xEA})), "日本語");
  EXPECT_EQ(media::decode_text("\xE6\x97\xA5\xFF\xE6\x9C\xAC"),
            media::decode_shift_jis("\xE6\x97\xA5\xFF\xE6\x9C\xAC"));
}
