// Which embedding each table takes when the store holds the model embedder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "memory-store/chunks.hpp"
#include "memory-store/embed_testing.hpp"
#include "memory-store/knowledge.hpp"
#include "memory-store/notes.hpp"
#include "memory-store/store_testing.hpp"

namespace zelt::memory_store {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

class ModelEmbedderStoreTest : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    store_.reset();
    auto opened = open_memory_store(testing::fake_model_embedder(log_));
    ASSERT_TRUE(opened) << opened.error().message;
    store_.emplace(std::move(*opened));
    log_->calls.clear();
  }
  std::shared_ptr<testing::FakePipelineLog> log_ = std::make_shared<testing::FakePipelineLog>();
};

TEST_F(ModelEmbedderStoreTest, NotesStayHashedWhileKnowledgeAndChunksTakeTheModelWithPrefixes) {
  ASSERT_TRUE(add_note_general(store(), "fact", "s", "d", "a", 0.5, 1));
  EXPECT_TRUE(log_->calls.empty());
  ASSERT_TRUE(add_knowledge_general(store(), "s", "d", "a", 0.5, std::nullopt, 1));
  ASSERT_TRUE(upsert_chunk(store(), "p", "f", 1, 2, "body", 1, "h"));
  EXPECT_THAT(rows("SELECT length(embedding) FROM notes UNION ALL SELECT length(embedding) FROM knowledge UNION ALL "
                   "SELECT length(embedding) FROM chunks"),
              ElementsAre("1024", "1536", "1536"));
  ASSERT_TRUE(search_knowledge_all(store(), "question", 5, 1));
  ASSERT_TRUE(search_chunks(store(), std::string("p"), "question", 5));
  EXPECT_THAT(log_->calls, ElementsAre(ElementsAre("passage: s d"), ElementsAre("passage: body"),
                                       ElementsAre("query: question"), ElementsAre("query: question")));
}

TEST_F(ModelEmbedderStoreTest, AFailedEmbeddingWritesNothing) {
  ASSERT_TRUE(upsert_chunk(store(), "p", "f", 1, 2, "old body", 1, "h"));
  const auto id = add_knowledge_general(store(), "s", "d", "a", 0.5, std::nullopt, 1).value();
  log_->fail = true;
  EXPECT_FALSE(add_knowledge_general(store(), "t", "", "a", 0.5, std::nullopt, 1));
  EXPECT_FALSE(update_knowledge(store(), id, "changed", "", std::nullopt, std::nullopt));
  EXPECT_FALSE(upsert_chunk(store(), "p", "f", 1, 2, "new body", 1, "h"));
  EXPECT_FALSE(search_chunks(store(), std::string("p"), "body", 5));
  EXPECT_THAT(rows("SELECT summary FROM knowledge"), ElementsAre("s"));
  EXPECT_THAT(rows("SELECT id, content FROM chunks"), ElementsAre("1|old body"));
  EXPECT_THAT(rows("SELECT rowid FROM chunks_fts WHERE chunks_fts MATCH 'old'"), Contains("1"));
}

}  // namespace
}  // namespace zelt::memory_store
