// Run and replay records, with the upstream outputs a run record carries, and the line files that
// keep them.
#include "ai/tasks/run_record.hpp"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "ai/tasks/record_testing.hpp"
#include "base/record/json_lines.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::tasks {
namespace {

using testing::read_both;
using testing::text_error;

const std::string kRunRecordRunning =
    R"({"run_id":"r1","task_id":"t1","task_name":"n","status":"running","started_at":10,"updated_at":10,"pid":42})";

TEST(RunRecord, TheSevenKeysAndTheDefaultsOfTheRest) {
  for (const std::string& text : {kRunRecordRunning, std::string(R"(["r1","t1","n","running","",10,10,null,42])"),
                                 std::string(R"({"run_id":"r1","task_id":"t1","task_name":"n","status":{"running":null},)"
                                             R"("started_at":10,"updated_at":10,"pid":42,"attempt":null,"ended_at":null,)"
                                             R"("resumable":true,"message":"x"})")}) {
    SCOPED_TRACE(text);
    const RunRecord r = read_both<RunRecord>(text);
    EXPECT_EQ(r.status, RunStatus::Running);
    EXPECT_EQ(r.trigger, "");
    EXPECT_EQ(r.host, "");
    EXPECT_FALSE(r.ended_at || r.attempt || r.error || r.task_snapshot || r.has_checkpoint);
    EXPECT_TRUE(r.upstream.outputs.empty());
    EXPECT_EQ(r.pid, 42u);
  }
  EXPECT_EQ(run_record_from_json(R"({"run_id":"r","task_id":"t","task_name":"n","status":{"failed":null},)"
                                 R"("started_at":1,"updated_at":1,"pid":4294967295})")
                ->status,
            RunStatus::Failed);
}

TEST(RunRecord, WrittenAsAValueTreeAndReadBack) {
  RunRecord r = *run_record_from_json(kRunRecordRunning);
  r.status = RunStatus::Completed;
  r.trigger = "schedule";
  r.ended_at = 20;
  r.host = "box";
  r.attempt = 2;
  r.has_checkpoint = true;
  AiTask snapshot;
  snapshot.id = "t1";
  snapshot.name = "n";
  snapshot.agent_id = "a";
  snapshot.prompt = "p";
  snapshot.enabled = true;
  snapshot.resources = {"mcp:files"};
  r.task_snapshot = snapshot;
  r.upstream.outputs = {{"t0", "first", "out", true}, {"t0", "first", "", false}};
  const auto text = run_record_json(r);
  ASSERT_TRUE(text);
  // Keys in byte order at every level: the snapshot's and the outputs' too.
  EXPECT_EQ(text->rfind(R"({"attempt":2,"ended_at":20,"error":null,"has_checkpoint":true,"host":"box","pid":42,)", 0), 0u)
      << *text;
  EXPECT_NE(text->find(R"("task_snapshot":{"agent_id":"a","automation_source":null,)"), std::string::npos);
  EXPECT_NE(text->find(R"("resources":["mcp:files"])"), std::string::npos);
  EXPECT_EQ(text->find(R"("budget")"), std::string::npos) << "a budget without limits is left out of the snapshot too";
  EXPECT_NE(text->find(R"("upstream":{"outputs":[{"output":"out","success":true,"task_id":"t0","task_name":"first"},)"),
            std::string::npos);
  auto back = run_record_from_json(*text);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, r);
  // A record without upstream outputs still writes the key.
  EXPECT_NE(run_record_json(*run_record_from_json(kRunRecordRunning))->find(R"("upstream":{"outputs":[]})"), std::string::npos);
  // A text that is not UTF-8 has no JSON form.
  r.error = std::string("\xff\xfe");
  EXPECT_FALSE(run_record_json(r));
}

TEST(RunRecord, Refusals) {
  const std::string limit = ", expected struct RunRecord with 15 elements";
  const std::string words = "expected one of `running`, `completed`, `failed`, `interrupted`";
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {R"({"run_id":"r1","task_id":"t1","task_name":"n","status":"running","started_at":10,"updated_at":10})",
       "missing field `pid`"},
      {R"({"pid":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"pid":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"status":"done"})", "unknown variant `done`, " + words},
      {R"({"status":"Running"})", "unknown variant `Running`, " + words},
      {R"({"has_checkpoint":null})", "invalid type: null, expected a boolean"},
      {R"({"trigger":null})", "invalid type: null, expected a string"},
      {R"({"upstream":null})", "invalid type: null, expected struct UpstreamInject"},
      {R"({"upstream":{}})", "missing field `outputs`"},
      {R"({"task_snapshot":{"id":"t"}})", "missing field `name`"},
      {R"(["r1","t1","n","running","",10,10,null])", "invalid length 8" + limit},
      {R"(["r1","t1","n"])", "invalid length 3" + limit},
      {R"(["r1","t1","n","running"])", "invalid length 5" + limit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_error<RunRecord>(c.text), c.message);
  }
}

