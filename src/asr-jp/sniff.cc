#include "asr-jp/sniff.h"

#include "assets/paths.h"
#include "base/unicode.h"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <system_error>

namespace tessoru_asr_jp::decode {
namespace {

namespace fs = std::filesystem;
using namespace std::literals;
using Bytes = std::span<const std::uint8_t>;

std::string lower(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

bool starts_with(Bytes header, std::string_view magic) {
  return header.size() >= magic.size() &&
         std::equal(magic.begin(), magic.end(), header.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

bool bytes_at(Bytes header, std::size_t at, std::string_view magic) {
  return header.size() >= at + magic.size() && starts_with(header.subspan(at), magic);
}

bool byte_is(Bytes header, std::size_t at, std::uint8_t value) {
  return at < header.size() && header[at] == value;
}

std::string unreadable_format(std::string_view format, std::string_view description) {
  return fmt::format("{} 格式听写读不了({})—— {}", format, description, kAdvice);
}

// The brand of an MP4 header (bytes 8 to 11), trimmed and followed by one blank, or "—".
std::string mp4_brand(Bytes header) {
  std::string brand;
  if (header.size() > 8) {
    const auto raw = header.subspan(8, std::min<std::size_t>(4, header.size() - 8));
    const std::string text(raw.begin(), raw.end());
    // Invalid bytes become U+FFFD, as a lossy UTF-8 reading would.
    brand = std::string(tessoru_base::unicode::trim(
        tessoru_base::unicode::to_utf8(tessoru_base::unicode::code_points(text))));
  }
  return brand.empty() ? "—" : brand + " ";
}

std::string hex_head(Bytes header) {
  std::string out;
  for (std::size_t i = 0; i < std::min<std::size_t>(8, header.size()); ++i) {
    if (i > 0) out += ' ';
    out += fmt::format("{:02X}", header[i]);
  }
  return out;
}

bool is_transport_stream(Bytes h) {
  return (byte_is(h, 0, 0x47) && byte_is(h, 188, 0x47)) ||
         (byte_is(h, 4, 0x47) && byte_is(h, 196, 0x47));
}

}  // namespace

std::string describe_file(const fs::path& path) {
  std::string ext = "无扩展名";
  const std::string raw = path.extension().string();
  if (!raw.empty() && tessoru_assets::valid_utf8(raw)) ext = lower(raw);
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  const double mb = ec ? 0.0 : static_cast<double>(size) / 1'000'000.0;
  return fmt::format("{} · {:.1f} MB", ext, mb);
}

std::string diagnose(Bytes header, std::string_view description, std::string_view probe_error) {
  const Bytes h = header.subspan(0, std::min(header.size(), kSniffBytes));
  if (h.empty()) return fmt::format("文件是空的({})—— 多半是下载或复制还没完成。", description);
  if (h.size() >= 17 && std::all_of(h.begin(), h.begin() + 9, [](auto b) { return b == '0'; }) &&
      bytes_at(h, 13, "ftyp"))
    return fmt::format("这是 B 站客户端的缓存文件({}),听写读不了 —— 用 B 站的下载功能导出 MP4,或{}",
                       description, kAdvice);
  if (starts_with(h, "FLV")) return unreadable_format("FLV", description);
  if (h.size() >= 4) {
    if (starts_with(h, "RIFF") && bytes_at(h, 8, "AVI "))
      return unreadable_format("AVI", description);
    if (is_transport_stream(h)) return unreadable_format("MPEG-TS(.ts / .m2ts)", description);
    if (starts_with(h, "\x00\x00\x01\xBA"sv))
      return unreadable_format("MPEG-PS(.mpg / .vob)", description);
    if (starts_with(h, "\x30\x26\xB2\x75\x8E\x66\xCF\x11"sv))
      return unreadable_format("WMV / ASF", description);
    if (starts_with(h, ".RMF")) return unreadable_format("RMVB / RealMedia", description);
    const auto mp4 = [&](std::string_view brand) {
      return fmt::format(
          "是 MP4 类文件(ftyp {}· {}),但结构读不出来({})—— 可能没下载完整,或是分段 MP4。{}", brand,
          description, probe_error, kAdvice);
    };
    if (bytes_at(h, 4, "ftyp")) return mp4(mp4_brand(h));
    for (std::string_view box : {"moov", "mdat", "free", "wide"})
      if (bytes_at(h, 4, box)) return mp4("—");
    if (starts_with(h, "\x1A\x45\xDF\xA3"sv))
      return fmt::format("是 MKV / WebM({}),但结构读不出来({})。{}", description, probe_error,
                         kAdvice);
  }
  return fmt::format("认不出这个容器格式(文件头 {} · {})—— {}", hex_head(h), description, kAdvice);
}

std::string sniff(const fs::path& path, std::string_view probe_error) {
  std::array<std::uint8_t, kSniffBytes> buffer{};
  std::size_t got = 0;
  if (std::ifstream in(path, std::ios::binary); in) {
    in.read(reinterpret_cast<char*>(buffer.data()), buffer.size());
    got = static_cast<std::size_t>(in.gcount());
  }
  return diagnose(Bytes(buffer.data(), got), describe_file(path), probe_error);
}

}  // namespace tessoru_asr_jp::decode
