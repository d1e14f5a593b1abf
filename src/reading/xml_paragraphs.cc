#include "reading/xml_paragraphs.h"

#include <algorithm>
#include <optional>

#include "reading/xml_scan.h"

namespace tessoru::doc {
namespace {

constexpr std::size_t kMaxBreakTags = 3;

class ParagraphCollector final : public XmlEvents {
 public:
  ParagraphCollector(std::string_view paragraph_tag, std::optional<std::string_view> text_tag,
                     std::vector<std::string_view> break_tags)
      : paragraph_tag_(paragraph_tag), text_tag_(text_tag), break_tags_(std::move(break_tags)) {}

  void start(std::string_view name, const char**, bool empty) override {
    if (empty) {
      if (depth_ > 0 && name != paragraph_tag_ && is_break(name)) current_ += '\n';
      return;
    }
    if (name == paragraph_tag_) {
      ++depth_;
    } else if (depth_ > 0 && name == text_tag_) {
      ++open_text_;
    }
  }

  void end(std::string_view name, bool empty) override {
    if (empty) return;
    if (name == paragraph_tag_) {
      if (depth_ == 0) return;
      if (--depth_ == 0) {
        paragraphs_.push_back(std::move(current_));
        current_.clear();
      }
    } else if (name == text_tag_ && open_text_ > 0) {
      --open_text_;
    }
  }

  void text(std::string_view run, bool damaged) override {
    if (damaged || depth_ == 0) return;
    if (text_tag_ && open_text_ == 0) return;
    current_ += run;
  }

  std::vector<std::string> take() { return std::move(paragraphs_); }

 private:
  bool is_break(std::string_view name) const {
    return std::find(break_tags_.begin(), break_tags_.end(), name) != break_tags_.end();
  }

  std::string_view paragraph_tag_;
  std::optional<std::string_view> text_tag_;
  std::vector<std::string_view> break_tags_;
  std::size_t depth_ = 0;
  std::size_t open_text_ = 0;
  std::string current_;
  std::vector<std::string> paragraphs_;
};

}  // namespace

std::vector<std::string> xml_paragraphs(std::string_view xml, std::string_view paragraph_tag,
                                        const std::vector<std::string_view>& text_tags,
                                        const std::vector<std::string_view>& break_tags) {
  std::optional<std::string_view> text_tag;
  if (!text_tags.empty()) text_tag = text_tags.front();
  std::vector<std::string_view> breaks(
      break_tags.begin(), break_tags.begin() + std::min(break_tags.size(), kMaxBreakTags));
  ParagraphCollector collector(paragraph_tag, text_tag, std::move(breaks));
  (void)scan_xml(xml, collector);
  return collector.take();
}

}  // namespace tessoru::doc
