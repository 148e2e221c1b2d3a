#include "ai/tasks/replay_record.hpp"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/tasks/task_store_testing.hpp"

namespace zelt::tasks {
namespace {

using ReplayRecords = testing::TaskStoreTest;

ReplayRecord replay_numbered(int n) {
  return ReplayRecord{"replay-" + std::to_string(n), "run", "task", "name", false, n, std::nullopt, true, "out", std::nullopt};
}

TEST_F(ReplayRecords, LinesHaveTheirKeysInByteOrderAndNullsForTheAbsent) {
  append_replay_record(replay_numbered(1));
  const std::string text = read_file(replays_path());
  EXPECT_EQ(text,
            "{\"allow_write\":false,\"completed_at\":null,\"error\":null,\"output\":\"out\",\"replay_id\":\"replay-1\","
            "\"source_run_id\":\"run\",\"started_at\":1,\"success\":true,\"task_id\":\"task\",\"task_name\":\"name\"}\n");
}

TEST_F(ReplayRecords, ReadingIsNewestFirstWithinItsLimits) {
  for (int i = 0; i < 250; ++i) append_replay_record(replay_numbered(i));
  struct Case {
    std::size_t limit;
    std::size_t count;
  };
  for (const Case& c : {Case{0, 1}, Case{7, 7}, Case{200, 200}, Case{500, 200}}) {
    SCOPED_TRACE(c.limit);
    const auto records = read_task_replays(c.limit);
    ASSERT_EQ(records.size(), c.count);
    EXPECT_EQ(records.front().replay_id, "replay-249");
  }
}

TEST_F(ReplayRecords, AMissingOutputReadsEmptyAndAMissingSuccessIsSkipped) {
  write_file(replays_path(),
             "{\"allow_write\":true,\"replay_id\":\"replay-a\",\"source_run_id\":\"r\",\"started_at\":1,"
             "\"success\":false,\"task_id\":\"t\",\"task_name\":\"n\"}\r\n"
             "{\"allow_write\":true,\"replay_id\":\"replay-b\",\"source_run_id\":\"r\",\"started_at\":1,"
             "\"task_id\":\"t\",\"task_name\":\"n\"}\n");
  const auto records = read_task_replays(10);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].replay_id, "replay-a");
  EXPECT_EQ(records[0].output, "");
  EXPECT_FALSE(records[0].completed_at);
}

TEST_F(ReplayRecords, AFileAboveTwoMebibytesKeepsItsLastTwoHundredLines) {
  std::string bulk;
  const std::string line = nlohmann::json(std::string(10000, 'x')).dump() + "\n";
  while (bulk.size() <= kReplaysTrimBytes) bulk += line;
  write_file(replays_path(), bulk);
  append_replay_record(replay_numbered(9));
  EXPECT_EQ(line_count(replays_path()), 200u);
  const auto records = read_task_replays(10);
  ASSERT_EQ(records.size(), 1u) << "the others do not read";
  EXPECT_EQ(records[0].replay_id, "replay-9");
}

}  // namespace
}  // namespace zelt::tasks
