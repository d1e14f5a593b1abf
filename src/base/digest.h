#pragma once
// SHA-256 (OpenSSL's libcrypto, for its SHA-NI and AVX2 code: downloads of hundreds of megabytes
// are hashed as they stream), Base64 and operating-system random bytes (libsodium). Byte strings
// are carried in std::string / std::string_view.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <sodium.h>

struct evp_md_ctx_st;  // OpenSSL's EVP_MD_CTX

namespace tessoru_base {

// Initialises libsodium once for the process (safe from any thread); true when it is usable.
bool ensure_sodium();

// Lower-case hexadecimal SHA-256 of the bytes (64 characters).
std::string digest_hex(std::string_view bytes);

// Lower-case hexadecimal form of any bytes.
std::string hex_encode(std::string_view bytes);

// SHA-256 over data that arrives in pieces.
class Sha256 {
 public:
  static constexpr std::size_t kSize = 32;

  Sha256();
  void update(std::string_view bytes);
  void update(const void* data, std::size_t size);
  // The digest of everything given so far; the hasher starts over afterwards.
  std::array<std::uint8_t, kSize> finish();
  std::string finish_hex();

 private:
  struct Free {
    void operator()(evp_md_ctx_st* ctx) const;
  };
  std::unique_ptr<evp_md_ctx_st, Free> ctx_;
};

// Standard Base64 alphabet with padding.
std::string base64_encode(std::string_view bytes);
// Nothing when the text is not canonical padded standard Base64 (no blanks or line breaks).
std::optional<std::string> base64_decode(std::string_view text);

// n bytes from the operating system's random source.
std::string random_bytes(std::size_t n);
// n random bytes as 2n lower-case hexadecimal characters.
std::string random_hex(std::size_t n_bytes);

}  // namespace tessoru_base
