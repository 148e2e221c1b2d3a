#include "memory-store/knowledge.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "memory-store/store_testing.hpp"

namespace zelt::memory_store {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::int64_t kNow = 1'800'000'000;

class KnowledgeTest : public testing::StoreTest {
 protected:
  std::int64_t entry(std::string_view summary, std::optional<std::string> root = std::nullopt,
                     std::string_view scope = "general", double importance = 0.5, std::int64_t now = kNow) {
    auto id = add_knowledge(store(), summary, "", "agent", importance, std::nullopt, root, scope, now);
    EXPECT_TRUE(id) << id.error().message;
    return id.value_or(0);
  }
  void entry_with_vector(std::int64_t id, std::string_view summary, const Embedding& vector) {
    auto s = store().writer.prepare("INSERT INTO knowledge (id, summary, embedding, created_at) VALUES (?1, ?2, ?3, 1)");
    ASSERT_TRUE(s);
    const std::string blob = embedding_to_blob(vector);
    ASSERT_TRUE(s->bind(1, id));
    ASSERT_TRUE(s->bind(2, summary));
    ASSERT_TRUE(s->bind_blob(3, std::as_bytes(std::span(blob.data(), blob.size()))));
    ASSERT_TRUE(s->run());
  }
  static std::vector<std::int64_t> ids(const Result<std::vector<KnowledgeEntry>>& entries) {
    EXPECT_TRUE(entries) << entries.error().message;
    std::vector<std::int64_t> out;
    if (entries)
      for (const KnowledgeEntry& e : *entries) out.push_back(e.id);
    return out;
  }
};

TEST_F(KnowledgeTest, AddClampsImportanceGuessesSensitivityAndBindsScopeToARoot) {
  struct Case {
    double importance;
    std::optional<std::int32_t> sensitivity;
    std::string summary;
    std::optional<std::string> root;
    std::string scope;
    std::string stored;
  };
  const Case cases[] = {
      {1.7, std::nullopt, "plain", std::nullopt, "general", "1.0|0|NULL|general"},
      {-0.2, std::nullopt, "the api password is here", std::nullopt, "general", "0.0|1|NULL|general"},
      {0.4, 0, "the api password is here", std::string("  /p  "), "project", "0.4|0|/p|project"},
      {0.4, 3, "plain", std::string("   "), "project", "0.4|3|NULL|general"},
      {0.4, std::nullopt, "plain", std::string("/p"), "Project", "0.4|0|/p|general"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    auto id = add_knowledge(store(), c.summary, "", "agent", c.importance, c.sensitivity, c.root, c.scope, kNow);
    ASSERT_TRUE(id) << id.error().message;
    EXPECT_THAT(rows(fmt::format("SELECT printf('%.1f', importance), sensitivity, project_root, scope FROM knowledge "
                                 "WHERE id = {}",
                                 *id)),
                ElementsAre(c.stored));
  }
}

TEST_F(KnowledgeTest, UpdateRewritesTextsAndKeepsOrDefaultsTheImportance) {
  const auto id = entry("first", std::string("/p"), "project", 0.3);
  ASSERT_TRUE(update_knowledge(store(), id, "second", "my token", std::nullopt, std::nullopt));
  EXPECT_THAT(rows(fmt::format("SELECT summary, detail, importance, sensitivity, project_root, scope FROM knowledge "
                               "WHERE id = {}",
                               id)),
              ElementsAre("second|my token|0.3|1|/p|project"));
  ASSERT_TRUE(update_knowledge(store(), id, "third", "", 4.0, 0));
  EXPECT_THAT(rows("SELECT importance, sensitivity FROM knowledge"), ElementsAre("1|0"));
  auto missing = update_knowledge(store(), 99, "x", "", std::nullopt, std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "知识条目 id=99 不存在");
}

TEST_F(KnowledgeTest, SearchKeepsRowsAboveTheRelevanceFloorAndCountsHits) {
  const std::string query = "zzqq";
  entry_with_vector(1, "low cosine", testing::vector_at_cosine(query, 0.11f));
  entry_with_vector(2, "enough cosine", testing::vector_at_cosine(query, 0.121f));
  entry_with_vector(3, "word zzqq inside", testing::vector_at_cosine(query, 0.0f));
  auto found = search_knowledge_all(store(), query, 10, kNow);
  EXPECT_THAT(ids(found), ElementsAre(3, 2));
  EXPECT_THAT(rows("SELECT id, hit_count, access_count, last_accessed FROM knowledge ORDER BY id"),
              ElementsAre("1|0|0|0", "2|1|1|1800000000", "3|1|1|1800000000"));
  EXPECT_EQ((*found)[0].hit_count, 0);
  EXPECT_THAT(ids(search_knowledge_all(store(), query, 1, kNow)), ElementsAre(3));
  EXPECT_THAT(ids(search_knowledge_all(store(), query, 0, kNow)), IsEmpty());
}

TEST_F(KnowledgeTest, ScopedListingsAndSearchesSeeGeneralAndTheirOwnProject) {
  const auto general = entry("shared fact", std::nullopt, "general", 0.9);
  const auto a = entry("shared fact of a", std::string("/a"), "project", 0.8);
  const auto b = entry("shared fact of b", std::string("/b"), "project", 0.7);
  struct Case {
    std::string name;
    Result<std::vector<KnowledgeEntry>> top;
    Result<std::vector<KnowledgeEntry>> search;
    std::vector<std::int64_t> want;
  };
  Case cases[] = {
      {"all", top_knowledge(store(), 10), search_knowledge_all(store(), "shared fact", 10, kNow), {general, a, b}},
      {"scoped /a", top_knowledge_scoped(store(), 10, std::string("/a")),
       search_knowledge(store(), "shared fact", 10, std::string("/a"), kNow), {general, a}},
      {"for project ' /b '", top_knowledge_for_project(store(), 10, std::string(" /b ")),
       search_knowledge_for_project(store(), "shared fact", 10, std::string(" /b "), kNow), {general, b}},
      {"for no project", top_knowledge_for_project(store(), 10, std::nullopt),
       search_knowledge_for_project(store(), "shared fact", 10, std::nullopt, kNow), {general}},
      {"for a blank project", top_knowledge_for_project(store(), 10, std::string("  ")),
       search_knowledge_for_project(store(), "shared fact", 10, std::string("  "), kNow), {general}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ids(c.top), c.want);
    auto searched = ids(c.search);
    std::sort(searched.begin(), searched.end());
    EXPECT_EQ(searched, c.want);
  }
  EXPECT_THAT(ids(list_knowledge(store(), 2, 0)), ElementsAre(b, a));
  EXPECT_THAT(ids(list_knowledge(store(), 10, 2)), ElementsAre(general));
  exec(fmt::format("UPDATE knowledge SET importance = 0.9, hit_count = 90 WHERE id = {}", b));
  EXPECT_THAT(ids(top_knowledge(store(), 2)), ElementsAre(b, general));
}

TEST_F(KnowledgeTest, DeletesOneOrAListAndRefusesTooManyParametersWhole) {
  const auto first = entry("one"), second = entry("two"), third = entry("three");
  EXPECT_TRUE(delete_knowledge(store(), first).value());
  EXPECT_FALSE(delete_knowledge(store(), first).value());
  const std::int64_t some[] = {third, third, 99};
  EXPECT_EQ(delete_knowledge_batch(store(), some).value(), 1);
  EXPECT_EQ(delete_knowledge_batch(store(), {}).value(), 0);
  std::vector<std::int64_t> many(40000, 7);
  many.push_back(second);
  auto refused = delete_knowledge_batch(store(), many);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().message, ::testing::HasSubstr("too many SQL variables"));
  EXPECT_THAT(rows("SELECT id FROM knowledge"), ElementsAre(std::to_string(second)));
}

TEST_F(KnowledgeTest, OverCapacityArchivesTheLeastAccessedAndRestoreBringsThemBack) {
  for (int i = 0; i < 12; ++i) entry(fmt::format("entry {}", i), std::nullopt, "general", 0.5, kNow - 100 + i);
  exec("UPDATE knowledge SET access_count = 5");
  exec("UPDATE knowledge SET access_count = 0 WHERE id = 7");
  exec("UPDATE knowledge SET access_count = 1 WHERE id = 3");
  exec("UPDATE knowledge SET access_count = 1 WHERE id = 2");
  EXPECT_EQ(archive_knowledge_over_capacity(store(), 12, kNow), 0u);
  EXPECT_EQ(archive_knowledge_over_capacity(store(), 10, kNow), 2u);
  EXPECT_THAT(logged(), ElementsAre("WARN ai.memory 知识库超容量，已归档 2 条（上限 10，可在 knowledge_archive 查回）"));
  // The least accessed, then the older of the two with one access.
  EXPECT_THAT(rows("SELECT orig_id, summary, archived_at FROM knowledge_archive ORDER BY id"),
              ElementsAre("7|entry 6|1800000000", "2|entry 1|1800000000"));

  auto archive = list_knowledge_archive(store(), 10);
  ASSERT_TRUE(archive);
  ASSERT_EQ(archive->size(), 2u);
  EXPECT_EQ((*archive)[0].orig_id, 2);
  const std::int64_t archive_id = (*archive)[0].id;
  EXPECT_TRUE(restore_knowledge(store(), archive_id, kNow + 50).value());
  EXPECT_FALSE(restore_knowledge(store(), archive_id, kNow + 50).value());
  EXPECT_THAT(rows("SELECT id, summary, created_at, access_count FROM knowledge WHERE summary = 'entry 1'"),
              ElementsAre("13|entry 1|1800000050|1"));

  EXPECT_EQ(archive_knowledge_over_capacity(store(), 0, kNow), 10u);
  EXPECT_THAT(logged(), ElementsAre("WARN ai.memory 知识库超容量，已归档 10 条（上限 1，可在 knowledge_archive 查回）"));
  EXPECT_THAT(rows("SELECT COUNT(*) FROM knowledge"), ElementsAre("1"));
}

}  // namespace
}  // namespace zelt::memory_store
