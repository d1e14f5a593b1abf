/*
 * Looks up a newer version in a manifest, downloads its package, verifies the minisign signature
 * and renames the file over the installed executable. `build_updater` gathers the settings on the
 * calling thread; `check` and `download_and_install` then run inside `inv.blocking`. The
 * signature's form and key id are settled before anything is fetched, and the signature itself is
 * verified before the rename. The overrides and the path of the installed file are shared under
 * `g_mutex`, and `g_downloading` admits one download at a time.
 */
#include "app/settings/updater.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#include "base/curl_api.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/router/command_context.h"
#include "app/router/events.h"
#include "app/state/builtin_config.h"
#include "app/state/log.h"
#include "base/digest.h"
#include "base/http.h"
#include "base/json_depth.h"

namespace tessoru {

namespace updater {

namespace {

namespace http = tessoru_base::http;

// Guards `g_overrides` and `g_installed`; `g_downloading` is atomic and is used without it.
std::mutex g_mutex;
Overrides g_overrides;
std::string g_installed;  // the executable installed by the last update, empty when none
std::atomic<bool> g_downloading{false};

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Reads a whole string as a plain decimal number. "0" and "10" pass; "", "01" and "+1" do not, and
// a value beyond 64 bits gives none instead of wrapping.
std::optional<std::uint64_t> numeric(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// Keeps empty pieces: "1.2." gives "1", "2" and "", and "" gives one empty piece. The version
// parser relies on this to refuse misplaced dots. The pieces are views into `s`, which must
// outlive them.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const auto at = s.find(sep, start);
    out.push_back(
        s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return out;
}

bool identifier_ok(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id) {
    const bool ok =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "[::1]" || host == "::1") return true;
  // 127.0.0.0/8 written as four decimal numbers.
  auto parts = split(host, '.');
  if (parts.size() != 4 || parts[0] != "127") return false;
  for (auto p : parts) {
    auto n = numeric(p);
    if (!n || *n > 255) return false;
  }
  return true;
}

std::string text_lines_trimmed(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
  return std::string(line);
}

// The text lines of a minisign file, line endings removed, empty lines dropped.
std::vector<std::string> file_lines(std::string_view text) {
  std::vector<std::string> out;
  for (auto l : split(text, '\n')) {
    auto t = text_lines_trimmed(l);
    if (!t.empty()) out.push_back(std::move(t));
  }
  return out;
}

// The signature field of the manifest: Base64 of the .minisig text, or that text itself.
std::string signature_text(std::string_view field) {
  if (auto decoded = tessoru_base::base64_decode(field)) return *decoded;
  return std::string(field);
}

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kNoPublicKey = "这个版本没有配置更新签名公钥,不能安装更新";
// The closing space belongs to the prefix: what follows it is the comment exactly as it was
// signed.
constexpr std::string_view kTrusted = "trusted comment: ";

struct PublicKey {
  std::string key_id;  // 8 bytes
  std::string key;     // 32 bytes
};

// Decodes the text of a minisign public key file and reads its first line that is not an untrusted
// comment; later lines are ignored. That line holds 2 algorithm bytes, 8 key id bytes and 32 key
// bytes, so it must decode to 42 bytes starting with "Ed".
std::expected<PublicKey, std::string> read_public_key(std::string_view pubkey_b64) {
  auto text = tessoru_base::base64_decode(pubkey_b64);
  if (!text) return std::unexpected("更新公钥不是有效的 Base64");
  std::optional<std::string> raw;
  for (const auto& line : file_lines(*text)) {
    if (line.starts_with(kUntrusted)) continue;
    raw = tessoru_base::base64_decode(line);
    break;
  }
  if (!raw || raw->size() != 2 + 8 + crypto_sign_PUBLICKEYBYTES || raw->compare(0, 2, "Ed") != 0) {
    return std::unexpected("更新公钥格式不对");
  }
  return PublicKey{raw->substr(2, 8), raw->substr(10)};
}

// libsodium reads 64 bytes of `sig` and 32 of `key` whatever the views' lengths are, so callers
// must pass those sizes. `read_signature` and `read_public_key` check them.
bool ed25519_ok(std::string_view sig, std::string_view message, std::string_view key) {
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig.data()),
                                     reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(),
                                     reinterpret_cast<const unsigned char*>(key.data())) == 0;
}

// A file's bytes mapped read-only for as long as this lives.
class MappedFile {
 public:
  explicit MappedFile(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return;
    size_ = static_cast<std::size_t>(st.st_size);
    // `mmap` refuses a length of zero, so an empty file counts as read with no mapping, and
    // `bytes` then gives an empty view.
    if (size_ == 0) {
      ok_ = true;
      return;
    }
    void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) return;
    data_ = static_cast<const char*>(p);
    ok_ = true;
  }
  ~MappedFile() {
    if (data_) ::munmap(const_cast<char*>(data_), size_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  bool ok() const { return ok_; }
  std::string_view bytes() const { return data_ ? std::string_view(data_, size_) : ""; }

 private:
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  bool ok_ = false;
};

// A minisign signature read and matched to the public key, before any package byte is looked at.
struct Signature {
  PublicKey key;
  bool prehashed = false;  // "ED": the signature is over the BLAKE2b-512 of the package
  // The 64 signature bytes, without the 2 algorithm and 8 key id bytes that precede them in the
  // file.
  std::string detached;
  std::string trusted_comment;
  // The second signature, made over `detached` followed by `trusted_comment`.
  std::string global;
};

// Expects four lines in order: untrusted comment, signature, trusted comment, global signature;
// further lines are ignored. Only the form and the key id are checked here, so a result still has
// to go through `check_signature`. libsodium is initialised first because the hashing and
// verifying that follow depend on it.
std::expected<Signature, std::string> read_signature(std::string_view pubkey_b64,
                                                     std::string_view signature) {
  if (!tessoru_base::ensure_sodium()) return std::unexpected("签名校验不可用");
  if (pubkey_b64.empty()) return std::unexpected(std::string(kNoPublicKey));
  auto key = read_public_key(pubkey_b64);
  if (!key) return std::unexpected(key.error());

  const auto lines = file_lines(signature);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return std::unexpected("更新包的签名格式不对");
  }
  auto sig = tessoru_base::base64_decode(lines[1]);
  auto global = tessoru_base::base64_decode(lines[3]);
  // The first signature line must decode to 2 + 8 + 64 = 74 bytes and the global one to 64, which
  // makes the fixed offsets below valid.
  if (!sig || sig->size() != 2 + 8 + crypto_sign_BYTES || !global ||
      global->size() != crypto_sign_BYTES) {
    return std::unexpected("更新包的签名格式不对");
  }
  const std::string alg = sig->substr(0, 2);
  if (sig->substr(2, 8) != key->key_id) return std::unexpected("更新包不是用本应用的发布密钥签的");
  if (alg != "ED" && alg != "Ed") return std::unexpected("更新包的签名算法不认识");
  return Signature{std::move(*key), alg == "ED", sig->substr(10), lines[2].substr(kTrusted.size()),
                   std::move(*global)};
}

// `message` is the package itself, or its BLAKE2b-512 for a prehashed signature.
std::expected<void, std::string> check_signature(const Signature& s, std::string_view message) {
  if (!ed25519_ok(s.detached, message, s.key.key)) return std::unexpected("更新包的签名校验失败");
  // The trusted comment is signed together with the signature itself.
  if (!ed25519_ok(s.global, s.detached + s.trusted_comment, s.key.key))
    return std::unexpected("更新包签名里的可信注释校验失败");
  return {};
}

// The greatest digest size is 64 bytes, that is 512 bits. The length is an input to BLAKE2b
// itself, so the streaming hash in `download_and_install` has to use the same one to reach the
// same digest.
std::string blake2b_512(std::string_view data) {
  unsigned char hash[crypto_generichash_BYTES_MAX];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()),
                     data.size(), nullptr, 0);
  return std::string(reinterpret_cast<const char*>(hash), sizeof hash);
}

