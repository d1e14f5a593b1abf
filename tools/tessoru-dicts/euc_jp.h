#pragma once
// EUC-JP to UTF-8 through ICU, strictly: a byte sequence that is not EUC-JP is an error, never a
// replacement character.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct UConverter;

namespace tessoru_dicts {

class EucJpDecoder {
 public:
  // Nothing when ICU has no EUC-JP converter.
  static std::optional<EucJpDecoder> create();

  EucJpDecoder(EucJpDecoder&&) noexcept;
  EucJpDecoder& operator=(EucJpDecoder&&) noexcept;
  ~EucJpDecoder();

  // The UTF-8 text of one complete piece of EUC-JP (a line); nothing when it is not valid.
  std::optional<std::string> decode(std::string_view euc);

 private:
  struct Close {
    void operator()(UConverter* c) const;
  };
  explicit EucJpDecoder(UConverter* c) : conv_(c) {}
  std::unique_ptr<UConverter, Close> conv_;
  std::u16string utf16_;
};

}  // namespace tessoru_dicts
