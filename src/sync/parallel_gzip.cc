/*
 * Compresses one input on several threads and joins the results into a single gzip stream. The
 * calling thread cuts the input into pieces, `compress` fills in each piece's output, CRC and
 * error, and after all threads have joined the pieces are appended in input order between one
 * header and one trailer. The threads share the piece list without a lock, because no two of them
 * touch the same piece.
 */
#include "sync/parallel_gzip.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include "base/threads.h"

namespace tessoru::sync {
namespace {

constexpr std::size_t kWindow = 32 * 1024;
constexpr unsigned kMaxThreads = 8;

// The two views point into the caller's bytes, which must outlive the compression.
struct Piece {
  std::string_view input;
  std::string_view dictionary;  // the window before it; empty for the first piece
  bool last = false;
  std::string output;
  uLong crc = 0;
  std::string error;
};

std::string zlib_text(int code, const z_stream& z) {
  if (z.msg != nullptr) return z.msg;
  return zError(code);
}

// One piece as raw deflate data: ending with a sync flush, or finished for the last piece.
void compress(Piece& p, int level) {
  p.crc =
      crc32(0L, reinterpret_cast<const Bytef*>(p.input.data()), static_cast<uInt>(p.input.size()));
  z_stream z{};
  // Negative window bits give raw deflate without header or trailer, which lets the outputs be
  // strung together.
  int rc = deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) {
    p.error = zlib_text(rc, z);
    return;
  }
  if (!p.dictionary.empty()) {
    // Matches may reach back into the previous piece, whose bytes a reader has already unpacked by
    // then.
    deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(p.dictionary.data()),
                         static_cast<uInt>(p.dictionary.size()));
  }
  // `deflate` is called just once, so the buffer must hold the worst case plus the flush marker.
  p.output.resize(deflateBound(&z, static_cast<uLong>(p.input.size())) + 16);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(p.input.data()));
  z.avail_in = static_cast<uInt>(p.input.size());
  z.next_out = reinterpret_cast<Bytef*>(p.output.data());
  z.avail_out = static_cast<uInt>(p.output.size());
  rc = deflate(&z, p.last ? Z_FINISH : Z_SYNC_FLUSH);
  const bool done = p.last ? rc == Z_STREAM_END : rc == Z_OK && z.avail_in == 0;
  if (!done) p.error = zlib_text(rc, z);
  p.output.resize(z.total_out);
  deflateEnd(&z);
}

void put_le32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

}  // namespace

std::expected<std::string, std::string> parallel_gzip(std::string_view bytes, int level,
                                                      std::size_t piece) {
  // A piece shorter than the window would make `at - kWindow` below wrap under zero for the second
  // piece.
  piece = std::max(piece, kWindow);
  std::vector<Piece> pieces;
  // Empty input still gets one empty piece, so the stream is complete. With 128 KiB pieces, 300
  // KiB are cut into 128, 128 and 44.
  for (std::size_t at = 0; at < bytes.size() || pieces.empty(); at += piece) {
    Piece p;
    p.input = bytes.substr(at, piece);
    if (at > 0) p.dictionary = bytes.substr(at - kWindow, kWindow);
    pieces.push_back(p);
    if (at + piece >= bytes.size()) break;
  }
  pieces.back().last = true;

  // The library may report 0 cores when it cannot tell.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t workers = std::min<std::size_t>({cores, kMaxThreads, pieces.size()});
  auto work = [&](std::size_t first) {
    // Workers stride through the list: with five pieces and two workers, one takes 0, 2 and 4, the
    // other 1 and 3.
    for (std::size_t i = first; i < pieces.size(); i += workers) compress(pieces[i], level);
  };
  std::vector<tessoru_base::Thread> threads;
  for (std::size_t t = 1; t < workers; ++t) {
    auto started = tessoru_base::spawn_thread("tessoru-gzip", [&work, t] { work(t); });
    if (started) {
      threads.push_back(std::move(*started));
    } else {
      work(t);  // no thread to be had: this piece set is done here
    }
  }
  work(0);
  for (auto& t : threads) t.join();

  // The length is explicit because the header contains zero bytes, which would otherwise end the
  // string.
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
  uLong crc = crc32(0L, Z_NULL, 0);
  for (const auto& p : pieces) {
    if (!p.error.empty()) return std::unexpected(p.error);
    out += p.output;
    // Combining needs the length of the uncompressed piece, and the order of the input.
    crc = crc32_combine(crc, p.crc, static_cast<z_off_t>(p.input.size()));
  }
  put_le32(out, static_cast<std::uint32_t>(crc));
  put_le32(out, static_cast<std::uint32_t>(bytes.size() & 0xffffffffu));
  return out;
}

}  // namespace tessoru::sync
