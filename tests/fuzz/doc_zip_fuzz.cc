// DOCX and EPUB readers on any bytes: an archive, its entries and their XML either give
// paragraphs or the learner's message, never a crash; an EPUB whose chapters are parsed on other
// threads gives the same.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <thread>
#include <vector>

#include "reading/packaged.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto docx = tessoru::doc::docx_paragraphs(bytes);
  auto epub = tessoru::doc::epub_paragraphs(bytes);
  if (epub && epub->empty()) __builtin_trap();  // an EPUB without text is refused
  if (!docx && docx.error().empty()) __builtin_trap();
  tessoru::doc::Jobs jobs;
  jobs.width = 3;
  jobs.run = [](std::size_t count, const std::function<void(std::size_t)>& job) {
    std::vector<std::jthread> threads;
    for (std::size_t k = 1; k < count; ++k) threads.emplace_back([&job, k] { job(k); });
    if (count > 0) job(0);
  };
  if (tessoru::doc::epub_paragraphs(bytes, jobs) != epub) __builtin_trap();
  return 0;
}
