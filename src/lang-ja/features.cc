#include "lang-ja/features.h"

namespace tessoru_lang_ja {

void Features::parse(std::string_view csv) {
  size_ = 0;
  kept_ = 0;
  scratch_.clear();
  if (csv.empty()) return;
  if (scratch_.capacity() < csv.size()) scratch_.reserve(csv.size());

  std::size_t i = 0;
  const std::size_t n = csv.size();
  while (true) {
    std::string_view field;
    if (i < n && csv[i] == '"') {
      // Quoted: up to the closing quote, "" standing for one quote.
      const std::size_t start = ++i;
      bool escaped = false;
      while (i < n) {
        if (csv[i] == '"') {
          if (i + 1 < n && csv[i + 1] == '"') {
            escaped = true;
            i += 2;
            continue;
          }
          break;
        }
        ++i;
      }
      field = csv.substr(start, i - start);
      if (i < n) ++i;  // the closing quote
      if (escaped && size_ < kKept) {
        const std::size_t at = scratch_.size();
        for (std::size_t k = 0; k < field.size(); ++k) {
          scratch_.push_back(field[k]);
          if (field[k] == '"') ++k;
        }
        field = std::string_view(scratch_).substr(at);
      }
      // Anything between the closing quote and the next comma belongs to the field's tail; skip it.
      while (i < n && csv[i] != ',') ++i;
    } else {
      const std::size_t start = i;
      while (i < n && csv[i] != ',') ++i;
      field = csv.substr(start, i - start);
    }
    if (size_ < kKept) {
      fields_[size_] = field.empty() ? std::string_view("*") : field;
      kept_ = size_ + 1;
    }
    ++size_;
    if (i >= n) break;
    ++i;  // the comma
  }
}

}  // namespace tessoru_lang_ja