TEST(UpstreamInject, ReadingRules) {
  EXPECT_TRUE(read_both<UpstreamInject>(R"({"outputs":[]})").outputs.empty());
  EXPECT_EQ(read_both<UpstreamTaskOutput>(R"(["t","n","",false])"),
            read_both<UpstreamTaskOutput>(R"({"task_id":"t","task_name":"n","output":"","success":false})"));
  const auto twice = read_both<UpstreamInject>(R"([[["t","n","a",true],["t","n","b",true]]])");
  ASSERT_EQ(twice.outputs.size(), 2u);
  EXPECT_EQ(twice.outputs[1].output, "b");
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"{}", "missing field `outputs`"},
      {R"({"outputs":null})", "invalid type: null, expected a sequence"},
      {R"({"outputs":[{"task_id":"t","task_name":"n","output":"o"}]})", "missing field `success`"},
      {R"({"outputs":[["t","n","o"]]})", "invalid length 3, expected struct UpstreamTaskOutput with 4 elements"},
      {R"({"outputs":[{"task_id":"t","task_name":null,"output":"o","success":true}]})",
       "invalid type: null, expected a string"},
      {"[]", "invalid length 0, expected struct UpstreamInject with 1 element"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_error<UpstreamInject>(c.text), c.message);
  }
}

TEST(ReplayRecord, ReadingRules) {
  const auto r = replay_record_from_json(
      R"({"replay_id":"replay-1","source_run_id":"r1","task_id":"t","task_name":"n","allow_write":false,)"
      R"("started_at":5,"completed_at":null,"success":true})");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->output, "");
  EXPECT_FALSE(r->completed_at || r->error);
  const auto array = replay_record_from_json(R"(["replay-1","r1","t","n",false,5,null,true])");
  ASSERT_TRUE(array) << array.error().message;
  EXPECT_EQ(*array, *r);
  testing::expect_round_trip(*r);
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {R"({"replay_id":"x","source_run_id":"r","task_id":"t","task_name":"n","allow_write":true,"started_at":1})",
       "missing field `success`"},
      {R"(["replay-1","r1","t","n",false,5,null])", "invalid length 7, expected struct ReplayRecord with 10 elements"},
      {R"({"output":null})", "invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_error<ReplayRecord>(c.text), c.message);
  }
}

// The run history and the replay journal keep their good lines; a broken one costs only itself.
TEST(RunRecord, LineFilesKeepTheirGoodLines) {
  zelt::testing::ScopedTempDir dir;
  const auto history = dir.path() / "run_history.jsonl";
  const std::string second = *run_record_json(*run_record_from_json(
      R"({"run_id":"r2","task_id":"t1","task_name":"n","status":"failed","started_at":20,"updated_at":21,"pid":7})"));
  zelt::testing::write_file(history, kRunRecordRunning + "\n{\"run_id\":\"broken\"\n" + second + "\n");
  const auto runs = record::read_record_lines<RunRecord>(history);
  ASSERT_TRUE(runs) << runs.error().message;
  ASSERT_EQ(runs->records.size(), 2u);
  EXPECT_EQ(runs->records[0].run_id, "r1");
  EXPECT_EQ(runs->records[1].status, RunStatus::Failed);
  ASSERT_EQ(runs->skipped.size(), 1u);
  EXPECT_EQ(runs->skipped[0].line_number, 2u);

  const auto replays = dir.path() / "replays.jsonl";
  zelt::testing::write_file(replays, R"(["replay-1","r1","t","n",false,5,null,true])"
                                     "\nnot json\n"
                                     R"(["replay-2","r2","t","n",true,6,7,false,"","boom"])"
                                     "\n");
  const auto read = record::read_record_lines<ReplayRecord>(replays);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->records.size(), 2u);
  EXPECT_EQ(read->records[1].error, "boom");
}

}  // namespace
}  // namespace zelt::tasks