// Gives an empty path when the link cannot be read, which `download_and_install` refuses as a
// target.
std::filesystem::path current_executable() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return p;
}

// Removes the temporary file unless it was renamed into place.
struct TempFile {
  std::filesystem::path path;
  int fd = -1;
  bool keep = false;
  ~TempFile() {
    if (fd >= 0) ::close(fd);
    if (!keep && !path.empty()) ::unlink(path.c_str());
  }
};

// Called only once tessoru_base::curl::api() has answered the library.
const tessoru_base::curl::Api& curl_lib() {
  return **tessoru_base::curl::api();
}

// Gives an empty string for a part the address does not have. curl allocates the text, so it is
// copied before being handed back to `curl_free`, which accepts null.
std::string url_part(CURLU* h, CURLUPart which) {
  char* out = nullptr;
  std::string value;
  if (curl_lib().curl_url_get(h, which, &out, 0) == CURLUE_OK && out) value = out;
  curl_lib().curl_free(out);
  return value;
}

// Hands the progress of a download on at most once per 1 % of its total or per 100 ms, and once
// at its end, however small its chunks.
class ProgressThrottle {
 public:
  explicit ProgressThrottle(const ChunkFn& on_chunk) : on_chunk_(on_chunk) {}

  // `count` is the running total of the download, while the callback gets only what is new since
  // its last call. With a total of 1,000,000 bytes, a count of 4,000 waits unless 100 ms have
  // passed; at 10,000 the pending part is 1 % and 10,000 is handed on.
  void received(std::uint64_t count, std::optional<std::uint64_t> total) {
    total_ = total;
    // A count that has not grown brings no news; leaving here also keeps the subtraction below
    // from going under zero.
    if (count <= reported_ + pending_) return;
    pending_ = count - reported_;
    const auto now = std::chrono::steady_clock::now();
    const bool percent = total && *total > 0 && pending_ * 100 >= *total;
    if (percent || now - last_ >= kProgressInterval) flush(now);
  }
  void finish() { flush(std::chrono::steady_clock::now()); }

