// The model embedder on the real ONNX Runtime (the library the build fetched) with a tiny model
// the test writes into the model folder, as a user places the real one.
#include "memory-store/onnx_pipeline.hpp"

#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/paths.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "memory-store/schema.hpp"
#include "memory-store/testing/onnx_test_model.hpp"

namespace zelt::memory_store {
namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;

constexpr std::string_view kOnnxModelTag = "onnxruntime:multilingual-e5-small:384:e5";

class OnnxPipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The runtime is part of the build; its absence is a broken build, never a skipped test.
    ASSERT_TRUE(fs::is_regular_file(testing::test_onnxruntime_library())) << testing::test_onnxruntime_library();
    std::error_code ec;
    fs::remove_all(base::data_dir() / "ai", ec);
    testing::write_tiny_model(model_folder());
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(base::data_dir() / "ai", ec);
  }

  static fs::path model_folder() { return base::data_dir() / "ai" / "models" / "multilingual-e5-small"; }

  std::shared_ptr<ModelEmbedder> load() {
    auto embedder = init_embedder();
    EXPECT_TRUE(embedder) << embedder.error().message;
    if (!embedder) return nullptr;
    return std::get<std::shared_ptr<ModelEmbedder>>(*embedder);
  }

  zelt::testing::ScopedEnv runtime_{"ZELT_ONNXRUNTIME_LIBRARY", testing::test_onnxruntime_library().string()};
};

float onnx_test_norm(const Embedding& v) {
  float sum = 0.0f;
  for (const float x : v) sum += x * x;
  return std::sqrt(sum);
}

void expect_onnx_vectors_near(const Embedding& a, const Embedding& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-6f) << "value " << i;
}

TEST_F(OnnxPipelineTest, PlacedFilesGiveUnitVectorsThatTellPassagesFromQueries) {
  const auto model = load();
  ASSERT_TRUE(model);
  EXPECT_EQ(model->tag(), kOnnxModelTag);
  const auto passage = model->embed_texts(kPassagePrefix, "the river stone");
  const auto query = model->embed_texts(kQueryPrefix, "the river stone");
  ASSERT_TRUE(passage) << passage.error().message;
  ASSERT_TRUE(query) << query.error().message;
  for (const Embedding* v : {&*passage, &*query}) {
    EXPECT_EQ(v->size(), 384u);
    EXPECT_NEAR(onnx_test_norm(*v), 1.0f, 1e-5f);
  }
  EXPECT_NE(*passage, *query);
  EXPECT_LT(cosine_similarity(*passage, *query), 0.9999f);
  EXPECT_EQ(model->embed_texts(kPassagePrefix, "the river stone"), passage);
  EXPECT_NE(model->embed_texts(kPassagePrefix, "memory search"), passage);
}

TEST_F(OnnxPipelineTest, BatchesOfEightEqualOneTextAtATime) {
  const auto model = load();
  ASSERT_TRUE(model);
  // Eleven texts of different lengths: one full batch and one short one, each padded.
  const std::vector<std::string> texts = {"river",         "the river stone", "memory store search the river",
                                          "a",             "stone, stone.",   "记忆",
                                          "query 42",      "",                "the the the the the the the",
                                          "search memory", "z"};
  const auto batched = model->embed_passages(texts);
  ASSERT_TRUE(batched) << batched.error().message;
  ASSERT_EQ(batched->size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i]);
    const auto single = model->embed_texts(kPassagePrefix, texts[i]);
    ASSERT_TRUE(single) << single.error().message;
    expect_onnx_vectors_near((*batched)[i], *single);
  }
}

TEST_F(OnnxPipelineTest, InputsAreCutAt512Tokens) {
  const auto model = load();
  ASSERT_TRUE(model);
  // "passage: " gives two pieces after <s>; each "river" one more, so 508 of them fill the 510
  // pieces that fit between <s> and </s>.
  const auto words = [](std::size_t rivers, std::string_view tail, std::size_t tails) {
    std::string text;
    for (std::size_t i = 0; i < rivers; ++i) text += "river ";
    for (std::size_t i = 0; i < tails; ++i) text += std::string(tail) + " ";
    return text;
  };
  const auto stones = model->embed_texts(kPassagePrefix, words(508, "stone", 40));
  const auto memories = model->embed_texts(kPassagePrefix, words(508, "memory", 90));
  const auto one_stone_kept = model->embed_texts(kPassagePrefix, words(507, "stone", 40));
  ASSERT_TRUE(stones && memories && one_stone_kept);
  EXPECT_EQ(*stones, *memories);
  EXPECT_NE(*stones, *one_stone_kept);
}

