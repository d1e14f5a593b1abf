/*
 * Feeds fragments of EPUB markup, some cut off inside a tag, to three text scanners and compares
 * what each extracts. In a book their results chain: the container gives the package path, the
 * manifest maps ids to hrefs, and the spine lists ids in reading order.
 */
#include "reading/epub_package.h"

#include <gtest/gtest.h>

namespace tessoru::doc {
namespace {

TEST(PackagePath, FindsTheFirstRootfileTag) {
  struct Case {
    std::string container;
    std::optional<std::string> want;
  };
  // The first rootfile tag decides alone: without a full-path the answer is nullopt, even though
  // late.opf follows. A missing closing quote or > also gives nullopt, and %20 comes back
  // undecoded.
  const Case cases[] = {
      {R"(<rootfiles><rootfile full-path="OEBPS/a.opf" media-type="x"/></rootfiles>)",
       "OEBPS/a.opf"},
      {R"(<rootfiles ><rootfile
 full-path="a.opf"/>)",
       "a.opf"},
      // "rootfiles" does not end the tag name; the search goes on after it.
      {R"(<rootfiles full-path="no.opf"><rootfile full-path="yes.opf"/>)", "yes.opf"},
      {R"(<rootfile media-type="x"/><rootfile full-path="late.opf"/>)", std::nullopt},
      {R"(<rootfile full-path="open)", std::nullopt},
      {R"(<rootfile full-path="a.opf")", std::nullopt},
      {"<rootfile", std::nullopt},
      {"", std::nullopt},
      {R"(<rootfile full-path="%20a b.opf"/>)", "%20a b.opf"},
  };
  for (const auto& c : cases) EXPECT_EQ(package_path(c.container), c.want) << c.container;
}

TEST(Manifest, IdsToHrefsLaterWins) {
  // Attribute order is free, and the last item counts although its > is missing. The item without
  // an href and the itemref add nothing.
  const auto map =
      manifest_map(R"(<manifest><item id="a" href="a.xhtml"/><item href="b.xhtml" id="b">)"
                   R"(<item id="a" href="a2.xhtml"/><item id="nohref"/><itemref id="x" href="y"/>)"
                   R"(<item id="c" href="c.xhtml")");
  EXPECT_EQ(map, (std::map<std::string, std::string>{
                     {"a", "a2.xhtml"}, {"b", "b.xhtml"}, {"c", "c.xhtml"}}));
  EXPECT_TRUE(manifest_map("").empty());
}

TEST(Spine, IdrefsInOrder) {
  // Only itemrefs between the spine tags count, linear="no" included.
  EXPECT_EQ(spine_order(R"(<itemref idref="before"/><spine toc="ncx"><itemref idref="b"/>)"
                        R"(<itemref idref="a" linear="no"/></spine><itemref idref="after"/>)"),
            (std::vector<std::string>{"b", "a"}));
  // Neither the missing end tag nor the unclosed quote loses an id here.
  EXPECT_EQ(spine_order(R"(<spine><itemref idref="x"/><itemref idref="open)"),
            (std::vector<std::string>{"x", "open"}));
  EXPECT_TRUE(spine_order(R"(<itemref idref="x"/>)").empty());
}

}  // namespace
}  // namespace tessoru::doc
