// The memory API's request records read from body texts as the routes read them: each record's
// edge cases, the length texts of the array form, the number words of the wrong-type and
// out-of-range messages ("usize" for counts), nulls and the failure paths of nested elements.
#include "memory-store/remote/memory_bodies.hpp"

#include <string>

#include <gtest/gtest.h>

#include "base/record/record.hpp"

namespace zelt::memory_store::bodies {
namespace {

// The reader's message for `text` read as T; empty when it reads.
template <class T>
std::string failure(const std::string& text) {
  const auto read = record::from_text<T>(text);
  return read ? std::string() : read.error().message;
}

struct Case {
  std::string text;
  std::string message;  // empty: accepted
};

template <class T>
void expect_cases(const char* record, std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(record) + " " + c.text);
    EXPECT_EQ(failure<T>(c.text), c.message);
  }
}

constexpr const char* kChunk =
    R"({"project_id":"p","path":"a","line_start":1,"line_end":2,"content":"c","mtime":3,"content_hash":"h"})";

TEST(MemoryBodies, IndexAndSearchRecords) {
  expect_cases<UpsertChunkBody>(
      "UpsertChunkBody",
      {{kChunk, ""},
       {R"(["p","a",2,1,"c",3,"h"])", ""},  // line_end below line_start is read as given
       {R"(["p","a",1,2,"c",3])", "invalid length 6, expected struct UpsertChunkBody with 7 elements at line 1 column 19"},
       {R"("x")", "invalid type: string \"x\", expected struct UpsertChunkBody at line 1 column 3"},
       {R"({"project_id":"p","path":"a","line_start":-1,"line_end":2,"content":"c","mtime":3,"content_hash":"h"})",
        "invalid value: integer `-1`, expected usize at line 1 column 44"},
       {R"({"project_id":"p","path":"a","line_start":1,"line_end":2,"content":"c","mtime":-3,"content_hash":"h"})",
        "invalid value: integer `-3`, expected u64 at line 1 column 81"}});
  expect_cases<BatchChunksBody>(
      "BatchChunksBody",
      {{R"({"chunks":[]})", ""},
       {std::string(R"({"chunks":[)") + kChunk + R"(,["p","a",1,2,"c",3,"h"]]})", ""},
       {R"({"chunks":[{"project_id":"p","path":"a","line_start":1,"line_end":2,"content":"c","mtime":3,"content_hash":"h"},{"project_id":"p","path":"a","line_start":1,"line_end":2,"mtime":3,"content_hash":"h"}]})",
        "missing field `content` at line 1 column 198"},
       {R"(["p","a",1,2,"c",3])", "invalid type: string \"p\", expected a sequence at line 1 column 4"},
       {R"([])", "invalid length 0, expected struct BatchChunksBody with 1 element at line 1 column 2"}});
  expect_cases<SearchBody>("SearchBody",
                           {{R"({"query":"x","top_k":3})", ""},
                            {R"({"project_id":null,"query":"","top_k":0})", ""},
                            // The array form gives project_id its position: the text lands there.
                            {R"(["x",3])", "invalid type: integer `3`, expected a string at line 1 column 6"},
                            {R"({"query":"x","top_k":-1})", "invalid value: integer `-1`, expected usize at line 1 column 23"},
                            {R"({"query":"x","top_k":"3"})", "invalid type: string \"3\", expected usize at line 1 column 24"},
                            {R"({"query":"x","query":"y","top_k":1})", "duplicate field `query` at line 1 column 20"}});
  expect_cases<ProjectIdBody>("ProjectIdBody", {{R"(["p"])", ""}, {R"({})", "missing field `project_id` at line 1 column 2"}});
}

TEST(MemoryBodies, SpillMetaAndWorklogRecords) {
  const std::string spill = R"("agent_id":"a","tool_name":"t","summary":"s","content":"c")";
  expect_cases<SpillBody>("SpillBody", {{"{" + spill + "}", ""},
                                        {"{" + spill + R"(,"file_mtime":null})", "invalid type: null, expected i64 at line 1 column 77"},
                                        {"{" + spill + R"(,"file_mtime_ns":null,"file_len":null,"file_path":null})", ""},
                                        {R"(["a","t","s","c"])", "invalid length 4, expected struct SpillBody with 8 elements at line 1 column 17"},
                                        {R"(["a","t","s","c",null])", ""}});
  const auto bare = record::from_text<SpillBody>("{" + spill + "}");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->file_mtime, 0);
  EXPECT_FALSE(bare->file_path || bare->file_mtime_ns || bare->file_len);
  expect_cases<FindFileSpillBody>(
      "FindFileSpillBody", {{R"({"file_path":"f"})", ""},
                            {R"({"file_path":"f","file_len":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 30"}});
  expect_cases<InvalidateFileSpillsBody>("InvalidateFileSpillsBody",
                                         {{R"([])", "invalid length 0, expected struct InvalidateFileSpillsBody with 1 element at line 1 column 2"}});
  expect_cases<RecentSpilledBody>(
      "RecentSpilledBody", {{R"(["a",5])", ""},
                            {R"({"agent_id":"a","limit":-1})", "invalid value: integer `-1`, expected usize at line 1 column 26"}});
  expect_cases<FetchSpillBody>("FetchSpillBody",
                               {{R"({"id":-12})", ""}, {R"({"id":"12"})", "invalid type: string \"12\", expected i64 at line 1 column 10"}});
  expect_cases<FetchSpillByHashBody>("FetchSpillByHashBody", {{R"({"hash":null})", "invalid type: null, expected a string at line 1 column 12"}});
  expect_cases<MetaBody>("MetaBody", {{R"(["k","v"])", ""}, {R"({"key":"k"})", "missing field `value` at line 1 column 11"}});
  expect_cases<MetaGetBody>("MetaGetBody", {{R"({"key":"k","other":1})", ""}});
  expect_cases<WorklogBody>(
      "WorklogBody",
      {{R"({"agent_id":"a","project_id":"p","turn_start":3,"turn_end":2,"summary":"s"})", ""},
       {R"({"agent_id":"a","project_id":"p","turn_start":2.0,"turn_end":3,"summary":"s"})",
        "invalid type: floating point `2.0`, expected usize at line 1 column 49"},
       {R"({"agent_id":"a","project_id":"p","turn_start":-2,"turn_end":3,"summary":"s"})",
        "invalid value: integer `-2`, expected usize at line 1 column 48"}});
  expect_cases<WorklogRecentBody>(
      "WorklogRecentBody", {{R"(["a","p",0])", ""},
                            {R"({"agent_id":"a","project_id":"p","limit":-1})", "invalid value: integer `-1`, expected usize at line 1 column 43"}});
}

