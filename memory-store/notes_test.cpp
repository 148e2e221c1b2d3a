#include "memory-store/notes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/hash.hpp"
#include "memory-store/store_testing.hpp"

namespace zelt::memory_store {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::int64_t kNow = 1'800'000'000;

class NotesTest : public testing::StoreTest {
 protected:
  std::int64_t note(std::string_view summary, std::optional<std::string> root = std::nullopt,
                    std::string_view scope = "general", std::string_view type = "fact", std::string_view agent = "a") {
    auto id = add_note(store(), type, summary, "", agent, 0.5, root, scope, kNow - 100);
    EXPECT_TRUE(id) << id.error().message;
    return id.value_or(0);
  }
  // A note whose stored vector is `vector`, bypassing add_note's embedding.
  void note_with_vector(std::int64_t id, const Embedding& vector, std::string_view type = "fact") {
    auto s = store().writer.prepare(
        "INSERT INTO notes (id, type, summary, embedding, agent_id, created_at) VALUES (?1, ?2, ?3, ?4, 'a', 1)");
    ASSERT_TRUE(s);
    const std::string blob = embedding_to_blob(vector);
    ASSERT_TRUE(s->bind(1, id));
    ASSERT_TRUE(s->bind(2, type));
    ASSERT_TRUE(s->bind(3, fmt::format("n{}", id)));
    ASSERT_TRUE(s->bind_blob(4, std::as_bytes(std::span(blob.data(), blob.size()))));
    ASSERT_TRUE(s->run());
  }
  static std::vector<std::int64_t> ids(const std::vector<NoteEntry>& notes) {
    std::vector<std::int64_t> out;
    for (const NoteEntry& n : notes) out.push_back(n.id);
    return out;
  }
};

TEST_F(NotesTest, SearchReturnsEveryVisibleNoteEvenAtScoreZeroAndCountsHitsAfterTheRead) {
  const auto a = note("alpha one"), b = note("beta two"), c = note("gamma three");
  auto none = search_notes(store(), "unrelated", "a", 0, std::nullopt, kNow);
  ASSERT_TRUE(none);
  EXPECT_THAT(*none, IsEmpty());
  EXPECT_THAT(rows("SELECT SUM(hit_count), SUM(access_count), MAX(last_accessed) FROM notes"), ElementsAre("0|0|0"));

  // No query word in any note and last_accessed 0 (the cosine term decays to almost nothing):
  // equal scores, so the reading order stands.
  auto found = search_notes(store(), "zzz", "a", 10, std::nullopt, kNow);
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_THAT(ids(*found), ElementsAre(a, b, c));
  EXPECT_EQ((*found)[0].hit_count, 0);
  EXPECT_EQ((*found)[0].access_count, 0);
  EXPECT_EQ((*found)[0].last_accessed, 0);
  EXPECT_THAT(rows("SELECT hit_count, access_count, last_accessed FROM notes ORDER BY id"),
              ElementsAre("1|1|1800000000", "1|1|1800000000", "1|1|1800000000"));

  auto again = search_notes(store(), "zzz", "a", 10, std::nullopt, kNow + 5);
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)[0].hit_count, 1);
  EXPECT_EQ((*again)[0].last_accessed, kNow);
  EXPECT_THAT(ids(*search_notes(store(), "zzz", "other", 10, std::nullopt, kNow)), IsEmpty());
}

TEST_F(NotesTest, SearchRanksByLexicalAndDecayedCosineAndKeepsTheLimit) {
  note("build with cmake");
  const auto wanted = note("deploy the release on friday");
  note("unrelated words here");
  auto found = search_notes(store(), "release friday", "a", 1, std::nullopt, kNow);
  ASSERT_TRUE(found);
  EXPECT_THAT(ids(*found), ElementsAre(wanted));
  EXPECT_THAT(rows("SELECT id FROM notes WHERE hit_count > 0"), ElementsAre(std::to_string(wanted)));
}

