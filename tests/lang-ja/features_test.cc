#include "lang-ja/features.h"

#include <gtest/gtest.h>

using tessoru_lang_ja::Features;

TEST(Features, QuotedFieldsKeepTheirCommas) {
  // A quoted field ahead of the read columns must not shift them.
  const Features f(
      R"(名詞,"a,b",x"y,"say ""hi""",*,,ガッコウ,学校,学校,ガッコー,学校,ガッコー,漢,"")");
  EXPECT_EQ(f.size(), 14u);
  EXPECT_EQ(f[0], "名詞");
  EXPECT_EQ(f[1], "a,b");
  EXPECT_EQ(f[2], "x\"y");
  EXPECT_EQ(f[3], "say \"hi\"");
  EXPECT_EQ(f[4], "*");
  EXPECT_EQ(f[5], "*");  // empty reads as "*"
  EXPECT_EQ(f[6], "ガッコウ");
  EXPECT_EQ(f[9], "ガッコー");
  EXPECT_EQ(f[10], "学校");
  EXPECT_EQ(f[13], "*");  // counted, not kept
  EXPECT_TRUE(f.has(13));
  EXPECT_FALSE(f.has(14));

  // The NUL-terminated form MeCab hands over reads the same.
  const std::string line = R"(a,"b,""c""",,d,e,f,g,h,i,j,k,"l,m",n)";
  Features g;
  g.parse(line.c_str());
  EXPECT_EQ(g.size(), 13u);
  EXPECT_EQ(g[1], "b,\"c\"");
  EXPECT_EQ(g[2], "*");
  EXPECT_EQ(g[10], "k");
}

TEST(Features, ShortAndEmptyLines) {
  const Features unknown("名詞,普通名詞,一般,*,*,*");
  EXPECT_EQ(unknown.size(), 6u);
  EXPECT_EQ(unknown[2], "一般");
  EXPECT_EQ(unknown[9], "*");

  EXPECT_EQ(Features("").size(), 0u);
  EXPECT_EQ(Features("a,").size(), 2u);
  EXPECT_EQ(Features("a,b,c,d,e,f,g,h,i,j,k").size(), 11u);
  EXPECT_EQ(Features("a,b,c,d,e,f,g,h,i,j,k,").size(), 12u);
  EXPECT_EQ(Features("\"unterminated,x").size(), 1u);

  Features reused("\"q\"\"q\",b");
  reused.parse("c");
  EXPECT_EQ(reused.size(), 1u);
  EXPECT_EQ(reused[0], "c");
}