TEST_F(OnnxPipelineTest, AModelWithTokenTypesGetsThem) {
  testing::write_tiny_model(model_folder(), testing::TokenTypeInput::Present);
  const auto model = load();
  ASSERT_TRUE(model);
  const auto v = model->embed_texts(kQueryPrefix, "river");
  ASSERT_TRUE(v) << v.error().message;
  EXPECT_EQ(v->size(), 384u);
}

TEST_F(OnnxPipelineTest, FilesAndRuntimesThatCannotServeGiveTheLoadingError) {
  const std::string prefix = "加载 multilingual-e5-small 失败: ";
  const fs::path model_file = model_folder() / "model.onnx";
  const fs::path tokenizer_file = model_folder() / "tokenizer.json";
  const struct {
    const char* name;
    void (*damage)(const fs::path& model, const fs::path& tokenizer);
    const char* runtime;  // nullptr: the fetched one
    std::string error;
    bool whole_text;
  } cases[] = {
      {"no model file", [](const fs::path& m, const fs::path&) { fs::remove(m); }, nullptr,
       prefix + "model file not found: " + model_file.string(), true},
      {"no tokenizer file", [](const fs::path&, const fs::path& t) { fs::remove(t); }, nullptr,
       prefix + "model file not found: " + tokenizer_file.string(), true},
      {"a broken model", [](const fs::path& m, const fs::path&) { zelt::testing::write_file(m, "not a model"); },
       nullptr, prefix + "ONNX Runtime: ", false},
      {"a tokenizer of another kind",
       [](const fs::path&, const fs::path& t) { zelt::testing::write_file(t, R"({"model": {"type": "BPE"}})"); },
       nullptr, prefix + tokenizer_file.string() + ": tokenizer.json holds no unigram model", true},
      {"no runtime", [](const fs::path&, const fs::path&) {}, "/nonexistent/libonnxruntime.so.1",
       prefix +
           "the local embedding model is not available: place libonnxruntime.so.1 of ONNX Runtime 1.29 or later (CPU "
           "build) on the library path, or name the file in ZELT_ONNXRUNTIME_LIBRARY; /nonexistent/libonnxruntime.so.1: "
           "cannot open shared object file: No such file or directory",
       true},
      {"a library that is no runtime", [](const fs::path&, const fs::path&) {}, "libm.so.6",
       prefix + "the local embedding model is not available: place libonnxruntime.so.1 of ONNX Runtime 1.29 or "
                "later (CPU build) on the library path, or name the file in ZELT_ONNXRUNTIME_LIBRARY; libm.so.6 has "
                "no OrtGetApiBase",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::write_tiny_model(model_folder());
    c.damage(model_file, tokenizer_file);
    const zelt::testing::ScopedEnv runtime("ZELT_ONNXRUNTIME_LIBRARY",
                                           c.runtime ? std::string(c.runtime) : testing::test_onnxruntime_library().string());
    const auto embedder = init_embedder();
    ASSERT_FALSE(embedder);
    if (c.whole_text) {
      EXPECT_EQ(embedder.error().message, c.error);
    } else {
      EXPECT_THAT(embedder.error().message, StartsWith(c.error));
    }
  }
}

TEST_F(OnnxPipelineTest, AStoreOpenedWithTheModelTagsAndSearchesWithIt) {
  auto embedder = init_embedder();
  ASSERT_TRUE(embedder) << embedder.error().message;
  std::error_code ec;
  fs::remove_all(memory_db_path().parent_path(), ec);
  auto store = open_memory_store(std::move(*embedder));
  ASSERT_TRUE(store) << store.error().message;
  const auto tag = get_meta(*store, "embed_algo");
  ASSERT_TRUE(tag) << tag.error().message;
  EXPECT_EQ(*tag, std::optional<std::string>(kOnnxModelTag));
  const auto stored = embed_passage(store->embedder, "river stone");
  ASSERT_TRUE(stored) << stored.error().message;
  EXPECT_EQ(stored->size(), 384u);
  EXPECT_EQ(embed_passages(store->embedder, std::vector<std::string>{"river stone"}),
            std::vector<Embedding>{*stored});
}

}  // namespace
}  // namespace zelt::memory_store