 private:
  static constexpr std::chrono::milliseconds kProgressInterval{100};

  void flush(std::chrono::steady_clock::time_point now) {
    if (pending_ == 0) return;
    if (on_chunk_) on_chunk_(pending_, total_);
    reported_ += pending_;
    pending_ = 0;
    last_ = now;
  }

  // Held by reference, so the callback must outlive the throttle.
  const ChunkFn& on_chunk_;
  std::optional<std::uint64_t> total_;
  std::uint64_t reported_ = 0;
  std::uint64_t pending_ = 0;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// Made only after a call has won the flag, so a second call that is turned away does not clear the
// flag of the first. It covers every later return.
struct DownloadGuard {
  ~DownloadGuard() { g_downloading.store(false); }
};

}  // namespace

// Takes three numbers with an optional leading "v", pre-release part and build part.
// "v1.4.0-beta.2+b7" gives 1, 4, 0 and the identifiers "beta" and "2"; "1.4" and "1.4.0-" give
// none. The build part is checked but not kept, so versions that differ only there compare equal.
std::optional<Version> parse_version(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  // The build part is cut off before the dash is looked for, since it may contain dashes itself:
  // "1.0.0+a-b" has no pre-release part.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    auto build = text.substr(plus + 1);
    for (auto id : split(build, '.')) {
      if (!identifier_ok(id)) return std::nullopt;
    }
    text = text.substr(0, plus);
  }
  std::string_view core = text;
  std::string_view pre;
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    core = text.substr(0, dash);
    pre = text.substr(dash + 1);
    if (pre.empty()) return std::nullopt;
  }
  auto nums = split(core, '.');
  if (nums.size() != 3) return std::nullopt;
  Version v;
  auto a = numeric(nums[0]);
  auto b = numeric(nums[1]);
  auto c = numeric(nums[2]);
  if (!a || !b || !c) return std::nullopt;
  v.major = *a;
  v.minor = *b;
  v.patch = *c;
  if (!pre.empty()) {
    for (auto id : split(pre, '.')) {
      // Refusing leading zeros in numeric identifiers is also what lets `compare` order them by
      // length.
      if (!identifier_ok(id) || (all_digits(id) && id.size() > 1 && id[0] == '0'))
        return std::nullopt;
      v.pre.emplace_back(id);
    }
  }
  return v;
}

