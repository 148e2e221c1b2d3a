#include "memory-store/tokens.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zelt::memory_store {
namespace {

using Tokens = std::vector<std::string>;

TEST(FtsTokens, WordsAndIdeographRunsOnly) {
  const struct { const char* text; Tokens tokens; } cases[] = {
      {"Hello_World 42x", {"hello_world", "42x"}},
      {"x y z", {}},
      {"q", {}},
      {"ab", {"ab"}},
      {"", {}},
      {"Café", {"caf"}},
      {"naïve", {"na", "ve"}},
      {"记忆库", {"记", "忆", "库", "记忆", "忆库"}},
      {"用户偏好：深色主题",
       {"用", "户", "偏", "好", "用户", "户偏", "偏好", "深", "色", "主", "题", "深色", "色主", "主题"}},
      {"深色、主题", {"深", "色", "深色", "主", "题", "主题"}},
      {"深色。主题", {"深", "色", "深色", "主", "题", "主题"}},
      {"API接口ok", {"api", "接", "口", "接口", "ok"}},
      {"龍", {"龍"}},
      {"ひらがな한국어 Привет", {}},
      {"\xff" "ab\xfe" "cd", {"ab", "cd"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fts_tokens(c.text), c.tokens);
  }
  EXPECT_EQ(fts_token_text("River river"), "river river");
  EXPECT_EQ(fts_token_text("记忆 ok"), "记 忆 记忆 ok");
}

TEST(LexicalScore, WholeQueryWordsAndPairsUpToTheCap) {
  const struct { const char* query; const char* text; float score; } cases[] = {
      {"", "anything", 0.0f},
      {"   ", "anything", 0.0f},
      {"river", "", 0.0f},
      {"river", "I like River", 0.35f + 0.12f},
      {"river stone", "river and stone", 0.12f + 0.12f},
      {"river river", "river", 0.12f},
      {"深色主题", "用户喜欢深色主题", 0.55f},
      {"x", "x", 0.0f},
      {"深色", "深色", 0.35f + 0.08f},
      {"ÉCOLE", "école", 0.35f + 0.12f},  // fully lowered whole query; É separates the word "cole"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.query) + " / " + c.text);
    EXPECT_FLOAT_EQ(lexical_score(c.query, c.text), c.score);
  }
}

TEST(LooksSensitive, PlainSubstringsOfTheLowerCasedText) {
  const struct { const char* summary; const char* detail; bool sensitive; } cases[] = {
      {"Deploy key", "uses a Bearer header", true},
      {"", "bearer", false},
      {"", "PWD=1", true},
      {"tokenizer notes", "", true},
      {"部署说明", "私钥放在保险柜", true},
      {"weather", "sunny", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.summary) + " / " + c.detail);
    EXPECT_EQ(looks_sensitive(c.summary, c.detail), c.sensitive);
  }
}

}  // namespace
}  // namespace zelt::memory_store
