/*
 * Writes archives and text files into a temporary directory, opens them by path and compares the
 * document, or the refusal text, with what is expected. The tests follow the stages of opening:
 * the kind is chosen by extension, the bytes are read under a size limit, then plain text, DOCX or
 * EPUB is parsed. The OpenDoc fixture supplies the directory and the write-then-open step. The
 * last test works below that level: it hands archive bytes straight to epub_paragraphs and holds
 * runs on several threads to the result of a run without them.
 */
#include "reading/open.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include "base/json_writer.h"
#include "base/named_file.h"
#include "reading/jobs_fixture.h"
#include "reading/packaged.h"
#include "reading/read_capped.h"
#include "reading/zip_fixture.h"

namespace tessoru::doc {
namespace {

using testing::make_docx;
using testing::make_epub;
using testing::make_zip;
using testing::TempDir;

using Paras = std::vector<std::string>;

// Recovers the list from the joined text by splitting at blank lines, so a single line feed stays
// inside its paragraph, but a paragraph that itself held a blank line would count as two.
Paras paragraphs_of(const Doc& doc) {
  return txt_paragraphs(doc.text);
}

class OpenDoc : public ::testing::Test {
 protected:
  std::expected<Doc, std::string> open_file(const std::string& name, const std::string& bytes) {
    return open(dir_.write(name, bytes));
  }
  // GoogleTest builds a new fixture for each test, so file names can recur from one test to
  // another.
  TempDir dir_;
};

TEST_F(OpenDoc, KindsByExtension) {
  struct Case {
    const char* path;
    std::optional<std::string> kind;
  };
  // Letter case does not matter, and both Markdown extensions give "txt". A name that is nothing
  // but ".md" has no extension, and a byte that is not UTF-8 must end in nullopt rather than a
  // failure.
  const Case cases[] = {
      {"a.txt", "txt"},    {"a.MD", "txt"},       {"a.Markdown", "txt"},
      {"a.DocX", "docx"},  {"a.epub", "epub"},    {"a.pdf", std::nullopt},
      {"a", std::nullopt}, {".md", std::nullopt}, {"a.\xff", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(kind_of(c.path), c.kind) << c.path;
}

TEST_F(OpenDoc, PlainTextAndMarkdown) {
  auto doc = open_file("x.MD", "a\r\n\r\nb\n\n\n c");
  ASSERT_TRUE(doc) << doc.error();
  // CR LF twice is one break, three line feeds are also just one, and the blank before c is
  // trimmed, which leaves three paragraphs.
  EXPECT_EQ(doc->text, "a\n\nb\n\nc");
  EXPECT_EQ(doc->paragraphs, 3u);
  EXPECT_EQ(doc->kind, "txt");
}

TEST_F(OpenDoc, RefusalsBeforeAndWhileReading) {
  // The kind is decided before the file is touched.
  EXPECT_EQ(open(dir_.path() / "missing.pdf").error(),
            "不认识这个格式(支持 .txt / .md / .docx / .epub;PDF 走另一条路)");
  // A supported extension gets past the choice of kind, so here the failure comes from reading the
  // file.
  EXPECT_TRUE(open(dir_.path() / "missing.txt").error().starts_with("读不了这个文件:"));
  EXPECT_TRUE(open(dir_.path()).error().starts_with("不认识这个格式"));
}

TEST_F(OpenDoc, SizeCap) {
  const auto past = dir_.write("past.txt", "");
  // Growing the file with truncate gives it a size one byte past the limit without writing its
  // contents. The message shows whole megabytes, which is why size and limit both read 128.
  ASSERT_EQ(::truncate(past.c_str(), kMaxDocumentBytes + 1), 0);
  EXPECT_EQ(open(past).error(), "这个文件有 128 MB,太大了(上限 128 MB)");
}

TEST_F(OpenDoc, CappedReadStopsAtItsLimit) {
  const auto file = dir_.write("f.bin", "12345");
  // The limit is inclusive: five bytes pass under a limit of 5. Under 4 the error carries the
  // file's full size, 5, not the number of bytes allowed.
  EXPECT_EQ(read_capped(file, 5).value(), "12345");
  EXPECT_EQ(std::get<TooLarge>(read_capped(file, 4).error()).size, 5u);
  // A device is no regular file: refused before anything is read.
  auto endless = read_capped("/dev/zero", 1000);
  ASSERT_FALSE(endless);
  EXPECT_EQ(std::get<std::error_code>(endless.error()), tessoru_base::NamedFileError::kNotRegular);
  EXPECT_TRUE(
      std::holds_alternative<std::error_code>(read_capped(dir_.path() / "none", 9).error()));
}

TEST_F(OpenDoc, Docx) {
  auto doc =
      open_file("a.docx", make_docx("<w:p><w:r><w:t>x</w:t></w:r><w:r><w:tab/></w:r>"
                                    "<w:r><w:t>y</w:t></w:r></w:p><w:p/><w:p><w:t>次</w:t></w:p>"));
  ASSERT_TRUE(doc) << doc.error();
  // The run holding only a tab leaves one line feed between x and y, the empty w:p yields no
  // paragraph, and a w:t placed directly in its paragraph is read without a w:r around it.
  EXPECT_EQ(doc->text, "x\ny\n\n次");
  EXPECT_EQ(doc->kind, "docx");

  EXPECT_EQ(open_file("b.docx", make_zip({{"word/other.xml", "<w:p/>"}})).error(),
            "这个 .docx 里没有 word/document.xml —— 可能不是 Word 文档,或者已损坏");
  EXPECT_TRUE(
      open_file("c.docx", "not a zip").error().starts_with("这个文件打不开(不是有效的压缩包?):"));
  // A document without text is not an error.
  auto empty = open_file("d.docx", make_docx(""));
  ASSERT_TRUE(empty);
  // An EPUB without text is refused instead; see the "only pictures" case in EpubRefusals.
  EXPECT_EQ(empty->paragraphs, 0u);
}

TEST_F(OpenDoc, DocxCaps) {
  // 65 MiB of blanks packs into about 64 KB.
  const std::string blanks(65u * 1024 * 1024, ' ');
  // The cap applies to the unpacked size: the archive itself is tiny and passes the limit on the
  // file.
  EXPECT_EQ(open_file("big.docx", make_zip({{"word/document.xml", blanks}})).error(),
            "压缩包里的 word/document.xml 解开后超过 64 MB,不像正常的文档");
  testing::Entries many;
  for (int i = 0; i <= 10000; ++i) many.emplace_back("e" + std::to_string(i), "");
  EXPECT_EQ(open_file("many.docx", make_zip(many)).error(),
            "压缩包里的条目超过 10000 个,不像正常的文档");
}

TEST_F(OpenDoc, EpubReadingOrder) {
  auto doc =
      open_file("a.epub", make_epub({"<h1>見出し</h1><p>一。</p><p>二。</p>", "<p>三。</p>"}));
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(paragraphs_of(*doc), (Paras{"見出し", "一。", "二。", "三。"}));
  EXPECT_EQ(doc->kind, "epub");

  // A package at the root: hrefs are entry names as they are.
  auto root = open_file("b.epub", make_epub({"<p>根</p>"}, "content.opf"));
  ASSERT_TRUE(root) << root.error();
  EXPECT_EQ(root->text, "根");

  // XML does not predefine &nbsp;, so the run inside the span is lost while 残, a separate run of
  // the same paragraph, survives. In the last paragraph the unclosed br makes </p> a mismatched
  // end tag, and 後 is never delivered.
  auto lost =
      open_file("c.epub", make_epub({"<p>前</p><p><span>a&nbsp;b</span>残</p><p>後<br>x</p>"}));
  ASSERT_TRUE(lost) << lost.error();
  EXPECT_EQ(paragraphs_of(*lost), (Paras{"前", "残"}));
}

TEST_F(OpenDoc, EpubMarkupAsBooksWriteIt) {
  struct Case {
    const char* what;
    std::vector<std::string> chapters;
    Paras want;
  };
  // Nested blocks merge into the outer one, so 題 and 副 form a single paragraph. The bare ampersand
  // costs the whole middle paragraph because its text is one run. A repeated attribute breaks
  // XML's rules, yet both paragraphs are kept.
  const Case cases[] = {
      {"ruby keeps its base and loses rt and rp",
       {"<p><ruby>漢字<rt>かんじ</rt></ruby>を勉強しています。</p>"
        "<p><ruby>日本<rp>(</rp><rt>にほん</rt><rp>)</rp></ruby>へ。</p>"},
       {"漢字を勉強しています。", "日本へ。"}},
      {"headings and paragraphs in document order",
       {"<p>一。</p><h2>節</h2><p>二。</p><h1>章</h1>", "<h1>次</h1><p>三。</p>"},
       {"一。", "節", "二。", "章", "次", "三。"}},
      {"a heading inside a paragraph's container and a paragraph inside a heading",
       {"<div><h1>題<p>副</p></h1></div><p>本。</p>"},
       {"題副", "本。"}},
      {"a bare ampersand loses its run only",
       {"<p>前の段落。</p><p>AT&T は会社だ。</p><p>後の段落。</p>"},
       {"前の段落。", "後の段落。"}},
      {"a repeated attribute is no error",
       {R"(<p class="a" class="b">重複。</p><p id='x' id='y'>次。</p>)"},
       {"重複。", "次。"}},
  };
  for (const auto& c : cases) {
    auto doc = open_file("m.epub", make_epub(c.chapters));
    ASSERT_TRUE(doc) << c.what << ": " << doc.error();
    EXPECT_EQ(paragraphs_of(*doc), c.want) << c.what;
  }

  // The same document twice in the spine, another between: each once, in first-seen order.
  const std::string opf =
      R"(<package><manifest><item id="a" href="a.xhtml"/><item id="b" href="b.xhtml"/>)"
      R"(<item id="a2" href="a.xhtml"/></manifest><spine><itemref idref="a"/><itemref idref="b"/>)"
      R"(<itemref idref="a"/><itemref idref="a2"/></spine></package>)";
  // Repeats are recognised by the document and not by the id: a and a2 share a.xhtml, so the spine
  // a, b, a, a2 reads as a, b. Storing b.xhtml first shows that the spine, not the archive, sets
  // the order.
  auto twice =
      open_file("t.epub", make_zip({{"META-INF/container.xml", testing::container_for("p.opf")},
                                    {"p.opf", opf},
                                    {"b.xhtml", testing::xhtml("<p>二。</p>")},
                                    {"a.xhtml", testing::xhtml("<p>一。</p>")}}));
  ASSERT_TRUE(twice) << twice.error();
  EXPECT_EQ(paragraphs_of(*twice), (Paras{"一。", "二。"}));
}

TEST_F(OpenDoc, EpubRefusals) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string error;
  };
  const std::string ch = "<p>本文</p>";
  // Encryption is accepted only when it can be read and names nothing but font methods. One AES
  // entry after a font entry is enough to refuse the book, and so is a method without an algorithm
  // or a file that does not parse. A rights.xml refuses it by being there, although the chapter
  // itself is readable.
  const Case cases[] = {
      {"no container", make_zip({{"mimetype", "application/epub+zip"}}),
       "这个 .epub 里没有 META-INF/container.xml —— 不是有效的 EPUB"},
      {"no rootfile", make_zip({{"META-INF/container.xml", "<container/>"}}),
       "EPUB 的 container.xml 里没有指向 OPF 的 rootfile"},
      {"no package", make_zip({{"META-INF/container.xml", testing::container_for("OPS/p.opf")}}),
       "EPUB 里找不到 OPS/p.opf"},
      {"rights", make_epub({ch}, "p.opf", {{"META-INF/rights.xml", "<rights/>"}}),
       "这本 EPUB 有 DRM 保护,tessoru 打不开(也不绕)"},
      {"encryption other than fonts",
       make_epub(
           {ch}, "p.opf",
           {{"META-INF/encryption.xml",
             R"(<encryption xmlns:enc="http://www.w3.org/2001/04/xmlenc#"><enc:EncryptedData>)"
             R"(<enc:EncryptionMethod Algorithm="http://www.idpf.org/2008/embedding"/></enc:EncryptedData>)"
             R"(<enc:EncryptedData><enc:EncryptionMethod Algorithm="http://www.w3.org/2001/04/xmlenc#aes128-cbc"/>)"
             R"(</enc:EncryptedData></encryption>)"}}),
       "这本 EPUB 有 DRM 保护,tessoru 打不开(也不绕)"},
      {"encryption without an algorithm",
       make_epub({ch}, "p.opf",
                 {{"META-INF/encryption.xml", "<encryption><EncryptionMethod/></encryption>"}}),
       "这本 EPUB 有 DRM 保护,tessoru 打不开(也不绕)"},
      {"encryption that is not XML",
       make_epub({ch}, "p.opf", {{"META-INF/encryption.xml", "<encryption>"}}),
       "这本 EPUB 有 DRM 保护,tessoru 打不开(也不绕)"},
      {"only pictures", make_epub({"<img src='a.png'/>"}),
       "这本 EPUB 里没读到正文(可能是纯图片书)"},
  };
  for (const auto& c : cases) {
    auto doc = open_file("x.epub", c.bytes);
    // Stops the test if the book opened, since calling error() on an expected that holds a value
    // is undefined.
    ASSERT_FALSE(doc) << c.what;
    EXPECT_EQ(doc.error(), c.error) << c.what;
  }
}

TEST_F(OpenDoc, EpubWithFontObfuscationOnlyOpens) {
  // Both algorithms scramble fonts only, so the chapter text is still plain. This is the
  // counterpart to the refusals above.
  const std::string encryption =
      R"(<encryption xmlns="urn:oasis:names:tc:opendocument:xmlns:container" xmlns:enc="http://www.w3.org/2001/04/xmlenc#">)"
      R"(<enc:EncryptedData><enc:EncryptionMethod Algorithm="http://www.idpf.org/2008/embedding"/></enc:EncryptedData>)"
      R"(<enc:EncryptedData><enc:EncryptionMethod Algorithm="http://ns.adobe.com/pdf/enc#RC"/></enc:EncryptedData>)"
      "</encryption>";
  auto doc = open_file(
      "f.epub", make_epub({"<p>字</p>"}, "p.opf", {{"META-INF/encryption.xml", encryption}}));
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->text, "字");
}

TEST_F(OpenDoc, EpubSkipsMissingSpineDocuments) {
  // Two kinds of gap are passed over: an idref with no manifest item, and an item whose file is
  // not in the archive. The remaining href b.xhtml is resolved against the package's folder and
  // found as o/b.xhtml.
  const std::string opf =
      R"(<package><manifest><item id="a" href="gone.xhtml"/><item id="b" href="b.xhtml"/></manifest>)"
      R"(<spine><itemref idref="nomanifest"/><itemref idref="a"/><itemref idref="b"/></spine></package>)";
  auto doc =
      open_file("s.epub", make_zip({{"META-INF/container.xml", testing::container_for("o/p.opf")},
                                    {"o/p.opf", opf},
                                    {"o/b.xhtml", testing::xhtml("<p>残る</p>")}}));
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->text, "残る");
}