// Gives -1, 0 or 1. Pre-release identifiers are compared one by one from the left, so 1.0.0-alpha
// < 1.0.0-alpha.1 < 1.0.0-beta < 1.0.0.
int compare(const Version& a, const Version& b) {
  auto three = [](std::uint64_t x, std::uint64_t y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (int c = three(a.major, b.major)) return c;
  if (int c = three(a.minor, b.minor)) return c;
  if (int c = three(a.patch, b.patch)) return c;
  // A version with pre-release identifiers comes before the same version without them.
  if (a.pre.empty() && b.pre.empty()) return 0;
  if (a.pre.empty()) return 1;
  if (b.pre.empty()) return -1;
  for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
    const auto& x = a.pre[i];
    const auto& y = b.pre[i];
    const bool xn = all_digits(x);
    const bool yn = all_digits(y);
    if (xn && yn) {
      // Without leading zeros the longer number is the larger one, and equal lengths compare as
      // text: "9" comes before "10". No conversion is needed, so identifiers of any length cannot
      // overflow.
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      if (int c = x.compare(y)) return c < 0 ? -1 : 1;
    } else if (xn != yn) {
      return xn ? -1 : 1;  // numeric identifiers come first
    } else if (int c = x.compare(y)) {
      return c < 0 ? -1 : 1;
    }
  }
  // All shared identifiers are equal, so the version with fewer of them comes first.
  return three(a.pre.size(), b.pre.size());
}

// The result, such as "linux-x86_64", has to equal a member name under the manifest's `platforms`
// byte for byte, hence the single spelling for 64-bit ARM.
std::string platform_key() {
  struct utsname u {};
  std::string arch = "x86_64";
  if (::uname(&u) == 0 && u.machine[0] != '\0') arch = u.machine;
  if (arch == "arm64") arch = "aarch64";
  return "linux-" + arch;
}

// Takes effect at the next `build_updater`; settings already built keep their values.
void set_overrides(Overrides overrides) {
  std::lock_guard lock(g_mutex);
  g_overrides = std::move(overrides);
}

// Accepts https to any host and http to this machine only. curl splits the address, so a loopback
// name in the user part before an "@" is not mistaken for the host.
std::expected<void, std::string> check_endpoint(std::string_view url) {
  // This has to succeed before `curl_lib` is used, which dereferences the result without looking.
  // The cleanup function comes from the same table as the handle.
  if (auto api = tessoru_base::curl::api(); !api) return std::unexpected(api.error());
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> h(curl_lib().curl_url(),
                                                        curl_lib().curl_url_cleanup);
  if (!h) return std::unexpected("TESSORU_UPDATE_URL 非法: out of memory");
  const std::string text(url);
  if (CURLUcode rc = curl_lib().curl_url_set(h.get(), CURLUPART_URL, text.c_str(), 0);
      rc != CURLUE_OK) {
    return std::unexpected(std::string("TESSORU_UPDATE_URL 非法: ") +
                           curl_lib().curl_url_strerror(rc));
  }
  auto part = [&](CURLUPart which) { return url_part(h.get(), which); };
  std::string scheme = part(CURLUPART_SCHEME);
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme == "https") return {};
  if (scheme == "http") {
    if (is_loopback_host(part(CURLUPART_HOST))) return {};
    return std::unexpected("更新地址必须用 https(明文 http 只允许本机回环地址):" + text);
  }
  return std::unexpected("更新地址只支持 https:" + text);
}

// Starts from the built-in configuration, lets the environment replace the endpoint, then lets the
// overrides replace the public key and the install target. An error means no usable endpoint; an
// empty public key is passed on for `check` to deal with.
std::expected<Settings, std::string> build_updater(AppHandle& app) {
  Settings s;
  const auto& config = builtin_config();
  if (!config.updater.endpoints.empty()) s.endpoint = config.updater.endpoints.front();
  s.pubkey = config.updater.pubkey;
  // An empty variable counts as unset. One that is set but fails the check is an error, not a
  // return to the built-in address.
  if (const char* env = std::getenv("TESSORU_UPDATE_URL"); env && *env) {
    if (auto ok = check_endpoint(env); !ok) return std::unexpected(ok.error());
    s.endpoint = env;
  }
  if (s.endpoint.empty()) return std::unexpected("这个版本没有配置更新服务器");
  s.current_version = app.package_version();
  {
    std::lock_guard lock(g_mutex);
    if (g_overrides.pubkey) s.pubkey = *g_overrides.pubkey;
    s.install_target =
        g_overrides.install_target ? *g_overrides.install_target : current_executable();
  }
  return s;
}

