/*
 * Decodes EUC-JP in two steps through ICU, first to UTF-16 and then to UTF-8. One converter and
 * one UTF-16 buffer serve every call, so a decoder handles one line at a time and must not be
 * shared between threads without locking.
 */
#include "tessoru-dicts/euc_jp.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <cstdint>

namespace tessoru_dicts {

void EucJpDecoder::Close::operator()(UConverter* c) const {
  ucnv_close(c);
}

EucJpDecoder::EucJpDecoder(EucJpDecoder&&) noexcept = default;
EucJpDecoder& EucJpDecoder::operator=(EucJpDecoder&&) noexcept = default;
EucJpDecoder::~EucJpDecoder() = default;

std::optional<EucJpDecoder> EucJpDecoder::create() {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* c = ucnv_open("EUC-JP", &status);
  if (U_FAILURE(status) || c == nullptr) return std::nullopt;
  // Stop at the first illegal or unmappable sequence instead of substituting.
  ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  // No decoder owns the converter yet, so it has to be closed by hand here.
  if (U_FAILURE(status)) {
    ucnv_close(c);
    return std::nullopt;
  }
  return EucJpDecoder(c);
}

std::optional<std::string> EucJpDecoder::decode(std::string_view euc) {
  // ICU takes lengths as int32_t, so longer input is refused before the casts below.
  if (euc.size() > static_cast<std::size_t>(INT32_MAX / 2)) return std::nullopt;
  ucnv_reset(conv_.get());
  // EUC-JP never yields more UTF-16 units than it has bytes.
  utf16_.resize(euc.size() + 1);
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = ucnv_toUChars(conv_.get(), utf16_.data(), static_cast<int32_t>(utf16_.size()),
                                  euc.data(), static_cast<int32_t>(euc.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  // A UTF-16 unit needs at most three bytes of UTF-8; a surrogate pair takes four for its two
  // units.
  std::string out(static_cast<std::size_t>(n) * 3, '\0');
  int32_t written = 0;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &written, utf16_.data(), n, &status);
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<std::size_t>(written));
  return out;
}

}  // namespace tessoru_dicts
