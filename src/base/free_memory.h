#pragma once
// Hands the allocator's free memory back to the system.
//
// A command that builds a large answer (the word list of 50,000 words) frees most of what it made
// once the answer is written, but the allocator keeps those pages for later use, so the process
// stays as large as at its peak. Giving them back costs a walk over the free lists; call it after
// such an answer, not on every call.

namespace tessoru_base {

void give_back_free_memory();

}  // namespace tessoru_base