// Has three outcomes: an error, no release (nothing newer, or no public key) and a release to
// offer.
std::expected<std::optional<Release>, std::string> check(const Settings& settings) {
  // A build that cannot verify a package offers none.
  if (settings.pubkey.empty()) return std::optional<Release>{};
  http::Options options;
  options.timeout = std::chrono::seconds(30);
  auto client = http::Client::create(options);
  if (!client) return std::unexpected("更新检查失败:" + client.error().message);
  auto res =
      client->send(http::Request::get(settings.endpoint).header("Accept", "application/json"));
  if (!res) return std::unexpected("连不上更新服务器:" + res.error().message);
  if (!res->ok()) return std::unexpected("更新服务器答复 " + http::status_text(res->status));
  return read_manifest(res->body, settings.current_version);
}

// Compares versions before looking for this platform's entry, so a manifest with nothing newer
// gives none even if it does not list the platform. Once a version is newer, a missing entry,
// address or signature is an error.
std::expected<std::optional<Release>, std::string> read_manifest(std::string_view text,
                                                                 std::string_view running_version) {
  const auto doc = tessoru_base::json::parse_bounded<nlohmann::json>(text);
  if (doc.is_discarded() || !doc.is_object()) return std::unexpected("更新清单不是有效的 JSON");
  auto vit = doc.find("version");
  if (vit == doc.end() || !vit->is_string()) return std::unexpected("更新清单缺少版本号");
  const std::string version = vit->get<std::string>();
  auto offered = parse_version(version);
  if (!offered) return std::unexpected("更新清单的版本号无法解析:" + version);
  auto running = parse_version(running_version);
  if (!running) return std::unexpected("当前版本号无法解析:" + std::string(running_version));
  // Equal and older versions are not offered: for a running 1.4.0, both 1.4.0 and 1.3.9 give none
  // and 1.4.1 goes on.
  if (compare(*offered, *running) <= 0) return std::optional<Release>{};

  Release r;
  r.version = version;
  if (auto n = doc.find("notes"); n != doc.end() && n->is_string()) r.notes = n->get<std::string>();
  const std::string key = platform_key();
  const nlohmann::json* entry = nullptr;
  if (auto p = doc.find("platforms"); p != doc.end() && p->is_object()) {
    if (auto e = p->find(key); e != p->end() && e->is_object()) entry = &*e;
  }
  if (!entry) return std::unexpected("更新清单里没有本平台(" + key + ")的安装包");
  auto u = entry->find("url");
  auto sig = entry->find("signature");
  if (u == entry->end() || !u->is_string() || sig == entry->end() || !sig->is_string()) {
    return std::unexpected("更新清单里本平台的安装包缺少地址或签名");
  }
  r.url = u->get<std::string>();
  r.signature = sig->get<std::string>();
  return std::optional<Release>(std::move(r));
}

// `signature` is the text of the .minisig file itself; the manifest's field has to go through
// `signature_text` first.
std::expected<void, std::string> verify_minisign(std::string_view pubkey_b64,
                                                 std::string_view signature,
                                                 std::string_view data) {
  auto parsed = read_signature(pubkey_b64, signature);
  if (!parsed) return std::unexpected(parsed.error());
  // A computed digest is a temporary that lives until the whole call has returned, so the view of
  // it stays valid throughout.
  return check_signature(*parsed, parsed->prehashed ? blake2b_512(data) : data);
}

