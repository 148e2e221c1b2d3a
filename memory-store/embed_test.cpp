#include "memory-store/embed.hpp"

#include <cmath>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/paths.hpp"
#include "memory-store/embed_testing.hpp"

namespace zelt::memory_store {
namespace {

using ::testing::StartsWith;

// The non-zero buckets of a hashed vector.
std::map<std::size_t, float> buckets(const Embedding& v) {
  std::map<std::size_t, float> out;
  for (std::size_t i = 0; i < v.size(); ++i)
    if (v[i] != 0.0f) out[i] = v[i];
  return out;
}

TEST(HashedEmbedding, TokensLandInTheirSipHashBuckets) {
  const float third = 1.0f / std::sqrt(3.0f);
  // Bucket numbers computed by a separate SipHash-1-3 over each token's bytes and 0xFF.
  const struct { const char* text; std::map<std::size_t, float> buckets; } cases[] = {
      {"", {}},
      {"x y z", {}},
      {"River river RIVER", {{118, 1.0f}}},
      {"hello_world", {{122, 1.0f}}},
      {"记忆", {{18, third}, {69, third}, {201, third}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Embedding v = hashed_embedding(c.text);
    ASSERT_EQ(v.size(), 256u);
    const auto got = buckets(v);
    ASSERT_EQ(got.size(), c.buckets.size());
    for (const auto& [bucket, value] : c.buckets) EXPECT_FLOAT_EQ(got.at(bucket), value);
  }
  EXPECT_EQ(hashed_embedding("ok river 记忆"), hashed_embedding("记忆 river ok"));
  EXPECT_EQ(cosine_similarity(hashed_embedding("x y z"), hashed_embedding("river")), 0.0f);
}

TEST(EmbeddingBlob, LittleEndianFloatsWithoutHeader) {
  const std::vector<float> one = {1.0f};
  EXPECT_EQ(embedding_to_blob(one), std::string("\x00\x00\x80\x3f", 4));
  EXPECT_EQ(blob_to_embedding(std::string("\x00\x00\x80\x3f\x01\x02\x03", 7)), one);
  EXPECT_TRUE(blob_to_embedding("").empty());
  const Embedding v = hashed_embedding("round trip 往返");
  EXPECT_EQ(blob_to_embedding(embedding_to_blob(v)), v);
  EXPECT_EQ(embedding_to_blob(v).size(), 1024u);
}

TEST(CosineSimilarity, OverTheCommonPrefix) {
  const std::vector<float> a = {1, 0}, b = {1, 0, 5}, zero = {0, 0}, c = {3, 4};
  EXPECT_FLOAT_EQ(cosine_similarity(a, b), 1.0f);
  EXPECT_FLOAT_EQ(cosine_similarity(c, c), 1.0f);
  EXPECT_FLOAT_EQ(cosine_similarity(a, c), 0.6f);
  EXPECT_EQ(cosine_similarity(a, zero), 0.0f);
  EXPECT_EQ(cosine_similarity({}, a), 0.0f);
  const Embedding h = hashed_embedding("river stone");
  EXPECT_NEAR(cosine_similarity(h, h), 1.0f, 1e-6);
}

TEST(Embedder, TheHashedEmbedderServesEveryEntryPoint) {
  const Embedder embedder = HashedEmbedder{};
  EXPECT_EQ(embed_algo(embedder), "v2");
  EXPECT_EQ(embed_passage(embedder, "river"), hashed_embedding("river"));
  EXPECT_EQ(embed_query(embedder, "river"), hashed_embedding("river"));
  EXPECT_TRUE(embed_passages(embedder, {})->empty());
  const std::vector<std::string> texts = {"a river", "记忆"};
  EXPECT_EQ(embed_passages(embedder, texts), (std::vector<Embedding>{hashed_embedding("a river"), hashed_embedding("记忆")}));
}

TEST(Embedder, WithoutItsFilesTheModelIsNotLoadedAndItsFolderIsMade) {
  std::error_code ec;
  std::filesystem::remove_all(base::data_dir() / "ai", ec);
  auto model = init_embedder();
  ASSERT_FALSE(model);
  EXPECT_EQ(model.error().message,
            "加载 multilingual-e5-small 失败: model file not found: " +
                (base::data_dir() / "ai" / "models" / "multilingual-e5-small" / "model.onnx").string());
  EXPECT_TRUE(std::filesystem::is_directory(base::data_dir() / "ai" / "models"));

  std::filesystem::remove_all(base::data_dir() / "ai" / "models");
  std::ofstream(base::data_dir() / "ai" / "models") << "not a folder";
  model = init_embedder();
  ASSERT_FALSE(model);
  EXPECT_THAT(model.error().message,
              StartsWith(fmt::format("创建 embedding 模型目录失败 {}: ", (base::data_dir() / "ai" / "models").string())));
  std::filesystem::remove_all(base::data_dir() / "ai", ec);
}

}  // namespace
}  // namespace zelt::memory_store

namespace zelt::memory_store {
namespace {

TEST(ModelEmbedder, PrefixesBatchesTagAndFailures) {
  auto log = std::make_shared<testing::FakePipelineLog>();
  const Embedder model = testing::fake_model_embedder(log);
  EXPECT_EQ(embed_algo(model), "fake:multilingual-e5-small:384:e5");
  auto passage = embed_passage(model, "深色主题");
  auto query = embed_query(model, "深色主题");
  ASSERT_TRUE(passage && query);
  EXPECT_NE(*passage, *query);
  EXPECT_EQ(log->calls[0], std::vector<std::string>{"passage: 深色主题"});
  EXPECT_EQ(log->calls[1], std::vector<std::string>{"query: 深色主题"});

  EXPECT_TRUE(embed_passages(model, {})->empty());
  EXPECT_EQ(log->calls.size(), 2u);  // an empty list never reaches the pipeline
  const std::vector<std::string> texts(20, "x");
  auto many = embed_passages(model, texts);
  ASSERT_TRUE(many);
  EXPECT_EQ(many->size(), 20u);
  EXPECT_EQ(log->batch_sizes.back(), 8u);
  EXPECT_EQ(log->calls.back().front(), "passage: x");

  log->empty = true;
  EXPECT_EQ(embed_query(model, "q").error().message, "embedding 模型返回空结果");
  log->empty = false;
  log->fail = true;
  EXPECT_EQ(embed_query(model, "q").error().message, "embedding 失败: model said no");
  EXPECT_EQ(embed_passages(model, texts).error().message, "批量 embedding 失败: model said no");
  log->fail = false;
}

TEST(ModelEmbedder, AnEscapedExceptionBreaksTheEmbedderForGood) {
  auto log = std::make_shared<testing::FakePipelineLog>();
  const Embedder model = testing::fake_model_embedder(log);
  log->throw_once = true;
  EXPECT_EQ(embed_passage(model, "a").error().message, "embedding 模型锁中毒: pipeline crashed");
  EXPECT_EQ(embed_query(model, "a").error().message, "embedding 模型锁中毒: pipeline crashed");
  const std::vector<std::string> texts = {"a"};
  EXPECT_EQ(embed_passages(model, texts).error().message, "embedding 模型锁中毒: pipeline crashed");
  EXPECT_EQ(log->calls.size(), 1u);
}

}  // namespace
}  // namespace zelt::memory_store