// Chapters parsed on other jobs while the archive is unpacked give what one pass gives: archive
// order unlike the reading order, a document named twice, one missing, markup that loses runs or
// ends a scan early, and books that are refused.
TEST(EpubPass, ChaptersParsedOnOtherJobsReadAsInOnePass) {
  // The pieces mix markup that parses with markup that does not: &nbsp; loses a run, and the
  // unclosed last piece breaks the nesting for whatever follows it in the chapter.
  const std::vector<std::string> bits = {"<p>一。</p>",
                                         "<h1>章</h1>",
                                         "<p><ruby>漢<rt>かん</rt></ruby>字</p>",
                                         "<p>a<br/>b</p>",
                                         "<p>x&nbsp;y</p>",
                                         "<p>&amp;&#x3042;</p>",
                                         "<h2>節<p>内</p></h2>",
                                         "<p>\r\n</p>",
                                         "<div>外</div>",
                                         "<p>切れ"};
  std::vector<std::string> books;
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    // A fixed seed per book makes a failing book number repeatable with the same standard library.
    std::mt19937 rng(seed);
    const std::size_t count = 1 + rng() % 40;
    std::string manifest;
    std::string spine;
    testing::Entries entries{{"META-INF/container.xml", testing::container_for("o/p.opf")}};
    for (std::size_t i = 0; i < count; ++i) {
      const std::string id = "c" + std::to_string(i);
      manifest += R"(<item id=")" + id + R"(" href=")" + id + R"(.xhtml"/>)";
      spine += R"(<itemref idref=")" + id + R"("/>)";
      // About one chapter in five is followed by another mention of c0, which must not be read
      // again.
      if (rng() % 5 == 0) spine += R"(<itemref idref="c0"/>)";
      if (rng() % 9 == 0) continue;  // in the spine, not in the archive
      std::string body;
      for (std::size_t b = 0, n = rng() % 30; b < n; ++b) body += bits[rng() % bits.size()];
      entries.emplace_back("o/" + id + ".xhtml", testing::xhtml(body));
    }
    // The container entry stays first; only the chapters behind it are shuffled.
    std::shuffle(entries.begin() + 1, entries.end(), rng);
    // Added after the shuffle, the package is the last entry, so in archive order the chapters
    // come before the spine that orders them.
    entries.emplace_back("o/p.opf", "<package><manifest>" + manifest + "</manifest><spine>" +
                                        spine + "</spine></package>");
    books.push_back(testing::make_zip(entries));
  }
  books.push_back(make_epub({"<img src='a.png'/>", "<img src='b.png'/>"}));
  books.push_back(
      make_epub({"<p>本文</p>", "<p>二</p>"}, "p.opf", {{"META-INF/rights.xml", "<rights/>"}}));
  for (std::size_t i = 0; i < books.size(); ++i) {
    // The run without jobs is the yardstick, for refusals as well as paragraphs. It proves
    // agreement only; the OpenDoc tests pin the texts themselves.
    const auto want = epub_paragraphs(books[i]);
    for (const std::size_t width : {2, 3, 8}) {
      std::size_t calls = 0;
      // The threads start from the highest job number down, so job 0 is started last.
      EXPECT_EQ(epub_paragraphs(books[i], testing::threaded_jobs(width, calls)), want)
          << "book " << i << ", width " << width;
      // Here job 0 must finish before another job exists, so a job 0 that waited for the others
      // would hang.
      EXPECT_EQ(epub_paragraphs(books[i], testing::late_jobs(width)), want)
          << "book " << i << ", width " << width << ", the others late";
    }
  }
}

}  // namespace
}  // namespace tessoru::doc
