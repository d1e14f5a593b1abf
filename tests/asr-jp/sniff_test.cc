/*
 * Checks the messages shown for a file that cannot be decoded. The diagnosis is tested on header
 * bytes in memory, the file description and the combined call on real files in a scratch
 * directory. Messages are compared whole, so a change of wording or punctuation must be made here
 * too.
 */
#include "asr-jp/sniff.h"

#include "media_fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessoru_asr_jp::decode {
namespace {

using namespace std::literals;
using tessoru_asr_test::ScratchDir;

const std::string kDesc = ".mp4 · 1.2 MB";
const std::string kAdviceText(kAdvice);

std::string unreadable(const std::string& format) {
  return format + " 格式听写读不了(" + kDesc + ")—— " + kAdviceText;
}

// Never shortens head. The filler is 0x01, so that no stray 0x47 sync byte appears.
std::string padded(std::string head, std::size_t size) {
  head.resize(std::max(size, head.size()), '\x01');
  return head;
}

std::string at(std::size_t offset, char byte, std::string base) {
  base[offset] = byte;
  return base;
}

TEST(Diagnose, EachHeaderRowInOrder) {
  struct Case {
    std::string header;
    std::string message;
  };
  // Transport stream packets are 188 bytes long, so a second sync byte must stand at 188. A single
  // 0x47 at the start is not enough, as the row 47 40 11 10 shows.
  const std::string ts = at(188, '\x47', padded("\x47", 200));
  // The variant with four extra bytes before each packet: syncs at 4 and 4 + 192 = 196.
  const std::string ts4 = at(196, '\x47', at(4, '\x47', padded("", 200)));
  // The s suffix keeps the zero bytes, at the first of which a plain literal would end. Literals
  // are broken after \x20 because the f of ftyp would be read as another hex digit. Unknown
  // headers show at most eight bytes, so the 0x60 of the last row is missing from its message. In
  // a brand, blanks are trimmed, an empty result becomes a dash, and a byte that is not UTF-8
  // becomes U+FFFD.
  const std::vector<Case> cases = {
      {"", "文件是空的(" + kDesc + ")—— 多半是下载或复制还没完成。"},
      {"000000000xxxxftypmp42", "这是 B 站客户端的缓存文件(" + kDesc +
                                    "),听写读不了 —— 用 B 站的下载功能导出 MP4,或" + kAdviceText},
      // Sixteen bytes are too few for the cache header; it reads as an MP4 box header instead.
      {"000000000xxxxfty",
       "认不出这个容器格式(文件头 30 30 30 30 30 30 30 30 · " + kDesc + ")—— " + kAdviceText},
      {"FLV\x01", unreadable("FLV")},
      {"FL", "认不出这个容器格式(文件头 46 4C · " + kDesc + ")—— " + kAdviceText},
      {"RIFF\x10\0\0\0AVI LIST"s, unreadable("AVI")},
      {"RIFF\x10\0\0\0WAVEfmt "s,
       "认不出这个容器格式(文件头 52 49 46 46 10 00 00 00 · " + kDesc + ")—— " + kAdviceText},
      {ts, unreadable("MPEG-TS(.ts / .m2ts)")},
      {ts4, unreadable("MPEG-TS(.ts / .m2ts)")},
      {"\x47\x40\x11\x10",
       "认不出这个容器格式(文件头 47 40 11 10 · " + kDesc + ")—— " + kAdviceText},
      {"\0\0\1\xBA\x44"s, unreadable("MPEG-PS(.mpg / .vob)")},
      {"\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6"s, unreadable("WMV / ASF")},
      {".RMF\0\0\0\x12"s, unreadable("RMVB / RealMedia")},
      {"\0\0\0\x20"
       "ftypisom\0\0\x02\0"s,
       "是 MP4 类文件(ftyp isom · " + kDesc +
           "),但结构读不出来(moov atom not found)—— 可能没下载完整,或是分段 MP4。" + kAdviceText},
      {"\0\0\0\x20"
       "ftyp"
       " M4A"s,
       "是 MP4 类文件(ftyp M4A · " + kDesc +
           "),但结构读不出来(moov atom not found)—— 可能没下载完整,或是分段 MP4。" + kAdviceText},
      {"\0\0\0\x20"
       "ftyp    "s,
       "是 MP4 类文件(ftyp —· " + kDesc +
           "),但结构读不出来(moov atom not found)—— 可能没下载完整,或是分段 MP4。" + kAdviceText},
      {"\0\0\0\x20"
       "ftyp"
       "\xFFis"s,
       "是 MP4 类文件(ftyp \xEF\xBF\xBDis · " + kDesc +
           "),但结构读不出来(moov atom not found)—— 可能没下载完整,或是分段 MP4。" + kAdviceText},
      {"\0\0\0\x20"
       "mdat"s,
       "是 MP4 类文件(ftyp —· " + kDesc +
           "),但结构读不出来(moov atom not found)—— 可能没下载完整,或是分段 MP4。" + kAdviceText},
      {"\0\0\0\x08"
       "wide"s,
       "是 MP4 类文件(ftyp —· " + kDesc +
           "),但结构读不出来(moov atom not found)—— 可能没下载完整,或是分段 MP4。" + kAdviceText},
      {"\x1A\x45\xDF\xA3\x9F"s,
       "是 MKV / WebM(" + kDesc + "),但结构读不出来(moov atom not found)。" + kAdviceText},
      {"\x00\xab\x7f\x10\x20\x30\x40\x50\x60"s,
       "认不出这个容器格式(文件头 00 AB 7F 10 20 30 40 50 · " + kDesc + ")—— " + kAdviceText},
  };
  for (const auto& c : cases) {
    // A view into c.header, which outlives the call.
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(c.header.data()), c.header.size());
    EXPECT_EQ(diagnose(bytes, kDesc, "moov atom not found"), c.message) << c.header.size();
  }
}

