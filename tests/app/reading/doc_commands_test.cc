/*
 * Runs the document commands on files written to the fixture's folder and compares their results
 * with the document slot in the shared state. A successful open or remember replaces what the slot
 * holds, while a failed open must leave it alone. PDF reading returns the bytes or an error text,
 * and its size limit is tried on both sides.
 */
#include "app/reading/doc_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "app/state/app_state.h"
#include "app/store_state_fixture.h"

namespace {

using tessoru::OpenDoc;

class DocCommands : public tessoru_test::StoreStateTest {
 protected:
  DocCommands() : StoreStateTest("doc-commands") {}

  std::string write(const std::string& name, const std::string& bytes) {
    const auto p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  // Extends an empty file with truncate, so the test gets a huge file of zero bytes without
  // writing them itself.
  std::string sized(const std::string& name, off_t size) {
    const auto p = write(name, "");
    EXPECT_EQ(::truncate(p.c_str(), size), 0);
    return p;
  }
  std::optional<OpenDoc> open_doc() {
    // The lambda returns a copy, so nothing the tests hold refers into the slot after with_or
    // returns.
    return state_.doc.with_or(std::optional<OpenDoc>{}, [](auto& d) {
      return d ? std::optional<OpenDoc>(*d) : std::nullopt;
    });
  }
};

TEST_F(DocCommands, OpeningRemembersTheDocumentAndAFailureKeepsThePrevious) {
  const auto first = write("第一.txt", "猫は好き。");
  auto doc = tessoru::open_document(state_, first);
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->kind, "txt");
  ASSERT_TRUE(open_doc());
  EXPECT_EQ(open_doc()->path, first);
  EXPECT_EQ(open_doc()->name, "第一");

  for (const auto& bad :
       {write("x.pdf", "%PDF"), write("y.docx", "not a zip"), sized("z.txt", 134217729)}) {
    EXPECT_FALSE(tessoru::open_document(state_, bad)) << bad;
    EXPECT_EQ(open_doc()->path, first);
  }
}

TEST_F(DocCommands, RememberNamesTheDocument) {
  struct Case {
    std::string path;
    std::string name;
  };
  // The name is the last path component without its final extension, so a.b.epub gives a.b. The
  // root path and a name that is not valid UTF-8 fall back to 文档.
  const Case cases[] = {
      {"/", "文档"},
      {"/books/小説.pdf", "小説"},
      {"/books/a.b.epub", "a.b"},
      {"/books/\xff\xfe.txt", "文档"},
      {"relative", "relative"},
  };
  for (const auto& c : cases) {
    tessoru::remember_document(state_, c.path);
    ASSERT_TRUE(open_doc());
    EXPECT_EQ(open_doc()->path, c.path);
    EXPECT_EQ(open_doc()->name, c.name) << c.path;
  }
}

TEST_F(DocCommands, PdfBytesUpToTheCap) {
  EXPECT_EQ(tessoru::pdf_bytes(write("a.pdf", "%PDF-1.7")).value(), "%PDF-1.7");
  // 128 * 1024 * 1024 = 134217728 is still accepted. One byte more is refused, though the message
  // still shows 128 MB.
  EXPECT_EQ(tessoru::pdf_bytes(sized("at.pdf", 134217728))->size(), 134217728u);
  EXPECT_EQ(tessoru::pdf_bytes(sized("past.pdf", 134217729)).error(),
            "这份 PDF 有 128 MB,太大了(上限 128 MB)。这么大的多半是扫描件,而扫描件没有文本层,"
            "逐句学用不了。");
  // A device is no regular file: refused before anything is read.
  EXPECT_EQ(tessoru::pdf_bytes("/dev/zero").error(), "读不到这个文件:zero 不是普通文件");
  EXPECT_TRUE(
      tessoru::pdf_bytes((dir_ / "none.pdf").string()).error().starts_with("读不到这个文件:"));
}

}  // namespace
