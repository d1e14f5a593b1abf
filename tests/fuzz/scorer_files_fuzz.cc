// The scorer's meta.json and vocab.json on any bytes: both readers answer a value or an error,
// and an accepted text answers the same twice.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "score-jp/scorer_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto meta = tessoru_score_jp::read_meta(text);
  const auto vocab = tessoru_score_jp::read_vocab(text);
  if (vocab) {
    // Every file the vocabulary reader takes is JSON, which the lenient meta reader takes too.
    if (!meta) __builtin_trap();
    (void)tessoru_score_jp::unk_id_of(*vocab);
    (void)tessoru_score_jp::spells_kana_only(*vocab);
  }
  return 0;
}