TEST(DescribeFile, ExtensionAndSize) {
  ScratchDir dir("asr-describe");
  tessoru_asr_test::write_bytes(dir / "a.MP4", "");
  tessoru_asr_test::write_bytes(dir / "clip", std::string(1'240'000, 'x'));
  // A leading dot makes a hidden name, not an extension.
  tessoru_asr_test::write_bytes(dir / ".hidden", "x");
  // É is lowered to é, C3 89 to C3 A9, so lowering must go beyond ASCII.
  tessoru_asr_test::write_bytes(dir / "song.\xC3\x89T\xC3\x89", "x");
  // An extension that is not valid UTF-8 counts as none, which keeps broken bytes out of the
  // message.
  tessoru_asr_test::write_bytes(dir / "bad.\xFF", "x");
  EXPECT_EQ(describe_file(dir / "a.MP4"), ".mp4 · 0.0 MB");
  EXPECT_EQ(describe_file(dir / "clip"), "无扩展名 · 1.2 MB");
  EXPECT_EQ(describe_file(dir / ".hidden"), "无扩展名 · 0.0 MB");
  EXPECT_EQ(describe_file(dir / "song.\xC3\x89T\xC3\x89"), ".\xC3\xA9t\xC3\xA9 · 0.0 MB");
  EXPECT_EQ(describe_file(dir / "bad.\xFF"), "无扩展名 · 0.0 MB");
  // A missing file is described with size zero instead of failing.
  EXPECT_EQ(describe_file(dir / "missing.webm"), ".webm · 0.0 MB");
}

TEST(Sniff, ReadsTheHeaderAgain) {
  ScratchDir dir("asr-sniff");
  tessoru_asr_test::write_bytes(dir / "x.flv", "FLV\x01\x05");
  EXPECT_EQ(sniff(dir / "x.flv", "e"), "FLV 格式听写读不了(.flv · 0.0 MB)—— " + kAdviceText);
  // A file that cannot be opened yields no header bytes and so gets the same message as an empty
  // one. The error text "e" appears in neither message.
  EXPECT_EQ(sniff(dir / "gone.mp4", "e"), "文件是空的(.mp4 · 0.0 MB)—— 多半是下载或复制还没完成。");
}

}  // namespace
}  // namespace tessoru_asr_jp::decode
