/*
 * Each test feeds a small XML string to xml_paragraphs and compares the returned list of paragraph
 * strings. The arguments after the XML are the paragraph tag, the tags whose text is collected and
 * the tags that become line feeds. The two wrappers docx() and xhtml() fix those arguments and
 * surround the body with a root element, so most cases state only a body and its paragraphs. The
 * last two tests call xml_paragraphs directly because they vary the tag lists or need the
 * document's own prologue.
 */
#include "reading/xml_paragraphs.h"

#include <gtest/gtest.h>

#include "reading/xml_scan.h"

namespace tessoru::doc {
namespace {

using Paras = std::vector<std::string>;

// The tag names are passed without the w: prefix, since names match by local part. A tab is in the
// break list, so it yields a line feed like br and cr.
Paras docx(const std::string& body) {
  return xml_paragraphs(R"(<w:document xmlns:w="urn:w"><w:body>)" + body + "</w:body></w:document>",
                        "p", {"t"}, {"br", "cr", "tab"});
}

// The empty list of text tags means that text anywhere inside a p is collected, however deep in
// inline elements.
Paras xhtml(const std::string& body) {
  return xml_paragraphs("<html><body>" + body + "</body></html>", "p", {}, {"br"});
}

TEST(XmlParagraphs, WordRulesAsTable) {
  struct Case {
    const char* what;
    std::string body;
    Paras want;
  };
  // In the last case docx() still appends its closing tags, so </w:body> meets an open w:t. The
  // second paragraph never gets its own end tag and only "a" is returned.
  const Case cases[] = {
      {"two runs and a tab",
       "<w:p><w:r><w:t>x</w:t></w:r><w:r><w:tab/></w:r><w:r><w:t>y</w:t></w:r></w:p>",
       {"x\ny"}},
      {"break and carriage return",
       "<w:p><w:r><w:t>a</w:t><w:br/><w:t>b</w:t><w:cr/></w:r></w:p>",
       {"a\nb\n"}},
      {"text outside w:t is not collected",
       "<w:p><w:r><w:rPr>style</w:rPr><w:t>in</w:t>out</w:r></w:p>",
       {"in"}},
      {"a nested paragraph joins the outer one",
       "<w:p><w:t>a</w:t><w:p><w:t>b</w:t></w:p><w:t>c</w:t></w:p><w:p><w:t>d</w:t></w:p>",
       {"abc", "d"}},
      {"an empty paragraph keeps its place", "<w:p></w:p><w:p><w:t> </w:t></w:p>", {"", " "}},
      {"a self-closing paragraph is ignored", "<w:p/><w:p><w:t>a</w:t></w:p>", {"a"}},
      {"a break as a start and end pair adds nothing",
       "<w:p><w:t>a</w:t><w:br></w:br><w:t>b</w:t></w:p>",
       {"ab"}},
      {"entities and character references",
       "<w:p><w:t>&lt;&amp;&gt;&quot;&apos;&#x732B;&#29483;</w:t></w:p>",
       {"<&>\"'猫猫"}},
      {"CDATA and comments are ignored", "<w:p><w:t>a<![CDATA[zz]]><!--c-->b</w:t></w:p>", {"ab"}},
      {"breaks outside a paragraph add nothing", "<w:br/><w:p><w:t>a</w:t></w:p>", {"a"}},
      {"an unfinished paragraph is dropped at the end",
       "<w:p><w:t>a</w:t></w:p><w:p><w:t>b",
       {"a"}},
  };
  for (const auto& c : cases) EXPECT_EQ(docx(c.body), c.want) << c.what;
}

TEST(XmlParagraphs, XhtmlRulesAsTable) {
  struct Case {
    const char* what;
    std::string body;
    Paras want;
  };
  // In the unclosed br case the next </p> does not match the open br, which stops the scan there:
  // 二 is lost with its paragraph, and 四 is never reached.
  const Case cases[] = {
      {"a run with an undefined entity is lost, its neighbours stay",
       "<p><span>前</span><span>a&nbsp;b</span><span>後</span></p><p>次</p>",
       {"前後", "次"}},
      {"an unclosed br ends the scan after the paragraphs before it",
       "<p>一</p><p>二<br>三</p><p>四</p>",
       {"一"}},
      {"a self-closing br is a line feed", "<p>a<br/>b<br />c</p>", {"a\nb\nc"}},
      {"any text inside the paragraph counts", "<p>a<b>b</b>c</p>", {"abc"}},
      {"names compare by their local part", "<x:p>a</x:p><p:x>b</p:x>", {"a"}},
  };
  for (const auto& c : cases) EXPECT_EQ(xhtml(c.body), c.want) << c.what;
}

TEST(XmlParagraphs, NestingPastTheDepthLimitDropsOnlyTheTextInside) {
  // html, body and p take three levels; the spans fill the rest up to the limit and one more.
  auto nested = [](std::size_t spans) {
    std::string body = "<p>前</p><p>a";
    for (std::size_t i = 0; i < spans; ++i) body += "<span>";
    // The text belongs to the innermost span, while the br is an element of its own one level
    // further down. That lets one body probe both sides of the limit.
    body += "深<br/>";
    for (std::size_t i = 0; i < spans; ++i) body += "</span>";
    return body + "b</p><p>後</p>";
  };
  // The deepest element reported keeps its text; the break inside it is one level too deep.
  EXPECT_EQ(xhtml(nested(kMaxXmlDepth - 3)), (Paras{"前", "a深b", "後"}));
  // One span fewer puts the br exactly on the limit, so its line feed appears.
  EXPECT_EQ(xhtml(nested(kMaxXmlDepth - 4)), (Paras{"前", "a深\nb", "後"}));
  // One span more puts the innermost span itself past the limit, so 深 goes too. The b after the
  // closing tags survives, which shows that the depth is counted back down correctly.
  EXPECT_EQ(xhtml(nested(kMaxXmlDepth - 2)), (Paras{"前", "ab", "後"}));
  EXPECT_EQ(xhtml(nested(100000)), (Paras{"前", "ab", "後"}));
}

TEST(XmlParagraphs, TolerantWhereBooksAreSloppy) {
  struct Case {
    const char* what;
    std::string body;
    Paras want;
  };
  // Damage costs one run of text, not the paragraph: "A&B" is a single run and leaves an empty
  // string, while in the next paragraph only the run inside b is lost. In the doctype case the
  // quoted ]> must not be taken for the end of the subset.
  const Case cases[] = {
      {"a bare ampersand drops its run", "<p>A&B</p><p>c<b>&</b>d</p>", {"", "cd"}},
      {"an unknown entity and a bad character reference",
       "<p>x&nbsp;</p><p>&#0;</p><p>&#xD800;</p><p>&#x110000;</p><p>ok</p>",
       {"", "", "", "", "ok"}},
      {"repeated attributes", R"(<p a="1" a="2" b='>'>t</p>)", {"t"}},
      {"line ends become line feeds", "<p>a\r\nb\rc</p>", {"a\nb\nc"}},
      {"a lone < is damaged text", "<p>1 < 2</p><p>n</p>", {"", "n"}},
      {"a doctype with an internal subset", "<!DOCTYPE x [<!ENTITY e \"]>\">]><p>t</p>", {"t"}},
  };
  for (const auto& c : cases) EXPECT_EQ(xhtml(c.body), c.want) << c.what;
  // Not UTF-8: the scan ends at the first such byte.
  EXPECT_EQ(xhtml("<p>a</p><p>\xff</p><p>b</p>"), (Paras{"a"}));
}

TEST(XmlParagraphs, OnlyTheFirstTextTagAndThreeBreakTags) {
  const std::string xml = "<p><a>1</a><b>2</b><x/><y/><z/><w/></p>";
  // Breaks count whether or not a text tag is open.
  EXPECT_EQ(xml_paragraphs(xml, "p", {"a", "b"}, {"x", "y", "z", "w"}), (Paras{"1\n\n\n"}));
  // With no text tag given, the 2 inside b counts as well. The fourth break tag, w, is still
  // ignored, hence three line feeds.
  EXPECT_EQ(xml_paragraphs(xml, "p", {}, {"x", "y", "z", "w"}), (Paras{"12\n\n\n"}));
}

TEST(XmlParagraphs, NothingOutsideTheTextIsEverRead) {
  // An external entity and an external DTD are read as empty text.
  const std::string xml =
      R"(<!DOCTYPE p SYSTEM "file:///etc/hostname" [<!ENTITY x SYSTEM "file:///etc/passwd">]>)"
      "<p>a&x;b</p>";
  // Either no paragraph or one is accepted here. What matters is that no content of the named file
  // shows up in it.
  const auto paras = xml_paragraphs(xml, "p", {}, {});
  ASSERT_LE(paras.size(), 1u);
  if (!paras.empty()) {
    EXPECT_EQ(paras[0].find("root"), std::string::npos);
  }
  // A declared encoding other than UTF-8 does not change how the (already UTF-8) text reads.
  EXPECT_EQ(xml_paragraphs(R"(<?xml version="1.0" encoding="Shift_JIS"?><p>猫</p>)", "p", {}, {}),
            (Paras{"猫"}));
  // Empty input and input without markup give an empty list, not a list holding one empty string.
  EXPECT_TRUE(xml_paragraphs("", "p", {}, {}).empty());
  EXPECT_TRUE(xml_paragraphs("not xml", "p", {}, {}).empty());
}

}  // namespace
}  // namespace tessoru::doc
