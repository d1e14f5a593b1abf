/*
 * Gathers paragraph text while `scan_xml` walks the document and calls `start`, `text` and `end`
 * on a `ParagraphCollector`, which counts open elements against its `Rules`. A paragraph runs from
 * the outermost paragraph tag to its end, so nested ones flow into a single string. The scan's
 * result is ignored: after a failure, the paragraphs completed so far remain.
 */
#include "reading/xml_paragraphs.h"

#include <algorithm>
#include <optional>

#include "reading/xml_scan.h"

namespace tessoru::doc {
namespace {

// DOCX already uses all three; a fourth tag given to `xml_paragraphs` would be dropped silently.
constexpr std::size_t kMaxBreakTags = 3;

struct Rules {
  // Tags that open a paragraph; breaks count only inside a paragraph the first of them opened.
  std::vector<std::string_view> paragraph_tags;
  // When set, only text inside this tag counts; otherwise all unskipped text of a paragraph does.
  std::optional<std::string_view> text_tag;
  std::vector<std::string_view> break_tags;
  // Tags whose text is never collected.
  std::vector<std::string_view> skipped_tags;
};

bool among(const std::vector<std::string_view>& tags, std::string_view name) {
  return std::find(tags.begin(), tags.end(), name) != tags.end();
}

class ParagraphCollector final : public XmlEvents {
 public:
  ParagraphCollector(const Rules& rules, std::vector<std::string>& out)
      : rules_(rules), paragraphs_(out) {}

  void start(std::string_view name, std::string_view, bool empty) override {
    if (empty) {
      // No open text tag is needed, so `<t>a</t><br/><t>b</t>` in a DOCX paragraph gives "a\nb".
      if (depth_ > 0 && breaks_ && !among(rules_.paragraph_tags, name) &&
          among(rules_.break_tags, name))
        current_ += '\n';
      return;
    }
    if (among(rules_.paragraph_tags, name)) {
      // The outermost tag decides for everything nested in it: in XHTML a `br` counts under `p`
      // but not under `h1`.
      if (depth_++ == 0) breaks_ = name == rules_.paragraph_tags.front();
    } else if (depth_ > 0 && name == rules_.text_tag) {
      ++open_text_;
    } else if (depth_ > 0 && among(rules_.skipped_tags, name)) {
      ++open_skipped_;
    }
  }

  void end(std::string_view name, bool empty) override {
    if (empty) return;
    if (among(rules_.paragraph_tags, name)) {
      // A stray end tag must not take the unsigned depth below zero.
      if (depth_ == 0) return;
      if (--depth_ == 0) {
        // Empty paragraphs are delivered too; `join` drops the blank ones.
        paragraphs_.push_back(std::move(current_));
        // A moved-from string has no promised content, so it is emptied before the next paragraph.
        current_.clear();
      }
    } else if (name == rules_.text_tag && open_text_ > 0) {
      --open_text_;
    } else if (open_skipped_ > 0 && among(rules_.skipped_tags, name)) {
      --open_skipped_;
    }
  }

  void text(std::string_view run, bool damaged) override {
    if (damaged || depth_ == 0 || open_skipped_ > 0) return;
    if (rules_.text_tag && open_text_ == 0) return;
    current_ += run;
  }

 private:
  // Held by reference, like the output list: both must outlive the collector.
  const Rules& rules_;
  std::size_t depth_ = 0;
  bool breaks_ = false;
  std::size_t open_text_ = 0;
  std::size_t open_skipped_ = 0;
  std::string current_;
  std::vector<std::string>& paragraphs_;
};

}  // namespace

std::vector<std::string> xml_paragraphs(std::string_view xml, std::string_view paragraph_tag,
                                        const std::vector<std::string_view>& text_tags,
                                        const std::vector<std::string_view>& break_tags) {
  Rules rules;
  rules.paragraph_tags = {paragraph_tag};
  // Only the first text tag is used.
  if (!text_tags.empty()) rules.text_tag = text_tags.front();
  rules.break_tags.assign(break_tags.begin(),
                          break_tags.begin() + std::min(break_tags.size(), kMaxBreakTags));
  std::vector<std::string> out;
  ParagraphCollector collector(rules, out);
  (void)scan_xml(xml, collector);
  return out;
}

void xhtml_paragraphs(std::string_view xhtml, std::vector<std::string>& out) {
  // Skipping `rt` and `rp` keeps ruby readings out, so 漢字 is not followed by its kana. Results are
  // appended to `out`, whatever it already holds.
  static const Rules rules{{"p", "h1", "h2"}, std::nullopt, {"br"}, {"rt", "rp"}};
  ParagraphCollector collector(rules, out);
  (void)scan_xml(xhtml, collector);
}

}  // namespace tessoru::doc
