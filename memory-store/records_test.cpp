#include "memory-store/records.hpp"

#include <cmath>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zelt::memory_store {
namespace {

using nlohmann::json;

template <class T>
std::string read_error(const char* text) {
  auto read = record::from_json<T>(json::parse(text));
  return read ? std::string("(read)") : read.error().message;
}

TEST(MemoryRecords, ReadingRulesAndTheirErrors) {
  const struct { const char* name; std::string error, expected; } cases[] = {
      {"scope null", read_error<NoteEntry>(R"({"id":1,"note_type":"fact","summary":"s","detail":"","agent_id":"a",
         "hit_count":0,"importance":0.5,"last_accessed":0,"access_count":0,"decay_rate":0.01,"scope":null})"),
       "invalid type: null, expected a string"},
      {"status without db_path", read_error<MemoryStatus>(R"({"chunk_count":1,"spill_count":2,"knowledge_count":3})"),
       "missing field `db_path`"},
      {"status lacking two", read_error<MemoryStatus>(R"({"spill_count":2,"knowledge_count":3})"),
       "missing field `chunk_count`"},
      {"three values", read_error<SearchHit>(R"([1,"p","c"])"),
       "invalid length 3, expected struct SearchHit with 6 elements"},
      {"seven values", read_error<SearchHit>(R"([1,"p","c",1,0,null,9])"),
       "invalid length 7, expected fewer elements in array"},
      {"negative rank", read_error<SearchHit>(R"({"id":1,"path":"p","content":"c","score":1,"keyword_rank":-1})"),
       "invalid value: integer `-1`, expected u64"},
      {"negative turn", read_error<WorklogEntry>(R"({"id":1,"agent_id":"a","project_id":"","turn_start":-2,
         "turn_end":1,"summary":"s","created_at":0})"),
       "invalid value: integer `-2`, expected u64"},
      {"wide sensitivity", read_error<KnowledgeEntry>(R"({"id":1,"summary":"s","detail":"","source_agent":"a",
         "hit_count":0,"importance":0.6,"last_accessed":0,"access_count":0,"decay_rate":0.005,"sensitivity":2147483648})"),
       "invalid value: integer `2147483648`, expected i32"},
      {"not a record", read_error<Row>("3"), "invalid type: integer `3`, expected struct Row"},
      {"fractional id", read_error<Row>(R"({"path":"p","id":1.0})"), "invalid type: floating point `1.0`, expected i64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error, c.expected);
  }
}

TEST(MemoryRecords, DefaultsOptionalsAndShortArrays) {
  auto hit = record::from_json<SearchHit>(json::parse(R"([5,"p","c",1])"));
  ASSERT_TRUE(hit) << hit.error().message;
  EXPECT_EQ(*hit, (SearchHit{5, "p", "c", 1.0f, 0.0f, std::nullopt}));
  hit = record::from_json<SearchHit>(json::parse(R"({"id":5,"path":"p","content":"c","score":1,"keyword_rank":null})"));
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->keyword_rank, std::nullopt);

  auto knowledge = record::from_json<KnowledgeEntry>(json::parse(R"([1,"s","d","a",2,0.6,3,4,0.005])"));
  ASSERT_TRUE(knowledge) << knowledge.error().message;
  EXPECT_EQ(knowledge->created_at, 0);
  EXPECT_EQ(knowledge->sensitivity, 0);
  EXPECT_EQ(knowledge->project_root, std::nullopt);
  EXPECT_EQ(knowledge->scope, "general");

  auto row = record::from_json<Row>(json::parse(R"({"path":"/f","id":3,"mtime":99})"));
  ASSERT_TRUE(row);
  EXPECT_EQ(*row, (Row{"/f", std::nullopt, std::nullopt, 3}));
  EXPECT_EQ(row_json_with_mtime(*row)["mtime"], 0);
  EXPECT_EQ(row_json_with_mtime(Row{"/f", 2999999999, 10, 3})["mtime"], 2);

  auto twice = record::from_text<Row>(R"({"path":"p","id":1,"id":2})");
  ASSERT_FALSE(twice);
  EXPECT_THAT(twice.error().message, ::testing::StartsWith("duplicate field `id`"));

  auto list = record::from_json<std::vector<NoteEntry>>(json::parse(R"([
      {"id":1,"note_type":"fact","summary":"s","detail":"","agent_id":"a","hit_count":0,"importance":0.5,
       "last_accessed":0,"access_count":0,"decay_rate":0.01},
      {"id":2,"note_type":"fact","detail":"","agent_id":"a","hit_count":0,"importance":0.5,
       "last_accessed":0,"access_count":0,"decay_rate":0.01}])"));
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().message, "missing field `summary`");
}

TEST(MemoryRecords, WritingKeepsEveryKey) {
  const DreamPromotion promotion{1, "a", "s", "", "note", std::nullopt, 0.5, "deep", 7};
  const json written = record::to_json(promotion);
  EXPECT_TRUE(written.at("target_id").is_null());
  EXPECT_EQ(record::from_json<DreamPromotion>(written), promotion);

  EXPECT_EQ(record::to_json(ChunkUpsert{"p", "f", 1, 2, "", 0, "h"}),
            json::parse(R"({"project_id":"p","path":"f","line_start":1,"line_end":2,"content":"","mtime":0,"content_hash":"h"})"));
  EXPECT_EQ(record::to_json(std::vector<std::int64_t>{-3, 7}), json::parse("[-3,7]"));

  NoteEntry note{1, "fact", "s", "", "a", 0, std::nan(""), 0, 0, 0.01, std::nullopt, "general"};
  const json nan_note = record::to_json(note);
  EXPECT_TRUE(nan_note.at("importance").is_null());
  EXPECT_FALSE(record::from_json<NoteEntry>(nan_note));
}

}  // namespace
}  // namespace zelt::memory_store
