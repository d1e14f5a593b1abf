#include "app/reading/doc_commands.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <future>
#include <variant>

#include "app/state/app_state.h"
#include "base/cpus.h"
#include "base/named_file.h"
#include "base/unicode.h"
#include "reading/ideographs.h"
#include "reading/open.h"
#include "reading/read_capped.h"

namespace tessoru {
namespace {

void replace_open_doc(AppState& state, const std::string& path) {
  auto open = std::make_shared<OpenDoc>(open_doc_for(path));
  // A broken slot keeps what it had; the command still answers.
  (void)state.doc.with([&](auto& slot) { slot = std::move(open); });
}

std::string pdf_failure(const std::string& path, const doc::ReadError& error) {
  if (const auto* large = std::get_if<doc::TooLarge>(&error))
    return fmt::format(
        "这份 PDF 有 {} MB,太大了(上限 {} MB)。这么大的多半是扫描件,而扫描件没有文本层,"
        "逐句学用不了。",
        large->size / doc::kMiB, kMaxPdfBytes / doc::kMiB);
  return fmt::format("读不到这个文件:{}",
                     tessoru_base::named_file_error_text(path, std::get<std::error_code>(error)));
}

// A book's record is cut into at most this many pieces written at once.
constexpr std::size_t kMaxPieces = 8;

// Jobs on the runtime's blocking pool, the first on the calling thread; every job has ended
// before `run` returns, also when one of them throws.
doc::Jobs jobs_on(tessoru_base::TaskRuntime& runtime) {
  doc::Jobs jobs;
  jobs.width = std::clamp<std::size_t>(tessoru_base::usable_cpus(), 1, kMaxPieces);
  jobs.run = [&runtime](std::size_t count, const std::function<void(std::size_t)>& job) {
    std::vector<std::future<void>> running;
    running.reserve(count);
    std::exception_ptr failed;
    try {
      for (std::size_t k = 1; k < count; ++k)
        running.push_back(runtime.run_blocking([&job, k] { job(k); }));
      if (count > 0) job(0);
    } catch (...) {
      failed = std::current_exception();
    }
    for (auto& r : running) r.wait();
    for (auto& r : running) {
      try {
        r.get();
      } catch (...) {
        if (!failed) failed = std::current_exception();
      }
    }
    if (failed) std::rethrow_exception(failed);
  };
  return jobs;
}

}  // namespace

OpenDoc open_doc_for(const std::string& path) {
  const std::string stem = std::filesystem::path(path).stem().native();
  const bool usable = !stem.empty() && tessoru_base::unicode::is_valid_utf8(stem);
  return OpenDoc{path, usable ? stem : "文档"};
}

std::expected<doc::DocText, std::string> open_document(AppState& state, const std::string& path,
                                                       const doc::Jobs& jobs) {
  auto text = doc::open_text(path, jobs);
  if (text) replace_open_doc(state, path);
  return text;
}

void remember_document(AppState& state, const std::string& path) {
  replace_open_doc(state, path);
}

std::expected<std::string, std::string> pdf_bytes(const std::string& path) {
  // The size on record refuses a large file before anything is read; the capped read also stops
  // a device or a growing file at the limit.
  auto bytes = doc::read_capped(path, kMaxPdfBytes);
  if (!bytes) return std::unexpected(pdf_failure(path, bytes.error()));
  return std::move(*bytes);
}

namespace doc_commands {

// The record of a book runs to tens of megabytes; it is written straight from the text.
Outcome doc_open(Invocation& inv) {
  const doc::Jobs jobs = jobs_on(inv.runtime());
  auto text = open_document(inv.state(), inv.get<std::string>("path"), jobs);
  if (!text) return fail(std::move(text.error()));
  return Body{Body::Kind::kJson, doc::finish_json(*text, jobs)};
}

Outcome doc_bytes(Invocation& inv) {
  auto bytes = pdf_bytes(inv.get<std::string>("path"));
  if (!bytes) return fail(std::move(bytes.error()));
  return answer_bytes(std::move(*bytes));
}

Outcome doc_remember(Invocation& inv) {
  remember_document(inv.state(), inv.get<std::string>("path"));
  return answer_null();
}

Outcome doc_split(Invocation& inv) {
  // A PDF's text layer may give common kanji as the radicals that share their glyphs.
  const auto& paras = inv.get<std::vector<std::string>>("paras");
  if (std::none_of(paras.begin(), paras.end(),
                   [](const std::string& p) { return doc::has_variant_ideographs(p); }))
    return Body{Body::Kind::kJson,
                doc::finish_json(doc::join(paras, "pdf"), jobs_on(inv.runtime()))};
  std::vector<std::string> unified;
  unified.reserve(paras.size());
  for (const auto& p : paras) unified.push_back(doc::unify_ideographs(p));
  return Body{Body::Kind::kJson,
              doc::finish_json(doc::join(unified, "pdf"), jobs_on(inv.runtime()))};
}

}  // namespace doc_commands

}  // namespace tessoru
