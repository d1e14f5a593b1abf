/*
 * Picks a decoding from the leading bytes, then from the validity of the whole input. Marked text
 * loses its mark and goes through ICU by way of UTF-16 units; unmarked text is either copied
 * unchanged or decoded by a table lookup of byte pairs.
 */
#include "media/decode_text.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <memory>

#include "base/unicode.h"
#include "media/shift_jis_table.h"

namespace tessoru::media {
namespace {

namespace u = tessoru_base::unicode;

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

struct ConverterClose {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

// The bytes through one ICU converter, every malformed sequence (an unpaired surrogate, an odd
// last byte) as U+FFFD, then as UTF-8.
std::string through_icu(const char* encoding, std::string_view bytes) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterClose> converter(ucnv_open(encoding, &status));
  if (U_FAILURE(status)) return std::string(kReplacementUtf8);
  // Unicode converters substitute U+FFFD.
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr,
                      &status);

  // UTF-8 and UTF-16 input never yield more units than bytes, so the whole text fits in one call;
  // the extra unit keeps the buffer non-empty.
  std::u16string units(bytes.size() + 1, u'\0');
  const char* source = bytes.data();
  const char* source_end = bytes.data() + bytes.size();
  UChar* target = reinterpret_cast<UChar*>(units.data());
  UChar* target_end = target + units.size();
  // ICU calls return at once when the status already holds a failure, so it is cleared before each
  // step.
  status = U_ZERO_ERROR;
  // The true argument says that no more input follows, so a sequence cut off at the end is
  // substituted instead of being held back.
  ucnv_toUnicode(converter.get(), &target, target_end, &source, source_end, nullptr, true, &status);
  units.resize(static_cast<std::size_t>(target - reinterpret_cast<UChar*>(units.data())));

  // One unit needs at most three UTF-8 bytes, and a surrogate pair takes four for its two units. A
  // text that fills the buffer exactly only raises a warning about the missing terminator, which
  // still counts as success.
  std::string out(units.size() * 3, '\0');
  int32_t length = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length,
                     reinterpret_cast<const UChar*>(units.data()),
                     static_cast<int32_t>(units.size()), 0xFFFD, nullptr, &status);
  out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
  return out;
}

// After a UTF-16 mark, a second mark of any kind is dropped and decides the rest.
std::string after_utf16_mark(const char* encoding, std::string_view rest) {
  if (rest.starts_with(kUtf8Mark)) return through_icu("UTF-8", rest.substr(kUtf8Mark.size()));
  if (rest.starts_with(kUtf16LeMark)) return through_icu("UTF-16LE", rest.substr(2));
  if (rest.starts_with(kUtf16BeMark)) return through_icu("UTF-16BE", rest.substr(2));
  return through_icu(encoding, rest);
}

}  // namespace

std::string decode_text(std::string_view bytes) {
  // Marks are tested before validity because the UTF-8 mark is itself valid UTF-8 and would
  // otherwise stay in the text.
  if (bytes.starts_with(kUtf8Mark)) return through_icu("UTF-8", bytes.substr(kUtf8Mark.size()));
  if (bytes.starts_with(kUtf16LeMark)) return after_utf16_mark("UTF-16LE", bytes.substr(2));
  if (bytes.starts_with(kUtf16BeMark)) return after_utf16_mark("UTF-16BE", bytes.substr(2));
  if (u::is_valid_utf8(bytes)) return std::string(bytes);
  return decode_shift_jis(bytes);
}

std::string decode_shift_jis(std::string_view bytes) {
  const ShiftJisTable& table = shift_jis_table();
  std::string out;
  // An estimate for two-byte characters that become three bytes; single-byte katakana triple in
  // size and may make the string grow.
  out.reserve(bytes.size() * 3 / 2);
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i++]);
    if (lead <= 0x80) {
      u::append_utf8(out, lead);
    } else if (lead >= 0xA1 && lead <= 0xDF) {
      // Half-width katakana lie in one contiguous run: 0xB1 becomes U+FF71.
      u::append_utf8(out, 0xFF61 - 0xA1 + char32_t{lead});
    } else if ((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC)) {
      if (i == bytes.size()) {
        out.append(kReplacementUtf8);
        break;
      }
      // Only peeked at: the index moves past the trail when the pair maps, or when a failed pair
      // has a non-ASCII trail.
      const auto trail = static_cast<unsigned char>(bytes[i]);
      const char16_t c = table.pair(lead, trail);
      if (c != 0) {
        u::append_utf8(out, c);
        ++i;
      } else {
        out.append(kReplacementUtf8);
        // An ASCII byte after a bad lead is read again on its own.
        if (trail >= 0x80) ++i;
      }
    } else {
      // Left for this branch are 0xA0 and 0xFD to 0xFF, each replaced alone without touching the
      // next byte.
      out.append(kReplacementUtf8);
    }
  }
  return out;
}

}  // namespace tessoru::media
