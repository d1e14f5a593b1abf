// Document import through the real router, answers serialised as the page gets them: doc_open of
// a 10 MB text and of a 100-chapter EPUB made from the benchmark sentences, and doc_split of the
// 20,000 sentences as page texts.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/router/command_context.h"
#include "app/router/router.h"
#include "app/state/app_state.h"
#include "app/state/state_registry.h"
#include "base/json_writer.h"
#include "reading/zip_fixture.h"

namespace {

using namespace tessoru;
using tessoru_base::ipc::Answer;
using tessoru_base::ipc::Call;
using tessoru_base::ipc::Reply;
namespace fs = std::filesystem;

constexpr std::size_t kTextBytes = 10'000'000;
constexpr std::size_t kChapters = 100;

// The benchmark sentences (TESSORU_BENCH_SENTENCES names another file).
std::vector<std::string> sentences() {
  const char* path = std::getenv("TESSORU_BENCH_SENTENCES");
  std::ifstream in(path ? path : "/work/shared/data/ja-sentences.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string xml_escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

struct Fixture {
  std::vector<std::string> lines = sentences();
  fs::path dir = fs::temp_directory_path() / ("tessoru-doc-bench-" + std::to_string(::getpid()));
  StateRegistry states;
  Router router{{&states, std::make_shared<HeadlessApp>("0"), nullptr, {}}};
  std::string txt_call;
  std::string epub_call;
  std::string split_call;

  Fixture() {
    states.publish(std::make_shared<AppState>());
    if (lines.empty()) return;
    fs::create_directories(dir);
    // The sentences over and over, ten lines to a paragraph, up to 10 MB.
    std::string text;
    for (std::size_t i = 0; text.size() < kTextBytes; ++i) {
      text += lines[i % lines.size()];
      text += (i % 10 == 9) ? "\n\n" : "\n";
    }
    std::ofstream(dir / "book.txt", std::ios::binary) << text;
    // Each sentence once, as the paragraphs of 100 chapters.
    std::vector<std::string> chapters(kChapters);
    for (std::size_t i = 0; i < lines.size(); ++i)
      chapters[i * kChapters / lines.size()] += "<p>" + xml_escaped(lines[i]) + "</p>";
    std::ofstream(dir / "book.epub", std::ios::binary) << doc::testing::make_epub(chapters);

    txt_call = tessoru_base::json::to_json(nlohmann::json{{"path", (dir / "book.txt").string()}});
    epub_call = tessoru_base::json::to_json(nlohmann::json{{"path", (dir / "book.epub").string()}});
    split_call = tessoru_base::json::to_json(nlohmann::json{{"paras", lines}});
  }
  ~Fixture() { fs::remove_all(dir); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void run(benchmark::State& bench, const char* name, const std::string& body) {
  auto& f = fixture();
  if (f.lines.empty()) {
    bench.SkipWithError("no benchmark sentences");
    return;
  }
  std::size_t bytes = 0;
  bool ok = true;
  for (auto _ : bench) {
    Call call;
    call.name = name;
    call.body = body;
    call.reply = std::make_shared<Reply>([&](Answer a) {
      ok = ok && a.kind == Answer::Kind::kJson;
      bytes = a.data.size();
    });
    f.router.route(std::move(call));
  }
  if (!ok) bench.SkipWithError("the command failed");
  bench.counters["answer_bytes"] = static_cast<double>(bytes);
}

void BM_DocOpenText10MB(benchmark::State& bench) {
  run(bench, "doc_open", fixture().txt_call);
}
BENCHMARK(BM_DocOpenText10MB)->Unit(benchmark::kMillisecond);

void BM_DocOpenEpub100Chapters(benchmark::State& bench) {
  run(bench, "doc_open", fixture().epub_call);
}
BENCHMARK(BM_DocOpenEpub100Chapters)->Unit(benchmark::kMillisecond);

void BM_DocSplit20000Paragraphs(benchmark::State& bench) {
  run(bench, "doc_split", fixture().split_call);
}
BENCHMARK(BM_DocSplit20000Paragraphs)->Unit(benchmark::kMillisecond);

}  // namespace
