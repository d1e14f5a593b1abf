#pragma once
// The process-wide settings of SQLite, made once before the first connection opens.

namespace tessoru_base {

// SQLite keeps no memory statistics: with them, every allocation of every connection takes one
// process-wide lock, and connections used side by side on several threads (the dictionary look-ups
// of a long word list) spend much of their time waiting on it. Nothing here reads the statistics
// or sets a heap limit. Statement journals stay in memory up to a few MiB (see the source). Call
// before opening a connection; once SQLite has started (a connection opened elsewhere first, by
// this process or a library it loads), the settings stay as they are, so the application calls it
// first thing.
void configure_sqlite();

}  // namespace tessoru_base
