// Document import through the real router, answers serialised as the page gets them: doc_open of
// a 10 MB text and of a 100-chapter EPUB made from the benchmark sentences, and doc_split of the
// 20,000 sentences as page texts. A book-sized EPUB (13.7 MB of text in 4.9 MB) is timed beside
// its floors: unzipping every entry with libarchive and walking the bytes of its markup once, and
// unzipping and parsing it with Python's zipfile and ElementTree. The commands run parts of their
// work on the runtime's threads, so their CPU time is the process's.

#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// The book-sized EPUB: the sentences in order and again, 50 to a paragraph with a heading for
// every 40 paragraphs and a ruby now and then, in chapters of about 140 KB, until the text holds
// 13.7 MB.
struct BookFixture {
  fs::path dir = fs::temp_directory_path() / ("tessoru-book-bench-" + std::to_string(::getpid()));
  std::string call;
  std::size_t text_bytes = 0;
  std::size_t file_bytes = 0;

  BookFixture() {
    const auto& lines = fixture().lines;
    if (lines.empty()) return;
    fs::create_directories(dir);
    std::vector<std::string> chapters(1);
    std::size_t in_chapter = 0;
    std::size_t paragraph = 0;
    for (std::size_t i = 0; text_bytes < 13'700'000; ++paragraph) {
      std::string& ch = chapters.back();
      if (paragraph % 40 == 0) ch += "<h2>第" + std::to_string(paragraph / 40 + 1) + "節</h2>";
      ch += paragraph % 7 == 0 ? "<p class=\"t\"><ruby>本<rt>ほん</rt></ruby>" : "<p class=\"t\">";
      for (int k = 0; k < 50; ++k, ++i) {
        const std::string& line = lines[i % lines.size()];
        ch += xml_escaped(line);
        text_bytes += line.size();
      }
      ch += "</p>\n";
      if (ch.size() - in_chapter > 140'000) {
        chapters.emplace_back();
        in_chapter = 0;
      }
    }
    const std::string epub = doc::testing::make_epub(chapters);
    file_bytes = epub.size();
    std::ofstream(dir / "book.epub", std::ios::binary) << epub;
    call = tessoru_base::json::to_json(nlohmann::json{{"path", (dir / "book.epub").string()}});
  }
  ~BookFixture() { fs::remove_all(dir); }
};

BookFixture& book() {
  static BookFixture f;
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
BENCHMARK(BM_DocOpenText10MB)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_DocOpenEpub100Chapters(benchmark::State& bench) {
  run(bench, "doc_open", fixture().epub_call);
}
BENCHMARK(BM_DocOpenEpub100Chapters)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_DocOpenEpubBook(benchmark::State& bench) {
  run(bench, "doc_open", book().call);
  bench.counters["file_bytes"] = static_cast<double>(book().file_bytes);
  bench.counters["text_bytes"] = static_cast<double>(book().text_bytes);
}
BENCHMARK(BM_DocOpenEpubBook)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The floor: the file read, every entry unzipped, and the markup walked once (tags counted, the
// bytes between them summed).
void BM_UnzipAndWalkEpubBook(benchmark::State& bench) {
  const auto& f = book();
  if (f.call.empty()) {
    bench.SkipWithError("no benchmark sentences");
    return;
  }
  std::size_t tags = 0;
  std::size_t text = 0;
  for (auto _ : bench) {
    std::ifstream in(f.dir / "book.epub", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    archive* a = archive_read_new();
    archive_read_support_format_zip(a);
    archive_read_open_memory(a, bytes.data(), bytes.size());
    archive_entry* entry = nullptr;
    tags = 0;
    text = 0;
    std::string data;
    while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
      data.clear();
      char buffer[65536];
      for (la_ssize_t n; (n = archive_read_data(a, buffer, sizeof buffer)) > 0;)
        data.append(buffer, static_cast<std::size_t>(n));
      bool in_tag = false;
      for (char c : data) {
        if (c == '<') {
          in_tag = true;
          ++tags;
        } else if (c == '>') {
          in_tag = false;
        } else if (!in_tag) {
          ++text;
        }
      }
    }
    archive_read_free(a);
    benchmark::DoNotOptimize(tags);
    benchmark::DoNotOptimize(text);
  }
  bench.counters["tags"] = static_cast<double>(tags);
}
BENCHMARK(BM_UnzipAndWalkEpubBook)->Unit(benchmark::kMillisecond);

// The floor the slowness was first measured against: Python's zipfile and ElementTree, every
// entry unzipped and every XML one parsed and walked (elements counted, their text summed). The
// interpreter times each pass itself, so that its start and imports are not counted.
void BM_UnzipAndParseEpubBookPython(benchmark::State& bench) {
  const auto& f = book();
  if (f.call.empty()) {
    bench.SkipWithError("no benchmark sentences");
    return;
  }
  static constexpr const char* kScript = R"(
import io, sys, time, zipfile, xml.etree.ElementTree as ET
path, n = sys.argv[1], int(sys.argv[2])
for _ in range(n):
    t0 = time.perf_counter()
    data = open(path, 'rb').read()
    z = zipfile.ZipFile(io.BytesIO(data))
    elements = text = 0
    for name in z.namelist():
        body = z.read(name)
        if name.endswith(('.xhtml', '.html', '.xml', '.opf', '.ncx')):
            for e in ET.fromstring(body).iter():
                elements += 1
                text += len(e.text or '') + len(e.tail or '')
    print(time.perf_counter() - t0, elements, flush=True)
)";
  const std::string command = "python3 -c \"$TESSORU_EPUB_FLOOR\" '" + (f.dir / "book.epub").string() +
                              "' 1";
  ::setenv("TESSORU_EPUB_FLOOR", kScript, 1);
  double elements = 0;
  for (auto _ : bench) {
    FILE* p = ::popen(command.c_str(), "r");
    double seconds = -1;
    if (p != nullptr) {
      if (std::fscanf(p, "%lf %lf", &seconds, &elements) != 2) seconds = -1;
      ::pclose(p);
    }
    if (seconds < 0) return bench.SkipWithError("python3 could not walk the book");
    bench.SetIterationTime(seconds);
  }
  bench.counters["elements"] = elements;
}
BENCHMARK(BM_UnzipAndParseEpubBookPython)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_DocSplit20000Paragraphs(benchmark::State& bench) {
  run(bench, "doc_split", fixture().split_call);
}
BENCHMARK(BM_DocSplit20000Paragraphs)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
