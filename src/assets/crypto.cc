/*
 * Seals and opens byte buffers with XChaCha20-Poly1305 from libsodium, laid out as nonce,
 * ciphertext, tag. Opening comes in two forms, into a new buffer or within the caller's, and each
 * can take a key or use the build's own. All of these paths end in `open_sealed()`, which yields a
 * length only if the tag matches. `seal()` writes the layout they read.
 */
#include "assets/crypto.h"

#include <sodium.h>

#include <optional>

#include "assets/archive_key_shares.h"
#include "base/digest.h"

namespace tessoru_assets::crypto {
namespace {

// libsodium takes key and nonce as bare pointers without a length, so a size that differed would
// make it read out of bounds; the build stops instead.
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

// A copy holds its own bytes and wipes them in its own destructor, so passing keys by value leaves
// none behind in a dead object.
Key::Key(const Key& other) : bytes_(other.bytes_) {}

Key& Key::operator=(const Key& other) {
  bytes_ = other.bytes_;
  return *this;
}

Key::~Key() {
  // A plain `memset` on an object about to die may be dropped by the optimiser; `sodium_memzero`
  // is not.
  sodium_memzero(bytes_.data(), bytes_.size());
}

std::expected<Key, std::string> key_from_hex(std::string_view hex) {
  if (hex.size() != 2 * kKeySize) return std::unexpected(std::string("密钥须为 64 位十六进制数"));
  Key key;
  std::size_t written = 0;
  const char* end = nullptr;
  // As `end` is passed, `sodium_hex2bin` stops at a character that is not a hex digit without
  // reporting an error. 64 characters starting with "zz" give a return code of 0 with nothing
  // written, so the count and the end position are tested too.
  const int rc =
      sodium_hex2bin(key.bytes().data(), kKeySize, hex.data(), hex.size(), nullptr, &written, &end);
  if (rc != 0 || written != kKeySize || end != hex.data() + hex.size())
    return std::unexpected(std::string("密钥须为 64 位十六进制数"));
  return key;
}

bool has_builtin_key() {
  return detail::kArchiveKeyBuilt;
}

namespace {

// Verifies the tag over `cipher` (ciphertext ‖ tag) and decrypts it into `out`, which may be
// `cipher` itself; answers the plaintext's length.
std::expected<std::size_t, std::string> open_sealed(std::uint8_t* out, const std::uint8_t* cipher,
                                                    std::size_t cipher_len,
                                                    const std::uint8_t* nonce, const Key& key) {
  if (!tessoru_base::ensure_sodium()) return std::unexpected(std::string("libsodium 无法初始化"));
  unsigned long long plain_len = 0;
  // No additional data is authenticated; `seal()` passes none either, and the two must agree or
  // the tag will not match.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(out, &plain_len, nullptr, cipher, cipher_len,
                                                 nullptr, 0, nonce, key.bytes().data()) != 0)
    return std::unexpected(std::string("解密失败(密钥不符或已被篡改)"));
  return static_cast<std::size_t>(plain_len);
}

// The build's key for one call, or the message of a build without one.
std::expected<Key, std::string> key_of_build() {
  std::optional<Key> key = builtin_key();
  if (!key) return std::unexpected(std::string("解密失败(此版本没有模型档密钥)"));
  return std::move(*key);
}

}  // namespace

std::expected<Bytes, std::string> decrypt(std::span<const std::uint8_t> data) {
  // Checked before the key is fetched, so a short input gets the same message in a build without a
  // key. The check also keeps the nonce offset within the data.
  if (data.size() < kOverhead) return std::unexpected(std::string("密文过短"));
  const auto key = key_of_build();
  if (!key) return std::unexpected(key.error());
  return decrypt(data, *key);
}

std::expected<Bytes, std::string> decrypt(std::span<const std::uint8_t> data, const Key& key) {
  if (data.size() < kOverhead) return std::unexpected(std::string("密文过短"));
  // Ciphertext and tag are copied once and decrypted in place in the copy.
  Bytes buffer(data.begin() + kNonceSize, data.end());
  // The nonce is still read from `data`, since the copy starts after it.
  auto len = open_sealed(buffer.data(), buffer.data(), buffer.size(), data.data(), key);
  if (!len) return std::unexpected(std::move(len.error()));
  // Drops the tag's room: an input of 1040 bytes leaves 1016 after the 24-byte nonce and 1000 of
  // plaintext after the 16-byte tag.
  buffer.resize(*len);
  return buffer;
}

std::expected<std::span<std::uint8_t>, std::string> decrypt_in_place(std::span<std::uint8_t> data) {
  if (data.size() < kOverhead) return std::unexpected(std::string("密文过短"));
  const auto key = key_of_build();
  if (!key) return std::unexpected(key.error());
  return decrypt_in_place(data, *key);
}

// Overwrites the ciphertext, so the same buffer cannot be opened a second time. The answer is a
// view into the caller's memory that begins after the nonce, and it is valid only as long as that
// memory is.
std::expected<std::span<std::uint8_t>, std::string> decrypt_in_place(std::span<std::uint8_t> data,
                                                                     const Key& key) {
  if (data.size() < kOverhead) return std::unexpected(std::string("密文过短"));
  std::uint8_t* cipher = data.data() + kNonceSize;
  auto len = open_sealed(cipher, cipher, data.size() - kNonceSize, data.data(), key);
  if (!len) return std::unexpected(std::move(len.error()));
  return data.subspan(kNonceSize, *len);
}

Bytes seal(std::span<const std::uint8_t> plaintext, const Key& key) {
  tessoru_base::ensure_sodium();
  Bytes out(kOverhead + plaintext.size());
  // A fresh nonce for each call, stored in front because opening needs it. At 24 bytes it can be
  // drawn at random without keeping track of those already used, and equal plaintexts give
  // different outputs.
  randombytes_buf(out.data(), kNonceSize);
  unsigned long long written = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(out.data() + kNonceSize, &written, plaintext.data(),
                                             plaintext.size(), nullptr, 0, nullptr, out.data(),
                                             key.bytes().data());
  out.resize(kNonceSize + static_cast<std::size_t>(written));
  return out;
}

}  // namespace tessoru_assets::crypto
