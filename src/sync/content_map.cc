/*
 * Builds the content map from saved words and carries it to and from its compressed form. Going
 * out, `build_content_map` gathers the entries, `serialize_map` writes them as JSON and `gzip`
 * packs the text; coming in, `gunzip_text` unpacks under a size limit and `parse_map` reads the
 * entries, dropping bad ones singly. The `local_key_map` functions index the local words under the
 * same keys, so that both sides can be matched. Both directions must agree on the member names and
 * on the key form.
 */
#include "sync/content_map.h"

#include <zlib.h>

#include <algorithm>
#include <array>

#include "accent/accent_dict.h"
#include "base/json_each.h"
#include "base/json_writer.h"
#include "base/unicode.h"
#include "store/sqlite_store.h"
#include "sync/parallel_gzip.h"
#include "sync/records.h"

namespace tessoru::sync {
namespace {

using Dom = nlohmann::ordered_json;

constexpr std::size_t kChunk = 32 * 1024;

// `msg` is often null, for instance when the set-up call fails early, so the generic text for the
// code stands in. It must be read before the stream is ended.
std::string zlib_text(int code, const z_stream& z) {
  if (z.msg != nullptr) return z.msg;
  return zError(code);
}

// An optional string member: absent gives the default, any other kind refuses the entry.
bool optional_string(Dom& o, const char* name, std::string& out) {
  auto it = o.find(name);
  if (it == o.end()) return true;
  if (!it->is_string()) return false;
  out = std::move(it->get_ref<std::string&>());
  return true;
}

// The entry of a member's value; its strings are moved out of it.
std::optional<ContentEntry> entry_from(Dom& v) {
  if (!v.is_object()) return std::nullopt;
  auto lemma = v.find("lemma");
  if (lemma == v.end() || !lemma->is_string()) return std::nullopt;
  ContentEntry e;
  // From here on `v` is being emptied, so a refusal further down leaves it half moved out.
  // `parse_map` discards the value either way.
  e.lemma = std::move(lemma->get_ref<std::string&>());
  if (!optional_string(v, "reading", e.reading) || !optional_string(v, "gloss", e.gloss) ||
      !optional_string(v, "example", e.example)) {
    return std::nullopt;
  }
  if (auto a = v.find("accent"); a != v.end()) {
    // Negative numbers and fractions are not unsigned in the parser's terms and refuse the whole
    // entry, as does 256; 255 still fits the byte.
    if (!a->is_number_unsigned() || a->get<std::uint64_t>() > 255) return std::nullopt;
    e.accent = static_cast<std::uint8_t>(a->get<std::uint64_t>());
  }
  if (auto a = v.find("audio"); a != v.end()) {
    if (!a->is_string()) return std::nullopt;
    e.audio = std::move(a->get_ref<std::string&>());
  }
  return e;
}

void write_entry(tessoru_base::json::Writer& w, const ContentEntry& e) {
  w.begin_object()
      .field("lemma", e.lemma)
      .field("reading", e.reading)
      .field("gloss", e.gloss)
      .field("example", e.example);
  // Tests presence, not value: an accent of 0 is written, an unknown one is left out.
  if (e.accent) w.field("accent", static_cast<std::uint64_t>(*e.accent));
  w.field_if("audio", e.audio);
  w.end_object();
}

}  // namespace

LocalKeyMap local_key_map(const std::vector<VocabItem>& words,
                          const std::unordered_map<std::int64_t, std::int64_t>& added) {
  LocalKeyMap out;
  out.reserve(words.size());
  for (const auto& w : words) {
    const auto at = added.find(w.id);
    out[content_key("ja", w.lemma)] = {w.id, w.updated_at, at == added.end() ? 0 : at->second,
                                       w.card};
  }
  return out;
}

LocalKeyMap local_key_map(const std::vector<VocabItem>& words, ContentKeys& keys) {
  LocalKeyMap out;
  out.reserve(words.size());
  // No save times are at hand in this form, so `added_at` is 0 for every word.
  for (const auto& w : words) out[keys.of(w.lemma)] = {w.id, w.updated_at, 0, w.card};
  return out;
}

ContentMap build_content_map(const std::vector<VocabItem>& words, tessoru_store::SqliteStore& store,
                             const tessoru_accent_jp::AccentDict* accent,
                             const std::filesystem::path& cache_dir) {
  // This key cache lives for one call; a caller that needs the keys again passes its own to the
  // other overload.
  ContentKeys keys;
  return build_content_map(words, keys, store, accent, cache_dir);
}

ContentMap build_content_map(const std::vector<VocabItem>& words, ContentKeys& keys,
                             tessoru_store::SqliteStore& store,
                             const tessoru_accent_jp::AccentDict* accent,
                             const std::filesystem::path& cache_dir) {
  ContentMap map;
  // The folder is listed once and the example sentences are fetched in one store call below,
  // instead of a file check and a query for each word.
  const SpeechCacheIndex speech(cache_dir);
  std::vector<std::int64_t> sources;
  for (const auto& w : words) {
    if (w.source_id) sources.push_back(*w.source_id);
  }
  const auto examples = store.clip_texts(sources);
  for (const auto& w : words) {
    ContentEntry e;
    e.lemma = w.lemma;
    e.reading = w.reading;
    e.gloss = w.gloss;
    if (w.source_id) {
      if (auto it = examples.find(*w.source_id); it != examples.end()) e.example = it->second;
    }
    if (accent) {
      // The dictionary is asked with a hiragana reading, so a katakana one is converted first; the
      // entry keeps the reading as saved.
      const std::string hira = tessoru_base::unicode::kata_to_hira(w.reading);
      if (auto kernel = accent->accent(w.lemma, hira))
        e.accent = tessoru_accent_jp::kernel_u8(*kernel);
    }
    e.audio = speech.audio_key(w.lemma);
    map[keys.of(w.lemma)] = std::move(e);
  }
  return map;
}

std::string serialize_map(const ContentMap& map) {
  tessoru_base::json::Writer w;
  w.begin_object();
  // `ContentMap` is sorted, so equal maps give identical text whatever order the words came in.
  for (const auto& [key, entry] : map) {
    w.key(key);
    write_entry(w, entry);
  }
  w.end_object();
  return w.take();
}

std::expected<std::string, std::string> gzip(std::string_view bytes) {
  return parallel_gzip(bytes, 6);
}

std::expected<std::string, std::string> gunzip_text(std::string_view bytes, std::size_t limit) {
  z_stream z{};
  // 15 is the full 32 KiB window and the added 16 makes zlib accept only a gzip wrapper, whose CRC
  // and length it then checks itself.
  int rc = inflateInit2(&z, 15 + 16);
  if (rc != Z_OK) return std::unexpected(zlib_text(rc, z));
  std::string out;
  // The stream's last four bytes give the text's length (modulo 4 GiB): room made once for it,
  // within the limit and what deflate can expand these bytes to.
  if (bytes.size() >= 18) {
    // 18 bytes are the 10-byte header and 8-byte trailer, the least a gzip stream has. The length
    // is little-endian: 00 00 01 00 reads as 65536.
    const auto* tail = reinterpret_cast<const unsigned char*>(bytes.data() + bytes.size() - 4);
    const std::size_t said = std::size_t{tail[0]} | std::size_t{tail[1]} << 8 |
                             std::size_t{tail[2]} << 16 | std::size_t{tail[3]} << 24;
    // The stated length is only a hint for the reservation: 1000 input bytes reserve at most
    // 1,032,000, whatever the tail says. The loop below enforces the limit.
    out.reserve(std::min({said, limit, bytes.size() * 1032}));
  }
  std::array<char, kChunk> buf;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  std::string err;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buf.data());
    z.avail_out = static_cast<uInt>(buf.size());
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      // zlib reports this when it can make no progress, which here means that the input ran out
      // before the end of the stream; empty input ends here too.
      err = rc == Z_BUF_ERROR ? "unexpected end of the gzip stream" : zlib_text(rc, z);
      break;
    }
    const std::size_t got = buf.size() - z.avail_out;
    // Checked before the append, so `out` never grows past `limit`; a text of exactly `limit`
    // bytes passes.
    if (out.size() + got > limit) {
      err = "解压后超过 " + std::to_string(limit >> 20) + " MiB 上限";
      break;
    }
    out.append(buf.data(), got);
  } while (rc != Z_STREAM_END);
  inflateEnd(&z);
  if (!err.empty()) return std::unexpected(err);
  // Checked on the whole text because a character may straddle two chunks.
  if (!tessoru_base::unicode::is_valid_utf8(out))
    return std::unexpected(std::string("invalid UTF-8"));
  return out;
}

std::expected<ParsedMap, std::string> parse_map(std::string_view text) {
  // Each member is read as soon as the parser has it, so that the map is never one DOM; a map
  // written by `serialize_map` is in key order, so each entry goes in at the end.
  ParsedMap out;
  auto root = tessoru_base::json::parse_strict_each(
      text, Dom::value_t::object, [&](std::string_view key, Dom&& value) {
        auto entry = is_content_key(key) ? entry_from(value) : std::nullopt;
        if (!entry) {
          // A bad member is counted and the parse goes on.
          ++out.skipped;
          return;
        }
        // The hint affects only speed: a key out of order still lands in its place. A key already
        // present keeps its first entry, since this call does not overwrite.
        out.entries.emplace_hint(out.entries.end(), key, std::move(*entry));
      });
  if (!root) return std::unexpected(root.error().text());
  if (!root->is_object()) return std::unexpected(std::string("invalid type: expected a map"));
  return out;
}

}  // namespace tessoru::sync