TEST(MemoryBodies, NoteKnowledgeRecallAndDreamingRecords) {
  expect_cases<NoteBody>(
      "NoteBody",
      {{R"({"note_type":"t","summary":"s","detail":"d","agent_id":"a","importance":1})", ""},
       {R"({"note_type":"t","summary":"s","detail":"d","agent_id":"a","importance":null})",
        "invalid type: null, expected f64 at line 1 column 76"},
       {R"({"note_type":"t","summary":"s","agent_id":"a"})", "missing field `detail` at line 1 column 46"}});
  const auto note = record::from_text<NoteBody>(R"(["t","s","d","a"])");
  ASSERT_TRUE(note) << note.error().message;
  EXPECT_EQ(note->importance, 0.5);
  expect_cases<NotesSearchBody>(
      "NotesSearchBody", {{R"({"query":"q","agent_id":"a","top_k":-1})", "invalid value: integer `-1`, expected usize at line 1 column 38"}});
  expect_cases<NotesByTypeBody>("NotesByTypeBody", {{R"(["t","a",3])", ""}});
  expect_cases<NotesFilteredBody>(
      "NotesFilteredBody",
      {{R"({"agent_id":"a","since_ts":1,"max_importance":1,"limit":-1})",
        "invalid value: integer `-1`, expected usize at line 1 column 58"}});
  expect_cases<SupersedeBody>("SupersedeBody", {{R"([1])", "invalid length 1, expected struct SupersedeBody with 2 elements at line 1 column 3"}});
  expect_cases<AgentIdBody>("AgentIdBody", {{R"({"agent_id":"a"})", ""}});

  const auto created = record::from_text<KnowledgeCreateBody>(R"({"summary":"s"})");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->detail, "");
  EXPECT_EQ(created->source_agent, "");
  EXPECT_EQ(created->importance, 0.65);
  EXPECT_FALSE(created->sensitivity || created->project_root || created->scope);
  expect_cases<KnowledgeCreateBody>(
      "KnowledgeCreateBody",
      {{R"({"summary":"s","detail":null})", "invalid type: null, expected a string at line 1 column 28"},
       {R"({"summary":"s","sensitivity":3000000000})", "invalid value: integer `3000000000`, expected i32 at line 1 column 39"}});
  expect_cases<KnowledgeUpdateBody>(
      "KnowledgeUpdateBody",
      {{R"({"id":1,"summary":"s"})", ""},
       {R"([1,"s","d"])", "invalid length 3, expected struct KnowledgeUpdateBody with 5 elements at line 1 column 11"},
       {R"([1,"s","d",null])", ""}});
  expect_cases<KnowledgeIdBody>("KnowledgeIdBody", {{R"({"id":1.5})", "invalid type: floating point `1.5`, expected i64 at line 1 column 9"}});
  expect_cases<KnowledgeBatchDeleteBody>(
      "KnowledgeBatchDeleteBody", {{R"({"ids":[]})", ""}, {R"({"ids":[1,"x"]})", "invalid type: string \"x\", expected i64 at line 1 column 13"}});
  expect_cases<RecallBody>("RecallBody", {{R"({"key_text":"k","source_type":"s"})", ""},
                                          {R"({"key_text":"k"})", "missing field `source_type` at line 1 column 16"}});
  // The count route reads only the key (its own route's rule).
  expect_cases<RecallCountBody>("RecallCountBody", {{R"({"key_text":"k"})", ""}});
  expect_cases<DreamStagingBody>("DreamStagingBody", {{R"(["a","s","d",0.5])", ""}});
  expect_cases<DreamStagingMarkBody>("DreamStagingMarkBody", {{R"({"id":1})", "missing field `status` at line 1 column 8"}});
  expect_cases<DreamPromotionBody>(
      "DreamPromotionBody",
      {{R"({"agent_id":"a","summary":"s","detail":"d","target_type":"t","target_id":null,"score":1,"phase":"p"})", ""},
       {R"({"agent_id":"a","summary":"s","detail":"d","target_type":"t","score":1,"phase":"p"})", ""}});
  expect_cases<LimitBody>("LimitBody", {{R"([20])", ""}, {R"({"limit":-1})", "invalid value: integer `-1`, expected usize at line 1 column 11"}});
  const auto limit = record::from_text<LimitBody>("[20]");
  ASSERT_TRUE(limit);
  EXPECT_EQ(limit->limit, 20u);
}

}  // namespace
}  // namespace zelt::memory_store::bodies
