#include "assets/crypto.h"

#include <sodium.h>

#include <optional>

#include "assets/archive_key_shares.h"
#include "base/digest.h"

namespace tessoru_assets::crypto {
namespace {

static_assert(crypto_aead_xchacha20poly1305_ietf_KEYBYTES == kKeySize);
static_assert(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES == kNonceSize);
static_assert(crypto_aead_xchacha20poly1305_ietf_ABYTES == kTagSize);

// The build's key, put together from its two shares. The shares are read through volatile
// pointers so that the compiler never folds them into the key itself.
std::optional<Key> builtin_key() {
  if (!detail::kArchiveKeyBuilt) return std::nullopt;
  Key key;
  const volatile std::uint8_t* a = detail::kArchiveKeyShareA;
  const volatile std::uint8_t* b = detail::kArchiveKeyShareB;
  auto out = key.bytes();
  for (std::size_t i = 0; i < kKeySize; ++i) out[i] = a[i] ^ b[i];
  return key;
}

}  // namespace

Key::Key(const Key& other) : bytes_(other.bytes_) {}

Key& Key::operator=(const Key& other) {
  bytes_ = other.bytes_;
  return *this;
}

Key::~Key() {
  sodium_memzero(bytes_.data(), bytes_.size());
}

std::expected<Key, std::string> key_from_hex(std::string_view hex) {
  if (hex.size() != 2 * kKeySize) return std::unexpected(std::string("密钥须为 64 位十六进制数"));
  Key key;
  std::size_t written = 0;
  const char* end = nullptr;
  const int rc =
      sodium_hex2bin(key.bytes().data(), kKeySize, hex.data(), hex.size(), nullptr, &written, &end);
  if (rc != 0 || written != kKeySize || end != hex.data() + hex.size())
    return std::unexpected(std::string("密钥须为 64 位十六进制数"));
  return key;
}

bool has_builtin_key() {
  return detail::kArchiveKeyBuilt;
}

std::expected<Bytes, std::string> decrypt(std::span<const std::uint8_t> data) {
  if (data.size() < kOverhead) return std::unexpected(std::string("密文过短"));
  const std::optional<Key> key = builtin_key();
  if (!key) return std::unexpected(std::string("解密失败(此版本没有模型档密钥)"));
  return decrypt(data, *key);
}

std::expected<Bytes, std::string> decrypt(std::span<const std::uint8_t> data, const Key& key) {
  if (data.size() < kOverhead) return std::unexpected(std::string("密文过短"));
  if (!tessoru_base::ensure_sodium()) return std::unexpected(std::string("libsodium 无法初始化"));
  // Ciphertext and tag are copied once and decrypted in place.
  Bytes buffer(data.begin() + kNonceSize, data.end());
  unsigned long long plain_len = 0;
  const int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(buffer.data(), &plain_len, nullptr,
                                                            buffer.data(), buffer.size(), nullptr,
                                                            0, data.data(), key.bytes().data());
  if (rc != 0) return std::unexpected(std::string("解密失败(密钥不符或已被篡改)"));
  buffer.resize(static_cast<std::size_t>(plain_len));
  return buffer;
}

Bytes seal(std::span<const std::uint8_t> plaintext, const Key& key) {
  tessoru_base::ensure_sodium();
  Bytes out(kOverhead + plaintext.size());
  randombytes_buf(out.data(), kNonceSize);
  unsigned long long written = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(out.data() + kNonceSize, &written, plaintext.data(),
                                             plaintext.size(), nullptr, 0, nullptr, out.data(),
                                             key.bytes().data());
  out.resize(kNonceSize + static_cast<std::size_t>(written));
  return out;
}

}  // namespace tessoru_assets::crypto
