#include "memory-store/unigram_tokenizer.hpp"

#include <gtest/gtest.h>

#include "memory-store/testing/onnx_test_model.hpp"

namespace zelt::memory_store {
namespace {

// Scores chosen so the best path is not the greedy longest match: "▁ab"+"c" (-6) loses to
// "▁a"+"bc" (-4), while "▁ab" (-3) beats "▁a"+"b" (-4).
const std::pair<std::string_view, double> kUnigramTablePieces[] = {
    {"\xE2\x96\x81", -5.0}, {"\xE2\x96\x81" "a", -2.0}, {"\xE2\x96\x81" "ab", -3.0}, {"b", -2.0},
    {"c", -3.0},            {"bc", -2.0},               {"记忆", -3.0},
};

UnigramTokenizer unigram_table_tokenizer() {
  auto t = UnigramTokenizer::from_json(testing::unigram_tokenizer_json(kUnigramTablePieces));
  EXPECT_TRUE(t) << t.error().message;
  return std::move(*t);
}

TEST(UnigramTokenizer, SegmentsEachWordByTheBestScoringPieces) {
  const UnigramTokenizer tokenizer = unigram_table_tokenizer();
  const struct {
    const char* text;
    std::vector<std::string> pieces;
  } cases[] = {
      {"abc", {"▁a", "bc"}},
      {"ab", {"▁ab"}},
      {"ａｂｃ", {"▁a", "bc"}},  // NFKC folds the full-width letters first
      {"  abc \t ab\n", {"▁a", "bc", "▁ab"}},
      {"abxyz", {"▁ab", "<unk>"}},  // a run of unknown characters is one unknown token
      {"axb", {"▁a", "<unk>", "b"}},
      {"x", {"▁", "<unk>"}},
      {"记忆", {"▁", "记忆"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tokenizer.pieces(c.text), c.pieces);
  }
}

TEST(UnigramTokenizer, FramesTheIdsAndCutsToTheLimit) {
  const UnigramTokenizer tokenizer = unigram_table_tokenizer();
  // Ids: 0 <s>, 1 <pad>, 2 </s>, 3 <unk>, then the pieces in order from 4.
  const struct {
    const char* text;
    std::size_t max_tokens;
    std::vector<std::int64_t> ids;
  } cases[] = {
      {"ab", 512, {0, 6, 2}},
      {"abc ab ab", 512, {0, 5, 9, 6, 6, 2}},
      {"abc ab ab", 4, {0, 5, 9, 2}},
      {"abc ab ab", 2, {0, 2}},
      {"", 512, {0, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.text << " / " << c.max_tokens);
    EXPECT_EQ(tokenizer.encode(c.text, c.max_tokens), c.ids);
  }
  EXPECT_EQ(tokenizer.pad_id(), 1);
}

TEST(UnigramTokenizer, RefusesFilesItCannotUse) {
  const struct {
    std::string json;
    const char* error;
  } cases[] = {
      {"not json", "tokenizer.json is not a JSON object"},
      {R"({"model": {"type": "BPE", "vocab": {}}})", "tokenizer.json holds no unigram model"},
      {R"({"model": {"type": "Unigram", "vocab": []}})", "tokenizer.json: the unigram model has no vocabulary"},
      {R"({"model": {"type": "Unigram", "vocab": [["<s>", 0.0], "x"], "unk_id": 0}})",
       "tokenizer.json: vocabulary entry 1 is not a [piece, score] pair"},
      {R"({"model": {"type": "Unigram", "vocab": [["<s>", 0.0]], "unk_id": 5}})",
       "tokenizer.json: the unigram model has no valid unk_id"},
      {R"({"model": {"type": "Unigram", "vocab": [["<s>", 0.0], ["<unk>", 0.0]], "unk_id": 1}})",
       "tokenizer.json: the vocabulary lacks the token </s>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto t = UnigramTokenizer::from_json(c.json);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().message, c.error);
  }
}

}  // namespace
}  // namespace zelt::memory_store