TEST_F(NotesTest, AddNoteNormalisesScopeAndRootButKeepsTheRest) {
  struct Case {
    std::optional<std::string> root;
    std::string scope;
    std::string stored;
  };
  const Case cases[] = {
      {"/p", "PROJECT", "/p|project"},
      {"/p", "team", "/p|general"},
      {"   ", "project", "|project"},
      {std::nullopt, "Project", "|project"},
      {"  /q \t", "projects", "/q|general"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scope);
    auto id = add_note(store(), "lesson", "s", "d", "a", 7.5, c.root, c.scope, kNow);
    ASSERT_TRUE(id) << id.error().message;
    EXPECT_THAT(rows(fmt::format("SELECT project_root, scope FROM notes WHERE id = {}", *id)), ElementsAre(c.stored));
  }
  EXPECT_THAT(rows("SELECT DISTINCT importance, created_at, length(embedding) FROM notes"),
              ElementsAre("7.5|1800000000|1024"));
  auto bad = add_note_general(store(), "gossip", "s", "", "a", 0.5, kNow);
  ASSERT_FALSE(bad);
  EXPECT_THAT(bad.error().message, ::testing::HasSubstr("CHECK constraint failed"));
}

TEST_F(NotesTest, ProjectNotesAreSeenOnlyFromTheirOwnRoot) {
  const auto scoped = note("windows path note", std::string("D:\\work\\a"), "project");
  const auto rootless = note("rootless note", std::nullopt, "project");
  const auto general = note("general note");
  struct Case {
    std::optional<std::string> project;
    std::vector<std::int64_t> seen;
  };
  const Case cases[] = {
      {std::nullopt, {general}},
      {std::string("D:\\work\\a\\"), {general}},
      {std::string("D:\\work\\a"), {scoped, general}},
      {std::string(""), {general}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.project.value_or("(none)"));
    auto found = search_notes(store(), "note", "a", 10, c.project, kNow);
    ASSERT_TRUE(found);
    auto got = ids(*found);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.seen);
    auto typed = notes_by_type(store(), "fact", "a", 10, c.project);
    ASSERT_TRUE(typed);
    got = ids(*typed);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.seen);
    EXPECT_FALSE(most_similar_note(store(), "fact", "a", "rootless note", 0.9f, c.project, std::nullopt).has_value());
  }
  auto recent = recent_notes_filtered(store(), "a", 0, 1.0, -1);
  ASSERT_TRUE(recent);
  EXPECT_THAT(ids(*recent), ::testing::UnorderedElementsAre(scoped, rootless, general));
  for (const NoteEntry& n : *recent) {
    if (n.id == rootless) {
      EXPECT_EQ(n.project_root, std::nullopt);
    }
  }
}

TEST_F(NotesTest, MostSimilarNoteHoldsTheThresholdAndPrefersTheFirstOfEquals) {
  const std::string text = "compile the project with ninja";
  note_with_vector(1, testing::vector_at_cosine(text, 0.859f));
  auto below = most_similar_note(store(), "fact", "a", text, 0.86f, std::nullopt, std::nullopt);
  EXPECT_FALSE(below.has_value());
  note_with_vector(2, testing::vector_at_cosine(text, 0.9f));
  note_with_vector(3, testing::vector_at_cosine(text, 0.9f));
  note_with_vector(4, testing::vector_at_cosine(text, 0.99f), "lesson");
  auto best = most_similar_note(store(), "fact", "a", text, 0.86f, std::nullopt, std::nullopt);
  ASSERT_TRUE(best.has_value());
  EXPECT_EQ(best->id, 2);
  EXPECT_EQ(best->summary, "n2");
  EXPECT_NEAR(best->score, 0.9f, 1e-5);
  ASSERT_TRUE(supersede_note(store(), 2, 9).value());
  EXPECT_EQ(most_similar_note(store(), "fact", "a", text, 0.86f, std::nullopt, std::nullopt)->id, 3);
  // The excluded note is passed over: note 1 lies below the threshold and note 4 is a lesson.
  EXPECT_FALSE(most_similar_note(store(), "fact", "a", text, 0.86f, std::nullopt, 3).has_value());
  note_with_vector(5, testing::vector_at_cosine(text, 0.87f));
  EXPECT_EQ(most_similar_note(store(), "fact", "a", text, 0.86f, std::nullopt, 3)->id, 5);
}

TEST_F(NotesTest, SupersedeIsOneWayAndHidesTheNoteFromListings) {
  const auto old_id = note("old"), new_id = note("new");
  EXPECT_TRUE(supersede_note(store(), old_id, new_id).value());
  EXPECT_FALSE(supersede_note(store(), old_id, 77).value());
  EXPECT_FALSE(supersede_note(store(), 12345, new_id).value());
  EXPECT_THAT(rows(fmt::format("SELECT superseded_by FROM notes WHERE id = {}", old_id)),
              ElementsAre(std::to_string(new_id)));
  EXPECT_THAT(ids(*search_notes(store(), "old", "a", 10, std::nullopt, kNow)), ElementsAre(new_id));
  EXPECT_THAT(ids(*recent_notes_filtered(store(), "a", 0, 1.0, 10)), ElementsAre(new_id));
  note("elsewhere", std::nullopt, "general", "fact", "b");
  EXPECT_EQ(clear_notes(store(), "a").value(), 2);
  EXPECT_THAT(rows("SELECT agent_id FROM notes"), ElementsAre("b"));
}

