#pragma once
// The part of speech, pitch accent and Chinese gloss of every row of a word list.
//
// What the analyser and the dictionaries say of a saved word is kept between lists (the page asks
// for the whole list again after every change) and in a file beside the learning database, so
// that only new or changed words are looked up, also on the first list after a restart. Each kind
// of field belongs to the source it came from: a source loaded from another file finds its fields
// again; a source still loading leaves its fields out.

#include <string_view>
#include <vector>

#include "app/router/records.h"

namespace tessoru_base {
class TaskRuntime;
}

namespace tessoru {

struct AppState;

// The file beside the learning database.
inline constexpr std::string_view kWordFieldsFile = "word-fields.db";

// Fills `pos`, `accent` and `zh` of the rows, which are the whole list of `lang`: words no longer
// listed are forgotten. With a runtime, the look-ups run on its blocking pool as well, and after a
// long pass the fields found are written to the file there once the rows are filled (the next
// call waits for that write).
void fill_dict_fields(AppState& state, std::string_view lang, std::vector<VocabRowDto>& rows,
                      tessoru_base::TaskRuntime* runtime);

}  // namespace tessoru
