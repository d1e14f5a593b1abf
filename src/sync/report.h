#pragma once
// What one sync run did.

#include <cstdint>

#include "base/json_writer.h"

namespace tessoru::sync {

struct SyncReport {
  std::uint64_t pushed = 0;    // card rows uploaded
  std::uint64_t pulled = 0;    // cloud rows applied here
  std::uint64_t imported = 0;  // cloud-only words added here
  std::uint64_t words = 0;     // entries of the uploaded content map
  std::uint64_t audio = 0;     // speech files uploaded

  void write_json(tessoru_base::json::Writer& w) const {
    w.begin_object()
        .field("pushed", pushed)
        .field("pulled", pulled)
        .field("imported", imported)
        .field("words", words)
        .field("audio", audio)
        .end_object();
  }
  friend bool operator==(const SyncReport&, const SyncReport&) = default;
};

}  // namespace tessoru::sync
