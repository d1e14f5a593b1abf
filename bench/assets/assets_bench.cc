// Throughput of the two heavy asset paths on 256 MiB: downloading an archive from the loopback
// asset server (streamed to disk and hashed in one pass), and opening an enciphered archive of
// incompressible members into the in-memory file map (read, decrypt, gunzip, split).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "assets/download.h"
#include "assets/file_map.h"
#include "base/digest.h"
#include "fakes/asset_server_fake.h"
#include "fixtures/archive_test_key.h"
#include "fixtures/build_dirs.h"

namespace {

namespace fs = std::filesystem;
// Each benchmark prepares 256 MiB of random content in its own scratch folder, times three passes
// over it, and deletes the folder. The download side serves the content from a local fake server
// and fetches it through an entry that describes it; the decrypt side seals files with the
// command-line tool and opens the result with the matching key. Both count throughput in bytes of
// plain content, kSize per iteration.
constexpr std::size_t kSize = std::size_t{256} << 20;

// The process id keeps concurrent runs apart, and remove_all clears what an earlier process with
// the same id may have left. The caller deletes the folder.
fs::path scratch(const char* what) {
  const fs::path p = fs::temp_directory_path() /
                     ("tessoru-bench-" + std::string(what) + "-" + std::to_string(::getpid()));
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

std::string random_bytes(std::size_t n) {
  return tessoru_base::random_bytes(n);
}

void BM_DownloadAsset(benchmark::State& state) {
  // The server must outlive the loop. Its address reaches download_asset through the environment,
  // since no argument carries it, so the variable is set before the first download.
  tessoru_fakes::AssetServerFake server;
  ::setenv("TESSORU_ASSETS_BASE", server.base_url().c_str(), 1);
  const std::string body = random_bytes(kSize);
  server.serve("big.enc", tessoru_fakes::ServedFile{body});
  // Digest and size are taken from the very bytes being served, so the entry describes them
  // exactly.
  const tessoru_assets::AssetEntry entry{"c", "big.enc", tessoru_base::digest_hex(body),
                                         body.size(), true};
  const fs::path root = scratch("download");
  for (auto _ : state) {
    auto done = tessoru_assets::download_asset("kokoro", entry, root, {});
    if (!done) state.SkipWithError(done.error().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
  fs::remove_all(root);
}
BENCHMARK(BM_DownloadAsset)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_DecryptModel(benchmark::State& state) {
  const fs::path dir = scratch("decrypt");
  fs::create_directories(dir / "model");
  // Four parts of 64 MiB add up to kSize. Each temporary stream closes at the end of its
  // statement, so the data is written out before the seal command reads it.
  for (int i = 0; i < 4; ++i)
    std::ofstream(dir / "model" / ("part" + std::to_string(i) + ".bin"), std::ios::binary)
        << random_bytes(kSize / 4);
  const std::string seal = tessoru_test::binary_dir().string() +
                           "/bin/tessoru-archive seal --key-hex " +
                           tessoru_test::kArchiveTestKeyHex + " '" + (dir / "model").string() +
                           "' '" + (dir / "model.enc").string() + "'";
  if (std::system(seal.c_str()) != 0) {
    state.SkipWithError("tessoru-archive seal failed");
    return;
  }
  // Only model.enc is read from here on, so the plain parts need not take up disk space during the
  // timing.
  fs::remove_all(dir / "model");
  const auto key = tessoru_test::archive_test_key();
  for (auto _ : state) {
    auto map = tessoru_assets::decrypt_model(dir / "model.enc", key);
    if (!map) state.SkipWithError(map.error().c_str());
    benchmark::DoNotOptimize(map);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
  fs::remove_all(dir);
}
BENCHMARK(BM_DecryptModel)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
