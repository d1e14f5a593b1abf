// MeCab's own C++ API over the mini dictionary and over Debian's UniDic.
#include <mecab.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fixtures/mini_unidic.h"

namespace {

// Owns copies, because MeCab's nodes belong to the lattice, which is destroyed when parse returns.
struct Morpheme {
  std::string surface;
  std::string feature;
};

std::vector<Morpheme> parse(const std::filesystem::path& dir, const std::string& text) {
  const std::string d = dir.string();
  // Reading /dev/null as the resource file keeps the machine's own MeCab settings out of the
  // result. The count of 5 passed below must match this array.
  const char* argv[] = {"mecab", "-r", "/dev/null", "-d", d.c_str()};
  std::unique_ptr<MeCab::Model> model(MeCab::createModel(5, const_cast<char**>(argv)));
  EXPECT_TRUE(model) << MeCab::getLastError();
  if (!model) return {};
  // Tagger and lattice are declared after the model, so they are destroyed before it.
  std::unique_ptr<MeCab::Tagger> tagger(model->createTagger());
  std::unique_ptr<MeCab::Lattice> lattice(model->createLattice());
  lattice->set_sentence(text.c_str());
  EXPECT_TRUE(tagger->parse(lattice.get())) << lattice->what();
  std::vector<Morpheme> out;
  // Starts past the sentence-start node and stops at the end node. A surface is not
  // NUL-terminated, hence the explicit length.
  for (const MeCab::Node* n = lattice->bos_node()->next; n->stat != MECAB_EOS_NODE; n = n->next)
    out.push_back({std::string(n->surface, n->length), n->feature});
  return out;
}

// Column i of a feature line without quoted fields before it.
std::string column(const std::string& feature, int i) {
  // Each round moves start past one comma. For the last column find returns npos, and substr
  // clamps the oversized length to the end of the line.
  std::size_t start = 0;
  for (int k = 0; k < i; ++k) start = feature.find(',', start) + 1;
  return feature.substr(start, feature.find(',', start) - start);
}

void expect_tabemashita(const std::vector<Morpheme>& m) {
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].surface, "食べ");
  EXPECT_EQ(m[1].surface, "まし");
  EXPECT_EQ(m[2].surface, "た");
  EXPECT_EQ(column(m[0].feature, 7), "食べる");   // lemma
  EXPECT_EQ(column(m[0].feature, 10), "食べる");  // orthBase
  EXPECT_EQ(column(m[1].feature, 7), "ます");
}

}  // namespace

TEST(MeCabProof, MiniDictionary) {
  expect_tabemashita(parse(tessoru_test::mini_unidic_dir(), "食べました"));
  // Unknown words carry the six part-of-speech and conjugation columns only.
  const auto unknown = parse(tessoru_test::mini_unidic_dir(), "ｱｲｳ");
  // The half-width word stays in one piece although the dictionary lacks it.
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(unknown[0].feature, "名詞,普通名詞,一般,*,*,*");
}

TEST(MeCabProof, DebianUniDic) {
  if (!tessoru_test::have_debian_unidic()) GTEST_SKIP() << "Debian's UniDic is not installed";
  expect_tabemashita(parse(tessoru_test::debian_unidic_dir(), "食べました"));
}
