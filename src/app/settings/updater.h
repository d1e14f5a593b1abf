#pragma once
// The self-updater: the release manifest from the update server, semantic-version precedence, the
// streamed package download with "update-progress" events, the minisign signature check (Ed25519,
// plain or over a BLAKE2b-512 prehash) against the release-signing public key, the atomic
// replacement of the executable and the restart.
//
// Manifest (JSON): {"version", "notes", "pub_date"?, "platforms": {"<key>": {"url", "signature"}}}
// where <key> is `platform_key()` ("linux-x86_64" on this build) and "signature" is the Base64 of
// the package's detached .minisig text. The package is the new executable itself.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/router/invoke.h"
#include "app/router/records.h"

namespace tessoru {

class AppHandle;

namespace updater {

// A semantic version with its pre-release identifiers (build metadata is dropped).
struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;
};
// "1.2.3", "1.2.3-beta.2", "1.2.3+build"; a leading "v" is accepted. Nothing for anything else.
std::optional<Version> parse_version(std::string_view text);
// Semantic-version precedence: negative, zero or positive.
int compare(const Version& a, const Version& b);

// The manifest's entry for this build: "linux-" followed by the processor architecture.
std::string platform_key();

// Where the update server is asked and what it must prove.
struct Settings {
  std::string endpoint;                  // the manifest URL
  std::string pubkey;                    // Base64 of the minisign public-key text
  std::string current_version;           // the running version
  std::filesystem::path install_target;  // the executable that an update replaces
  std::uint64_t max_package_bytes = std::uint64_t{512} << 20;  // a larger package is refused
};

// What tests put in place of the built-in public key and the running executable.
struct Overrides {
  std::optional<std::string> pubkey;
  std::optional<std::filesystem::path> install_target;
};
void set_overrides(Overrides overrides);

// Checks a manifest URL: an absolute http or https URL, plain http only for a loopback host.
// The error is the text the commands answer.
std::expected<void, std::string> check_endpoint(std::string_view url);

// The settings for one command call: TESSORU_UPDATE_URL when set and non-empty (else the built-in
// endpoint), the built-in public key and the running version of `app`.
std::expected<Settings, std::string> build_updater(AppHandle& app);

// A release offered by the manifest.
struct Release {
  std::string version;
  std::string notes;
  std::string url;
  std::string signature;
};

// Fetches the manifest; nothing when it offers no newer version, or when the build has no public
// key to verify a package with (then nothing is fetched).
std::expected<std::optional<Release>, std::string> check(const Settings& settings);

// Reads a manifest's text against the running version: the release for this platform, nothing
// when it offers no newer version, or the text the commands answer.
std::expected<std::optional<Release>, std::string> read_manifest(std::string_view text,
                                                                 std::string_view running_version);

// Verifies a detached minisign signature (the .minisig text) of `data` with the public key (the
// Base64 of the public-key text, as configured).
std::expected<void, std::string> verify_minisign(std::string_view pubkey_b64,
                                                 std::string_view signature_text,
                                                 std::string_view data);

// A package address: https, or plain http to a loopback host. The error is the text the
// commands answer.
std::expected<void, std::string> check_package_url(std::string_view url);

// Called with the bytes received since the last call and the total from Content-Length: at most
// once per 1 % of the total or per 100 ms, and once when the package is complete.
using ChunkFn = std::function<void(std::uint64_t chunk, std::optional<std::uint64_t> total)>;

// Streams the package to a file next to the install target, up to `max_package_bytes`, verifies
// its signature and renames it over the target. Nothing is fetched without a usable public key and
// signature or from an address `check_package_url` refuses. Refuses while another download of this
// process is running.
std::expected<void, std::string> download_and_install(const Settings& settings,
                                                      const Release& release,
                                                      const ChunkFn& on_chunk);

// The executable a restart starts: the last installed one, or "/proc/self/exe" when none.
std::string restart_executable();

}  // namespace updater

namespace updater_commands {
// Whether this build has an update server to ask (a configured or valid TESSORU_UPDATE_URL one).
Outcome update_configured(Invocation& inv);
Outcome check_update(Invocation& inv);
Outcome run_update(Invocation& inv);
}  // namespace updater_commands

}  // namespace tessoru
