#pragma once
// Authenticated encryption of model archives: XChaCha20-Poly1305 (libsodium, combined form) with
// empty associated data. An archive file is nonce (24 bytes) ‖ ciphertext ‖ tag (16 bytes).
//
// The application decrypts with the key compiled into this build (CMake's TESSORU_ARCHIVE_KEY),
// assembled for one call and wiped before the call returns. Tools and tests pass a key of their
// own.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessoru_assets::crypto {

inline constexpr std::size_t kKeySize = 32;
inline constexpr std::size_t kNonceSize = 24;
inline constexpr std::size_t kTagSize = 16;
// The length of an archive with an empty plaintext.
inline constexpr std::size_t kOverhead = kNonceSize + kTagSize;

using Bytes = std::vector<std::uint8_t>;

// A 32-byte key that wipes itself when it goes away.
class Key {
 public:
  Key() = default;
  Key(const Key&);
  Key& operator=(const Key&);
  ~Key();

  std::span<std::uint8_t, kKeySize> bytes() { return bytes_; }
  std::span<const std::uint8_t, kKeySize> bytes() const { return bytes_; }

 private:
  std::array<std::uint8_t, kKeySize> bytes_{};
};

// A key from exactly 64 hexadecimal digits (either case).
std::expected<Key, std::string> key_from_hex(std::string_view hex);

// True when this build carries an archive key.
bool has_builtin_key();

// Decrypts a whole archive with the build's key; "解密失败(此版本没有模型档密钥)" when there is
// none.
std::expected<Bytes, std::string> decrypt(std::span<const std::uint8_t> data);
// Decrypts a whole archive with the given key.
std::expected<Bytes, std::string> decrypt(std::span<const std::uint8_t> data, const Key& key);

// The same, decrypting in the archive's own buffer: the plaintext is answered as the part of
// `data` after the nonce. The buffer's contents are unspecified after a failure.
std::expected<std::span<std::uint8_t>, std::string> decrypt_in_place(std::span<std::uint8_t> data);
std::expected<std::span<std::uint8_t>, std::string> decrypt_in_place(std::span<std::uint8_t> data,
                                                                     const Key& key);

// Enciphers a plaintext under the key with a fresh random nonce, in the archive layout.
Bytes seal(std::span<const std::uint8_t> plaintext, const Key& key);

}  // namespace tessoru_assets::crypto
