// The parts of a checkpoint's metadata as stored: every key may be missing, every key is written.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/checkpoints/checkpoint_create.hpp"
#include "ai/checkpoints/checkpoint_store.hpp"
#include "base/testing/record_reads.hpp"

namespace zelt::checkpoints {
namespace {

using zelt::testing::read_both;
using zelt::testing::text_error;
using zelt::testing::value_error;

// The metadata's edge cases: what a line reads as, or the one error it must give on both roads.
TEST(CheckpointRecords, MetadataEdgeCasesReadOrFailExactly) {
  for (const char* text : {"{}", "[]"}) {
    SCOPED_TRACE(text);
    const CheckpointV2Meta meta = read_both<CheckpointV2Meta>(text);
    EXPECT_EQ(meta, CheckpointV2Meta{});
    EXPECT_EQ(meta.schema_version, 2u);
    EXPECT_EQ(meta.kind, CheckpointKind::Manual);
    EXPECT_FALSE(meta.ai_description);
    EXPECT_EQ(meta.git, GitSnapshotMeta{});
    EXPECT_EQ(meta.files.mode, "none");
    EXPECT_EQ(meta.conversation.snapshot_path, "");
  }
  EXPECT_EQ(read_both<CheckpointV2Meta>(R"({"files":{}})").files.mode, "");
  EXPECT_EQ(read_both<CheckpointV2Meta>(R"({"kind":"turn_end"})").kind, CheckpointKind::TurnEnd);
  EXPECT_EQ(read_both<CheckpointV2Meta>(R"({"kind":{"turn_end":null}})").kind, CheckpointKind::TurnEnd);
  EXPECT_EQ(read_both<CheckpointV2Meta>(R"({"schema_version":65535})").schema_version, 65535u);
  const CheckpointV2Meta nulls = read_both<CheckpointV2Meta>(
      R"({"ai_description":null,"git":{"tree":null},"conversation":{"last_message_id":null},)"
      R"("tool_state":{"plan_id":null}})");
  EXPECT_EQ(nulls, CheckpointV2Meta{});
  const CheckpointV2Meta line = read_both<CheckpointV2Meta>(
      R"({"id":"cp1","kind":"pre_destructive","created_at":-5,"label":"before","extra":[1,{"a":2}]})");
  EXPECT_EQ(line.id, "cp1");
  EXPECT_EQ(line.kind, CheckpointKind::PreDestructive);
  EXPECT_EQ(line.created_at, -5);
  EXPECT_EQ(line.label, "before");
  EXPECT_EQ(line.files.mode, "none");
  const GitSnapshotMeta git = read_both<CheckpointV2Meta>(R"({"git":["abc","main",true]})").git;
  EXPECT_EQ(git.head, "abc");
  EXPECT_EQ(git.branch, "main");
  EXPECT_TRUE(git.dirty);
  EXPECT_FALSE(git.tree);
  EXPECT_EQ(git.included_files, 0u);

  const struct {
    const char* text;
    const char* error;
  } refused[] = {
      {R"({"kind":"Manual"})", "unknown variant `Manual`, expected one of `manual`, `turn_end`, `pre_destructive`"},
      {R"({"schema_version":65536})", "invalid value: integer `65536`, expected u16"},
      {R"({"schema_version":-1})", "invalid value: integer `-1`, expected u16"},
      {R"({"conversation":{"contract_version":4294967296}})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"label":null})", "invalid type: null, expected a string"},
      {R"({"git":{"head":null}})", "invalid type: null, expected a string"},
      {R"({"memory":{"digest":null}})", "invalid type: null, expected a string"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_error<CheckpointV2Meta>(c.text), c.error);
    EXPECT_EQ(value_error<CheckpointV2Meta>(c.text), c.error);
  }
}

TEST(CheckpointRecords, EachPartReadsFromNothingAndIsWrittenWithEveryKey) {
  const GitSnapshotMeta git = read_both<GitSnapshotMeta>("{}");
  EXPECT_EQ(git, GitSnapshotMeta{});
  EXPECT_EQ(record::to_text_compact(git),
            R"({"head":"","branch":"","dirty":false,"tree":null,"commit":null,"checkpoint_ref":null,)"
            R"("included_files":0,"skipped_files":0})");
  EXPECT_EQ(read_both<GitSnapshotMeta>(R"(["abc","main",true])").branch, "main");
  EXPECT_EQ(read_both<FileSnapshotMeta>("{}").mode, "");
  EXPECT_EQ(read_both<FileSnapshotMeta>("[]"), FileSnapshotMeta{});
  EXPECT_EQ(read_both<ConversationCheckpointMeta>("{}"), ConversationCheckpointMeta{});
  EXPECT_EQ(read_both<ToolStateMeta>(R"({"plan_id":null})"), ToolStateMeta{});
  EXPECT_EQ(read_both<MemoryCheckpointMeta>("{}"), MemoryCheckpointMeta{});

  // The metadata as a whole, too: a missing key is the default instance's, schema version 2.
  const CheckpointV2Meta meta = read_both<CheckpointV2Meta>(R"({"id":"cp","git":{}})");
  EXPECT_EQ(meta.schema_version, 2u);
  EXPECT_EQ(meta.files.mode, "none");
  EXPECT_EQ(meta.id, "cp");
}

TEST(CheckpointRecords, TheIndexErrorTextNamesItsCause) {
  EXPECT_EQ(checkpoint_index_error("bad byte"), "序列化检查点索引失败: bad byte");
}

}  // namespace
}  // namespace zelt::checkpoints
