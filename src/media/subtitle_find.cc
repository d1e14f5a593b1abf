/*
 * Picks subtitle files lying beside a video by their names alone, without opening them.
 * for_each_candidate lists the folder, keeps the subtitle files whose name begins with the
 * video's, and splits the remainder into words. find_subtitle and find_translation each pass it a
 * callback that compares those words with language tags and remembers the best file so far. The
 * folder listing comes in as a function, and on a tie the file listed first wins.
 */
#include "media/subtitle_find.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <system_error>

#include "base/unicode.h"

namespace tessoru::media {
namespace {

namespace fs = std::filesystem;

using Tags = std::span<const std::string_view>;

constexpr std::array<std::string_view, 4> kExtensions = {"srt", "vtt", "ass", "ssa"};
// All are single ASCII bytes, so a cut never falls inside a UTF-8 character.
constexpr std::string_view kSeparators = " ()-.[]_";

constexpr std::array<std::string_view, 7> kJapaneseTags = {"ja", "jp",   "jpn",   "japanese",
                                                           "日", "日语", "日本語"};
// A translation tagged with one of these is also a Japanese file (a bilingual one).
constexpr std::array<std::string_view, 5> kTranslationJapaneseTags = {"ja", "jp", "jpn", "japanese",
                                                                      "日"};
// The order matters: the Chinese tags, "zh" to "繁體", must stay together at the front, because
// translation_tags takes the first kChineseTagCount entries as a list of their own.
constexpr std::array<std::string_view, 46> kOtherTags = {
    "zh",  "chs", "cht",    "zho",  "chi",  "chinese",    "cn",   "tw",  "hk",  "sc",
    "tc",  "gb",  "big5",   "中文", "简体", "繁体",       "繁體", "en",  "eng", "english",
    "ko",  "kor", "korean", "vi",   "vie",  "vietnamese", "es",   "spa", "fr",  "fre",
    "fra", "de",  "ger",    "deu",  "ru",   "rus",        "th",   "tha", "id",  "ind",
    "pt",  "por", "it",     "ita",  "ar",   "ara"};
constexpr std::size_t kChineseTagCount = 17;
constexpr std::array<std::string_view, 3> kEnglishTags = {"en", "eng", "english"};
constexpr std::array<std::string_view, 3> kVietnameseTags = {"vi", "vie", "vietnamese"};

// Changes only A to Z; the bytes of other UTF-8 characters lie outside that range and stay as they
// are.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Compares whole words, so "jpn2" does not match "jpn". The words come in lower case, so the tags
// must be too.
bool any_word_in(const std::vector<std::string>& words, Tags tags) {
  return std::any_of(words.begin(), words.end(), [&](const std::string& w) {
    return std::find(tags.begin(), tags.end(), w) != tags.end();
  });
}

// A subtitle file named after the video, with the words that follow the video's name.
struct Candidate {
  fs::path path;
  // Lower-cased and never empty strings; the list itself is empty when the file is named just like
  // the video.
  std::vector<std::string> words;
};

// Calls f(candidate) for each subtitle file in the video's folder whose lower-cased name begins
// with the video's lower-cased name, in listing order.
template <class F>
void for_each_candidate(const fs::path& video, const ListFolder& list, F&& f) {
  const fs::path folder = video.parent_path();
  const std::string stem = video.stem().string();
  // A video given as a bare file name has no parent path, so nothing is searched.
  if (folder.empty() || !tessoru_base::unicode::is_valid_utf8(stem)) return;
  const std::string key = ascii_lower(stem);
  const auto names = list(folder);
  if (!names) return;
  for (const fs::path& name : *names) {
    std::string extension = name.extension().string();
    if (extension.empty()) continue;
    extension = ascii_lower(std::string_view(extension).substr(1));
    if (std::find(kExtensions.begin(), kExtensions.end(), extension) == kExtensions.end()) continue;
    const std::string name_stem = name.stem().string();
    if (!tessoru_base::unicode::is_valid_utf8(name_stem)) continue;
    const std::string lowered = ascii_lower(name_stem);
    if (!lowered.starts_with(key)) continue;

    Candidate candidate{folder / name, {}};
    std::string_view rest = std::string_view(lowered).substr(key.size());
    while (!rest.empty()) {
      const auto cut = rest.find_first_of(kSeparators);
      // For "Movie.mkv" and "Movie.ja[cc].srt" the rest is ".ja[cc]". The leading dot gives a cut
      // at 0 and no word; then "ja" and "cc" are added.
      if (cut != 0) candidate.words.emplace_back(rest.substr(0, cut));
      // Needed before the next step: npos + 1 wraps to 0, which would remove nothing and loop for
      // ever.
      if (cut == std::string_view::npos) break;
      rest.remove_prefix(cut + 1);
    }
    f(candidate);
  }
}

// The spans point into the constant arrays above, so they stay valid after the return. Another
// language gives nothing, and find_translation then finds no file.
std::optional<Tags> translation_tags(std::string_view native) {
  if (native == "zh") return Tags(kOtherTags).first(kChineseTagCount);
  if (native == "en") return Tags(kEnglishTags);
  if (native == "vi") return Tags(kVietnameseTags);
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<fs::path>> list_folder(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::vector<fs::path> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // An error partway ends the listing but keeps the names read so far; only a folder that cannot
    // be opened gives nothing.
    if (ec) break;
    // Bare names, because for_each_candidate joins them to the folder again.
    names.push_back(it->path().filename());
  }
  return names;
}

std::optional<fs::path> find_subtitle(const fs::path& video, const ListFolder& list) {
  std::optional<fs::path> choice;
  // Lower is better: 0 for a Japanese tag, 1 for no extra words, 2 for words that are no known
  // tag. 3 means nothing chosen yet.
  int choice_rank = 3;
  for_each_candidate(video, list, [&](const Candidate& c) {
    int rank;
    // Tested before the other languages, so "movie.ja.en.srt" counts as Japanese instead of being
    // skipped.
    if (any_word_in(c.words, kJapaneseTags)) {
      rank = 0;
    } else if (c.words.empty()) {
      rank = 1;
    } else if (any_word_in(c.words, kOtherTags)) {
      return;
    } else {
      rank = 2;
    }
    if (rank < choice_rank) {
      choice = c.path;
      choice_rank = rank;
    }
  });
  return choice;
}

std::optional<fs::path> find_translation(const fs::path& video, std::string_view native,
                                         const ListFolder& list) {
  const auto tags = translation_tags(native);
  if (!tags) return std::nullopt;
  std::optional<fs::path> choice;
  bool choice_is_japanese = false;
  for_each_candidate(video, list, [&](const Candidate& c) {
    if (!any_word_in(c.words, *tags)) return;
    const bool japanese = any_word_in(c.words, kTranslationJapaneseTags);
    // A file without a Japanese tag replaces a bilingual one, but not the reverse: for "zh",
    // "movie.zh.srt" wins over "movie.ja.zh.srt" in either listing order.
    if (!choice || (choice_is_japanese && !japanese)) {
      choice = c.path;
      choice_is_japanese = japanese;
    }
  });
  return choice;
}

}  // namespace tessoru::media
