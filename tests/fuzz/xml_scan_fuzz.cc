// The XML scanner on any bytes, under a depth limit taken from the first byte: it never reports
// more open elements than the limit, every end it reports closes the element opened last, and
// every text run it reports is valid UTF-8.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/unicode.h"
#include "reading/xml_scan.h"

namespace {

class Check final : public tessoru::doc::XmlEvents {
 public:
  explicit Check(std::size_t max_depth) : max_depth_(max_depth) {}

  void start(std::string_view name, std::string_view attributes, bool) override {
    if (!tessoru_base::unicode::is_valid_utf8(name)) __builtin_trap();
    (void)tessoru::doc::attribute_value(attributes, "id");
    open_.emplace_back(name);
    if (open_.size() > max_depth_) __builtin_trap();
  }
  void end(std::string_view name, bool) override {
    if (open_.empty() || open_.back() != name) __builtin_trap();
    open_.pop_back();
  }
  void text(std::string_view run, bool) override {
    if (!tessoru_base::unicode::is_valid_utf8(run)) __builtin_trap();
  }

 private:
  std::size_t max_depth_;
  std::vector<std::string> open_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t depth = data[0] % 16;
  const std::string_view xml(reinterpret_cast<const char*>(data + 1), size - 1);
  Check check(depth);
  (void)tessoru::doc::scan_xml(xml, check, depth);
  return 0;
}
