// The loopback media server: a whole 256 MiB file, and 1,000 sequential 64 KiB range requests at
// random offsets (the player seeking), each over a connection of its own as the player makes them.

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "media/media_server.h"

namespace media = tessoru::media;
namespace fs = std::filesystem;

namespace {

// Starts a MediaServer on a temporary file of pseudo-random bytes and times complete HTTP fetches
// from it. big_file writes the file once per process and both benchmarks serve it, while fetch
// opens a connection, sends one GET and counts the body bytes that come back. The benchmarks
// compare that count with the expected size, so a failed or short answer is reported as an error.
constexpr std::uint64_t kFileSize = 256ull << 20;
constexpr std::uint64_t kPiece = 64ull << 10;

const fs::path& big_file() {
  static const fs::path path = [] {
    const fs::path p =
        fs::temp_directory_path() / ("tessoru-bench-" + std::to_string(::getpid()) + ".mp4");
    std::ofstream out(p, std::ios::binary);
    std::mt19937_64 random(7);
    std::vector<std::uint64_t> block(1 << 17);
    // The block is 131,072 words of 8 bytes, or 1 MiB, so 256 rounds fill the file exactly. The
    // fixed seed gives the same content in each run.
    for (std::uint64_t written = 0; written < kFileSize; written += block.size() * 8) {
      for (auto& word : block) word = random();
      out.write(reinterpret_cast<const char*>(block.data()),
                static_cast<std::streamsize>(block.size() * 8));
    }
    // atexit takes a plain function pointer, so the lambda cannot capture the path and builds it
    // again from the process id.
    std::atexit([] {
      fs::remove(fs::temp_directory_path() /
                 ("tessoru-bench-" + std::to_string(::getpid()) + ".mp4"));
    });
    return p;
  }();
  return path;
}

// One request; answers the body bytes received (head excluded).
std::uint64_t fetch(const media::MediaServer& server, const std::string& headers) {
  auto fd = media::connect_loopback(server.port());
  // Zero never equals a size the callers expect, so a refused connection shows up as their error.
  if (!fd) return 0;
  const std::string request =
      "GET /" + server.token() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n";
  media::send_all(*fd, request);
  // Kept between calls so that allocating 1 MiB is not part of each timed request.
  static thread_local std::vector<char> buffer(1 << 20);
  std::uint64_t total = 0;
  std::uint64_t head = 0;
  std::string start;
  while (true) {
    const auto n = media::receive_some(*fd, buffer.data(), buffer.size());
    if (n <= 0) break;
    // The head may arrive in pieces, so start gathers bytes until the blank line shows up. Its end
    // is an offset from the first byte received, which makes the final subtraction right even when
    // body bytes share a read with the head: 65,686 bytes with a 150-byte head leave 65,536.
    if (head == 0 && start.size() < 4096) {
      start.append(buffer.data(), static_cast<std::size_t>(std::min<std::ptrdiff_t>(n, 4096)));
      const auto end = start.find("\r\n\r\n");
      if (end != std::string::npos) head = end + 4;
    }
    total += static_cast<std::uint64_t>(n);
  }
  return total - head;
}

void BM_WholeFile(benchmark::State& state) {
  auto server = media::MediaServer::start(big_file());
  if (!server) {
    state.SkipWithError(server.error().c_str());
    return;
  }
  for (auto _ : state) {
    if (fetch(*server, "") != kFileSize) state.SkipWithError("short body");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_WholeFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RangeRequests(benchmark::State& state) {
  auto server = media::MediaServer::start(big_file());
  if (!server) {
    state.SkipWithError(server.error().c_str());
    return;
  }
  std::mt19937_64 random(11);
  std::vector<double> micros;
  for (auto _ : state) {
    micros.clear();
    for (int i = 0; i < 1000; ++i) {
      // The modulus keeps the whole piece inside the file. Both ends of an HTTP range are
      // inclusive, hence the - 1 below: an offset of 0 asks for bytes 0-65535.
      const std::uint64_t first = random() % (kFileSize - kPiece);
      const auto begin = std::chrono::steady_clock::now();
      const auto got = fetch(*server, "Range: bytes=" + std::to_string(first) + "-" +
                                          std::to_string(first + kPiece - 1) + "\r\n");
      micros.push_back(
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin)
              .count());
      if (got != kPiece) state.SkipWithError("short range");
    }
  }
  // The samples are those of the last iteration, 1,000 in all, so the median is element 500 and
  // the 99th percentile element 990.
  std::sort(micros.begin(), micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}
BENCHMARK(BM_RangeRequests)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
