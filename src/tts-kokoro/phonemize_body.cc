/*
 * Picks the conversion for a voice and, for voices that work on single runs, cuts the clause and
 * stitches it together again. A run grows character by character until a blank or a mark
 * interrupts it, then it is converted and appended before that separator is written, so the output
 * keeps the order of the input. An error from a run function ends the conversion at once and
 * discards what was already written.
 */
#include "tts-kokoro/phonemize_body.h"

#include "base/unicode.h"
#include "tts-kokoro/english_g2p.h"
#include "tts-kokoro/japanese_run.h"
#include "tts-kokoro/other_voices.h"
#include "tts-kokoro/punctuation.h"

namespace tessoru_tts_kokoro::g2p::espeak_compat {
namespace {

using RunResult = std::expected<std::string, ESpeakError>;

bool ascii_digit(char32_t c) {
  return c >= U'0' && c <= U'9';
}

// "," or "." (or full-width) inside the clause between two ASCII digits belongs to its run.
bool digit_separator(const std::u32string& s, std::size_t i) {
  // The comma and full stop are clause punctuation, so without this test "3,5" would reach the
  // voice as two runs. Each separator is judged by its direct neighbours: in "1,234.5" both stay,
  // while the last mark of "3.14." does not.
  const char32_t c = s[i];
  if (c != U',' && c != U'.' && c != U'，' && c != U'．') return false;
  return i > 0 && i + 1 < s.size() && ascii_digit(s[i - 1]) && ascii_digit(s[i + 1]);
}

template <class RunFn>
RunResult convert_runs(std::string_view clause, RunFn&& run_fn) {
  const std::u32string s = tessoru_base::unicode::code_points(clause);
  std::string out;
  std::string run;
  const auto flush = [&]() -> std::expected<void, ESpeakError> {
    if (run.empty()) return {};
    // The function sees a view into `run`, so the buffer is cleared only after the result has been
    // appended.
    RunResult converted = run_fn(std::string_view(run));
    if (!converted) return std::unexpected(std::move(converted.error()));
    out += *converted;
    run.clear();
    return {};
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char32_t c = s[i];
    if (is_run_char(c) || digit_separator(s, i)) {
      // A digit separator goes in as written, not normalized; the voice's own rules receive it.
      tessoru_base::unicode::append_utf8(run, c);
      continue;
    }
    if (auto ok = flush(); !ok) return std::unexpected(std::move(ok.error()));
    if (tessoru_base::unicode::is_white_space(c)) {
      // Each white space character gives one blank; `tidy_spacing` merges neighbouring ones later.
      out.push_back(' ');
    } else {
      tessoru_base::unicode::append_utf8(out, normalize_punctuation(c));
    }
  }
  // No separator follows a run that reaches the end of the clause, so it is converted here.
  if (auto ok = flush(); !ok) return std::unexpected(std::move(ok.error()));
  return out;
}

// A run function that cannot fail.
template <std::string (*Fn)(std::string_view)>
RunResult infallible(std::string_view run) {
  return Fn(run);
}

}  // namespace

std::expected<std::string, ESpeakError> phonemize_body(std::string_view clause, CompatVoice voice) {
  switch (voice) {
    case CompatVoice::en_us:
      return phonemize_english(clause, /*british=*/false);
    case CompatVoice::en_gb:
      return phonemize_english(clause, /*british=*/true);
    case CompatVoice::fr:
      return phonemize_french(clause);
    case CompatVoice::ja:
      // Passed without the `infallible` wrapper because this run function reports errors itself.
      return convert_runs(clause, phonemize_japanese_run);
    case CompatVoice::cmn:
      return convert_runs(clause, infallible<phonemize_chinese_run>);
    case CompatVoice::ko:
      return convert_runs(clause, infallible<phonemize_korean_run>);
    case CompatVoice::de:
      return convert_runs(clause, infallible<phonemize_german_word>);
    case CompatVoice::it:
      return convert_runs(clause, infallible<phonemize_italian_run>);
    case CompatVoice::pt:
      return convert_runs(clause, infallible<phonemize_portuguese_run>);
    case CompatVoice::es:
      return convert_runs(clause, infallible<phonemize_spanish_run>);
    case CompatVoice::hi:
      return convert_runs(clause, infallible<phonemize_hindi_run>);
  }
  // A voice value that matches no case gets its clause back unconverted.
  return std::string(clause);
}

}  // namespace tessoru_tts_kokoro::g2p::espeak_compat
