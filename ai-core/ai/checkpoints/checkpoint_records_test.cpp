// The parts of a checkpoint's metadata as stored: every key may be missing, every key is written.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/checkpoints/checkpoint_create.hpp"
#include "ai/checkpoints/checkpoint_store.hpp"
#include "base/testing/record_reads.hpp"

namespace zelt::checkpoints {
namespace {

using zelt::testing::read_both;

TEST(CheckpointRecords, EachPartReadsFromNothingAndIsWrittenWithEveryKey) {
  const GitSnapshotMeta git = read_both<GitSnapshotMeta>("{}");
  EXPECT_EQ(git, GitSnapshotMeta{});
  EXPECT_EQ(record::to_text_compact(git),
            R"({"head":"","branch":"","dirty":false,"tree":null,"commit":null,"checkpoint_ref":null,)"
            R"("included_files":0,"skipped_files":0})");
  EXPECT_EQ(read_both<GitSnapshotMeta>(R"(["abc","main",true])").branch, "main");
  EXPECT_EQ(read_both<FileSnapshotMeta>("{}").mode, "none");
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
