#pragma once
// Ideographs written with the look-alike characters some fonts map them to.
//
// A PDF's text layer often gives common kanji as the Kangxi radical or the compatibility
// ideograph that shares their glyph (一 as U+2F00, 雨 as U+2FAC): such text matches no dictionary
// entry and would be saved as other characters. These are mapped to the unified ideographs.

#include <string>
#include <string_view>

namespace tessoru::doc {

// `text` with each Kangxi radical (U+2F00–U+2FD5), CJK radical supplement (U+2E80–U+2EF3) and CJK
// compatibility ideograph (U+F900–U+FAD9) replaced by its NFKC form; nothing else changes.
std::string unify_ideographs(std::string_view text);

// Whether `unify_ideographs` has anything to look at in `text`: a character of those ranges.
bool has_variant_ideographs(std::string_view text);

}  // namespace tessoru::doc
