#pragma once
// The sentences of a text handed over one by one, so that a caller can store them in its own
// records without a second list of them.

#include <cstddef>
#include <functional>
#include <string_view>

#include "core/sentence.h"

namespace tessoru_core::sentence {

// The sentences `split` gives, handed to `sink` in order; for a large text `reserve` is told first
// how many there are.
void split_into(std::string_view text, const std::function<void(std::size_t count)>& reserve,
                const std::function<void(Sentence&&)>& sink);

}  // namespace tessoru_core::sentence