TEST_F(NotesTest, ListingsFilterOrderAndStop) {
  exec("INSERT INTO notes (id, type, summary, embedding, agent_id, created_at, importance, hit_count, project_root, "
       "scope) VALUES (1, 'fact', 'a', x'', 'a', 10, 0.9, 0, '/x', 'project'), (2, 'fact', 'b', x'', 'a', 20, 0.8, 5, "
       "'', 'general'), (3, 'fact', 'c', x'', 'a', 30, 0.8, 5, '', 'general'), (4, 'fact', 'd', x'', 'a', 40, 0.2, "
       "0, '', 'general'), (5, 'lesson', 'e', x'', 'a', 50, 0.3, 0, '', 'general')");
  EXPECT_THAT(ids(*notes_by_type(store(), "fact", "a", 2, std::nullopt)), ElementsAre(3, 2));
  EXPECT_THAT(ids(*notes_by_type(store(), "fact", "a", 2, std::string("/x"))), ElementsAre(1, 3));
  EXPECT_THAT(ids(*notes_by_type(store(), "fact", "a", 0, std::nullopt)), IsEmpty());
  EXPECT_THAT(ids(*notes_by_type(store(), "fact", "a", 0, std::string("/x"))), ElementsAre(1));
  EXPECT_THAT(ids(*recent_notes_filtered(store(), "a", 20, 0.8, 10)), ElementsAre(5, 4, 3, 2));
  EXPECT_THAT(ids(*recent_notes_filtered(store(), "a", 0, 1.0, 2)), ElementsAre(5, 4));
  exec("UPDATE notes SET summary = x'41' WHERE id = 4");
  EXPECT_FALSE(recent_notes_filtered(store(), "a", 0, 1.0, 10));
}

TEST_F(NotesTest, RecallKeysIgnoreCaseBlanksAndEverythingAfter240Characters) {
  EXPECT_EQ(recall_key_hash("Hello"), fmt::format("{:x}", base::text_hash_key("hello")));
  const std::string head(240, 'x');
  EXPECT_EQ(recall_key_hash(head + "A tail"), recall_key_hash("  " + std::string(240, 'X') + " other tail"));
  EXPECT_NE(recall_key_hash(head.substr(1) + "a"), recall_key_hash(head.substr(1) + "b"));
  // 240 characters, not bytes: the ideographs are three bytes each.
  std::string ideographs;
  for (int i = 0; i < 240; ++i) ideographs += "记";
  EXPECT_EQ(recall_key_hash(ideographs + "忆"), recall_key_hash(ideographs));
  EXPECT_NE(recall_key_hash(ideographs.substr(3) + "忆"), recall_key_hash(ideographs.substr(3)));
  for (const std::string text : {"a", "b", "test", "abcdefgh"}) {
    const std::string key = recall_key_hash(text);
    EXPECT_TRUE(key.size() <= 16 && (key == "0" || key[0] != '0')) << key;
  }

  ASSERT_TRUE(record_recall(store(), "  Deploy on Friday \n", "note", "a", kNow));
  ASSERT_TRUE(record_recall(store(), " \t ", "note", "a", kNow));
  EXPECT_THAT(rows("SELECT key_text, source_type, agent_id, created_at FROM recall_log"),
              ElementsAre("Deploy on Friday|note|a|1800000000"));
  EXPECT_EQ(recall_count(store(), "deploy ON friday").value(), 1u);
  EXPECT_EQ(recall_count(store(), "\tDEPLOY on friday  ").value(), 1u);
  EXPECT_EQ(recall_count(store(), "deploy on saturday").value(), 0u);
  ASSERT_TRUE(record_recall(store(), std::string(600, 'k'), "knowledge", "a", kNow));
  EXPECT_THAT(rows("SELECT length(key_text) FROM recall_log WHERE source_type = 'knowledge'"), ElementsAre("500"));
}

}  // namespace
}  // namespace zelt::memory_store
