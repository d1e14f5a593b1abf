// The updater's readers on any bytes: the release manifest, and the text as a detached minisign
// signature of a fixed payload checked against a fixed public key (corpus/update_manifest holds a
// good signature of it, made with the key below and thrown away).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/settings/updater.h"
#include "base/digest.h"

namespace {

// Base64 of the minisign public-key text.
constexpr std::string_view kPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQkZGRkRDNTI1MEIzNzFGNgpSV1QyY2JOUVV0ei92"
    "NWFqdVl6UTM5R1MvZ1NvVUR2a2FQUWt1RWRHRDlTZDZOYnRGbEJ2ZXY0bwo=";
constexpr std::string_view kPayload = "payload";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace updater = tessoru::updater;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto release = updater::read_manifest(text, "0.5.6"); release && *release) {
    // Only a newer version is offered.
    const auto offered = updater::parse_version((*release)->version);
    if (!offered || updater::compare(*offered, *updater::parse_version("0.5.6")) <= 0) {
      __builtin_trap();
    }
    const auto signature = tessoru_base::base64_decode((*release)->signature);
    (void)updater::verify_minisign(kPublicKey, signature.value_or((*release)->signature), kPayload);
  }
  (void)updater::verify_minisign(kPublicKey, text, kPayload);
  return 0;
}