// Holds the address named in the manifest to the same rule as the endpoint: https, or http to a
// loopback host.
std::expected<void, std::string> check_package_url(std::string_view url) {
  if (auto api = tessoru_base::curl::api(); !api) return std::unexpected(api.error());
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> h(curl_lib().curl_url(),
                                                        curl_lib().curl_url_cleanup);
  const std::string text(url);
  if (!h || curl_lib().curl_url_set(h.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
    return std::unexpected("更新包地址不是有效的网址:" + text);
  std::string scheme = url_part(h.get(), CURLUPART_SCHEME);
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme == "https" ||
      (scheme == "http" && is_loopback_host(url_part(h.get(), CURLUPART_HOST))))
    return {};
  return std::unexpected("更新包地址必须用 https(明文 http 只允许本机回环地址):" + text);
}

// Refusals that need no network come first. The package is then streamed into a temporary file,
// hashed on the way if the signature is prehashed, verified, given its permissions and renamed
// over the target. Each failure return leaves the target as it was, and `TempFile` removes
// whatever was written.
std::expected<void, std::string> download_and_install(const Settings& settings,
                                                      const Release& release,
                                                      const ChunkFn& on_chunk) {
  bool idle = false;
  if (!g_downloading.compare_exchange_strong(idle, true)) {
    return std::unexpected("已经有一次更新在下载,等它完成");
  }
  DownloadGuard guard;
  if (settings.install_target.empty()) return std::unexpected("找不到要更新的程序文件");
  // Nothing is fetched that could not be verified, nor from where it could have been altered.
  auto signature = read_signature(settings.pubkey, signature_text(release.signature));
  if (!signature) return std::unexpected(signature.error());
  if (auto ok = check_package_url(release.url); !ok) return ok;
  const auto target = settings.install_target;
  const auto dir = target.parent_path();

  TempFile tmp;
  // The file is made in the target's own directory because `rename` cannot cross file systems. For
  // a target named "app" the name is ".app.update-" and six characters that `mkstemp` writes into
  // `pattern`, so the path is taken from there afterwards.
  std::string pattern = (dir / ("." + target.filename().string() + ".update-XXXXXX")).string();
  tmp.fd = ::mkstemp(pattern.data());
  if (tmp.fd < 0) return std::unexpected(std::string("写不了更新文件:") + std::strerror(errno));
  tmp.path = pattern;

  http::Options options;
  options.low_speed_time = std::chrono::seconds(60);
  auto client = http::Client::create(options);
  if (!client) return std::unexpected("下载更新失败:" + client.error().message);
  const std::uint64_t cap = settings.max_package_bytes;
  // Shifting by 20 turns bytes into MiB: 536870912 becomes 512.
  const std::string too_big = fmt::format("更新包太大(超过 {} MiB),不安装", cap >> 20);
  crypto_generichash_state hash;
  crypto_generichash_init(&hash, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::uint64_t written = 0;
  bool over_cap = false;
  std::string write_error;
  auto sink = [&](std::string_view chunk) {
    // `written` never passes `cap`, so this subtraction cannot wrap, whereas adding the chunk size
    // to `written` could. Counting the bytes that arrive enforces the cap even when no length was
    // announced.
    if (chunk.size() > cap - written) {
      over_cap = true;
      return false;
    }
    if (signature->prehashed)
      crypto_generichash_update(&hash, reinterpret_cast<const unsigned char*>(chunk.data()),
                                chunk.size());
    std::size_t done = 0;
    // `write` may take only part of a chunk or be interrupted by a signal, so the rest is offered
    // again until all of it is in the file.
    while (done < chunk.size()) {
      const auto n = ::write(tmp.fd, chunk.data() + done, chunk.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        write_error = std::strerror(errno);
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    written += chunk.size();
    return true;
  };
  ProgressThrottle throttle(on_chunk);
  auto progress = [&](const http::Progress& p) {
    // A length over the cap is refused at once rather than at the cap.
    if (p.total && *p.total > cap) {
      over_cap = true;
      return false;
    }
    throttle.received(p.received, p.total);
    return true;
  };
  auto got = client->download(http::Request::get(release.url), sink, progress);
  // The callbacks can only answer false, so the reason for a stop is in `over_cap` and
  // `write_error`; both are looked at before the client's own error is used.
  if (over_cap) return std::unexpected(too_big);
  if (!got) {
    if (!write_error.empty()) return std::unexpected("写不了更新文件:" + write_error);
    return std::unexpected("下载更新失败:" + got.error().message);
  }
  // Hands on the last bytes, which may have been too few or too soon for the throttle.
  throttle.finish();
  // The contents have to reach the disk before the rename; otherwise a crash could leave the
  // target's name on an incomplete file.
  if (::fsync(tmp.fd) != 0)
    return std::unexpected(std::string("写不了更新文件:") + std::strerror(errno));

  // The digest was built up from the chunks as they were written, so the file need not be read
  // again.
  if (signature->prehashed) {
    std::string digest(crypto_generichash_BYTES_MAX, '\0');
    crypto_generichash_final(&hash, reinterpret_cast<unsigned char*>(digest.data()), digest.size());
    if (auto ok = check_signature(*signature, digest); !ok) return ok;
  } else {
    // The signature form without a prehash needs the whole package: mapped, never read in.
    const MappedFile mapped(tmp.fd);
    if (!mapped.ok()) return std::unexpected("读不了下载的更新文件");
    if (auto ok = check_signature(*signature, mapped.bytes()); !ok) return ok;
  }

  // The new executable takes the old one's permission bits (at least owner read and execute).
  struct stat st {};
  // `mkstemp` creates the file as 0600, which could not be executed. A target of mode 0644 gives
  // 0644 | 0500 = 0744; a target that does not exist gives 0755.
  mode_t mode = 0755;
  if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;
  mode |= S_IRUSR | S_IXUSR;
  if (::fchmod(tmp.fd, mode) != 0)
    return std::unexpected(std::string("安装更新失败:") + std::strerror(errno));
  ::close(tmp.fd);
  // Keeps the destructor from closing a number that may belong to another file by then. The
  // descriptor is closed at this point because Linux refuses to execute a file that is still open
  // for writing.
  tmp.fd = -1;
  // The rename replaces the target in one step, so its path names either the old file or the new
  // one. The running process keeps the old file's contents.
  if (::rename(tmp.path.c_str(), target.c_str()) != 0) {
    return std::unexpected(std::string("安装更新失败:") + std::strerror(errno));
  }
  // The temporary name is gone after the rename, so the destructor must no longer remove it.
  tmp.keep = true;
  // Syncing the directory makes the rename itself last through a crash. The update is already in
  // place, so a failure here does not fail the call. An empty `dir` means a target given without a
  // directory.
  if (int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  {
    std::lock_guard lock(g_mutex);
    g_installed = target.string();
  }
  log_line("[tessoru] 已安装更新 {}", release.version);
  return {};
}

// After an update /proc/self/exe still refers to the replaced file, so the recorded path is
// answered instead.
std::string restart_executable() {
  std::lock_guard lock(g_mutex);
  return g_installed.empty() ? std::string("/proc/self/exe") : g_installed;
}

}  // namespace updater

namespace updater_commands {

// Makes no request; true means only that the settings could be built.
Outcome update_configured(Invocation& inv) {
  return answer(updater::build_updater(inv.app()).has_value());
}

Outcome check_update(Invocation& inv) {
  auto settings = updater::build_updater(inv.app());
  if (!settings) return fail(settings.error());
  auto found = inv.blocking([&] { return updater::check(*settings); });
  // Three layers are opened in turn: the blocking call, the result of `check`, and the release
  // that may be absent. Null tells the page that there is nothing to install.
  if (!found) return fail(found.error());
  if (!*found) return fail(found->error());
  if (!**found) return answer_null();
  const auto& r = ***found;
  return answer(UpdateDto{r.version, r.notes});
}

// Fetches the manifest again instead of relying on an earlier `check_update`, so what gets
// installed is the release on offer now.
Outcome run_update(Invocation& inv) {
  auto settings = updater::build_updater(inv.app());
  if (!settings) return fail(settings.error());
  AppHandle& app = inv.app();
  auto done = inv.blocking([&]() -> std::expected<bool, std::string> {
    auto found = updater::check(*settings);
    if (!found) return std::unexpected(found.error());
    if (!*found) return false;
    std::uint64_t received = 0;
    auto installed = updater::download_and_install(
        *settings, **found, [&](std::uint64_t chunk, std::optional<std::uint64_t> total) {
          // The callback gets increments, while the event carries their sum so far.
          received += chunk;
          app.emit(kEventUpdateProgress, event_payload::update_progress(received, total).dump());
        });
    if (!installed) return std::unexpected(installed.error());
    return true;
  });
  if (!done) return fail(done.error());
  if (!*done) return fail(done->error());
  // False means that nothing newer was found, so the call is answered without a restart.
  if (!**done) return answer_null();
  app.restart();
  return answer_null();
}

}  // namespace updater_commands

}  // namespace tessoru
