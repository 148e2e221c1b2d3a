// Run and replay records, with the upstream outputs a run record carries, and the line files that
// keep them.
#include "ai/tasks/run_record.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/tasks/bounded_line_file.hpp"
#include "ai/tasks/record_testing.hpp"
#include "ai/tasks/task_store_testing.hpp"
#include "base/record/json_lines.hpp"
#include "base/testing/file_text.hpp"
#include "base/paths.hpp"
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
                                             R"("task_snapshot":null,"resumable":true,"message":"x"})")}) {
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
  const auto text = run_record_to_json(r);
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
  EXPECT_NE(run_record_to_json(*run_record_from_json(kRunRecordRunning))->find(R"("upstream":{"outputs":[]})"), std::string::npos);
  // A text that is not UTF-8 has no JSON form.
  r.error = std::string("\xff\xfe");
  EXPECT_FALSE(run_record_to_json(r));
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
  const std::string second = *run_record_to_json(*run_record_from_json(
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

namespace zelt::tasks {
namespace {

// Run files under the binary's data directory, rebuilt for each test.
class RunFiles : public testing::TaskStoreTest {
 protected:
  static RunRecord run_files_record(std::string run_id, std::string task_id, std::int64_t updated_at,
                                    RunStatus status = RunStatus::Running) {
    RunRecord r;
    r.run_id = std::move(run_id);
    r.task_id = std::move(task_id);
    r.task_name = "name of " + r.task_id;
    r.status = status;
    r.started_at = updated_at;
    r.updated_at = updated_at;
    r.pid = 42;
    return r;
  }
  static std::filesystem::path run_file(std::string_view task_id) { return *task_run_file_path(task_id); }
  static void store_run(const RunRecord& r) { ASSERT_TRUE(write_started_task_run(r)); }
  static std::string history_line(const RunRecord& r) { return *run_record_to_json(r) + "\n"; }
  static std::vector<std::string> run_ids(const std::vector<RunRecord>& records) {
    std::vector<std::string> ids;
    for (const auto& r : records) ids.push_back(r.run_id);
    return ids;
  }
};

TEST_F(RunFiles, PathsAndTheWrittenTextOfABareRecord) {
  EXPECT_EQ(run_file("t-1"), base::data_dir() / "ai" / "tasks" / "t-1" / "run.json");
  EXPECT_EQ(run_file("任务 1"), base::data_dir() / "ai" / "tasks" / "任务 1" / "run.json") << "the id as stored";
  EXPECT_EQ(run_history_path(), base::data_dir() / "ai" / "tasks" / "run_history.jsonl");
  for (const char* id : {"", ".", "..", "../x", "a/b", "a\\b"}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(task_run_file_path(id));
    EXPECT_FALSE(write_started_task_run(run_files_record("r", id, 1)));
    EXPECT_FALSE(running_run_id(id));
  }
  EXPECT_FALSE(std::filesystem::exists(base::data_dir() / "ai" / "x"));

  store_run(run_files_record("r1", "t1", 10));
  EXPECT_EQ(read_file(run_file("t1")),
            R"({"attempt":null,"ended_at":null,"error":null,"has_checkpoint":false,"host":"","pid":42,"run_id":"r1",)"
            R"("started_at":10,"status":"running","task_id":"t1","task_name":"name of t1","trigger":"","updated_at":10,)"
            R"("upstream":{"outputs":[]}})");
  EXPECT_EQ(read_task_run_file(run_file("t1")), run_files_record("r1", "t1", 10));
  EXPECT_EQ(running_run_id("t1"), "r1");
  EXPECT_FALSE(running_run_id("t2")) << "no file";

  const struct {
    const char* text;
    const char* why;
  } unread[] = {{"", "empty"}, {"{", "broken"}, {R"({"run_id":"r1"})", "a required key missing"},
                {"[\"r1\",\"t1\",\"n\",\"running\",\"\",1,1,null,4] x", "text after the record"}};
  for (const auto& c : unread) {
    SCOPED_TRACE(c.why);
    write_file(run_file("t1"), c.text);
    EXPECT_FALSE(read_task_run_file(run_file("t1")));
    EXPECT_FALSE(running_run_id("t1"));
  }
  store_run(run_files_record("r2", "t1", 10, RunStatus::Completed));
  EXPECT_FALSE(running_run_id("t1")) << "an ended run";
}

TEST_F(RunFiles, HistoryLinesAreFilteredSortedAndClamped) {
  RunRecord with_extra = run_files_record("extra", "t1", 30, RunStatus::Completed);
  std::string extra = history_line(with_extra);
  extra.insert(1, R"("resumable":true,)");
  write_file(run_history_path(),
             history_line(run_files_record("old", "t1", 10, RunStatus::Failed)) + extra +
                 R"({"run_id":"nopid","task_id":"t1","task_name":"n","status":"failed","started_at":1,"updated_at":99})"
                 "\n" +
                 R"({"run_id":"odd","task_id":"t1","task_name":"n","status":"done","started_at":1,"updated_at":99,"pid":1})"
                 "\nnot json\n\n" +
                 *run_record_to_json(run_files_record("crlf", "t2", 20, RunStatus::Interrupted)) + "\r\n" +
                 history_line(run_files_record("same-time", "t2", 20, RunStatus::Completed)));
  EXPECT_EQ(run_ids(read_run_history_lines(100, std::nullopt, std::nullopt)),
            (std::vector<std::string>{"extra", "crlf", "same-time", "old"}));
  EXPECT_EQ(run_ids(read_run_history_lines(0, std::nullopt, std::nullopt)), (std::vector<std::string>{"extra"}));
  EXPECT_EQ(run_ids(read_run_history_lines(100, "t2", std::nullopt)), (std::vector<std::string>{"crlf", "same-time"}));
  EXPECT_EQ(run_ids(read_run_history_lines(100, "t1", RunStatus::Failed)), (std::vector<std::string>{"old"}));
  EXPECT_TRUE(read_run_history_lines(100, "t", std::nullopt).empty()) << "the id matches whole";

  std::string many;
  for (int i = 0; i < 600; ++i) many += history_line(run_files_record("m" + std::to_string(i), "t3", i));
  write_file(run_history_path(), many);
  const auto capped = read_run_history_lines(1000, std::nullopt, std::nullopt);
  ASSERT_EQ(capped.size(), 500u);
  EXPECT_EQ(capped.front().run_id, "m599");
  EXPECT_EQ(capped.back().run_id, "m100");
}

TEST_F(RunFiles, CurrentRunsAndFindingARun) {
  store_run(run_files_record("r1", "t1", 5));
  store_run(run_files_record("r2", "t2", 9));
  std::filesystem::create_directories(base::data_dir() / "ai" / "tasks" / "never-ran");
  write_file(base::data_dir() / "ai" / "tasks" / "broken" / "run.json", "{");
  write_file(run_history_path(), history_line(run_files_record("r1", "t1", 7, RunStatus::Completed)));
  EXPECT_EQ(run_ids(list_task_runs()), (std::vector<std::string>{"r2", "r1"}));

  const auto found = find_task_run("r1");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->status, RunStatus::Completed) << "the history copy wins";
  ASSERT_TRUE(find_task_run("r2"));
  EXPECT_EQ(find_task_run("r2")->status, RunStatus::Running);
  EXPECT_FALSE(find_task_run("r3"));

  std::filesystem::remove_all(base::data_dir() / "ai" / "tasks");
  EXPECT_TRUE(list_task_runs().empty());
  EXPECT_FALSE(find_task_run("r1"));
}

TEST_F(RunFiles, TheHeartbeatTouchesOnlyItsOwnRunningRecord) {
  store_run(run_files_record("r1", "t1", 5));
  EXPECT_TRUE(touch_task_run("t1", "r1"));
  const auto touched = read_task_run_file(run_file("t1"));
  ASSERT_TRUE(touched);
  EXPECT_GT(touched->updated_at, 5);
  EXPECT_EQ(touched->started_at, 5);

  const struct {
    RunRecord stored;
    const char* why;
  } untouched[] = {{run_files_record("r2", "t1", 5), "a newer run owns the file"},
                   {run_files_record("r1", "t1", 5, RunStatus::Completed), "the run has ended"}};
  for (const auto& c : untouched) {
    SCOPED_TRACE(c.why);
    store_run(c.stored);
    const std::string before = read_file(run_file("t1"));
    EXPECT_FALSE(touch_task_run("t1", "r1"));
    EXPECT_EQ(read_file(run_file("t1")), before);
  }
  EXPECT_FALSE(touch_task_run("t9", "r1"));
  EXPECT_FALSE(std::filesystem::exists(run_file("t9"))) << "the heartbeat never creates a run file";
}

TEST_F(RunFiles, EndingARunWritesItsHistoryLineOnce) {
  RunRecord r = run_files_record("r1", "t1", 5);
  r.attempt = 3;
  store_run(r);
  finish_task_run(r, RunStatus::Failed, "boom", true, std::nullopt);
  const auto ended = read_task_run_file(run_file("t1"));
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->status, RunStatus::Failed);
  EXPECT_EQ(ended->error, "boom");
  EXPECT_TRUE(ended->has_checkpoint);
  EXPECT_EQ(ended->attempt, 3u) << "kept when none is given";
  ASSERT_TRUE(ended->ended_at);
  EXPECT_EQ(*ended->ended_at, ended->updated_at);
  EXPECT_EQ(read_file(run_history_path()), history_line(*ended));

  finish_task_run(r, RunStatus::Completed, std::nullopt, false, 4);
  const auto again = read_task_run_file(run_file("t1"));
  EXPECT_EQ(again->status, RunStatus::Completed);
  EXPECT_EQ(again->error, std::nullopt);
  EXPECT_EQ(again->attempt, 4u);
  EXPECT_EQ(read_file(run_history_path()), history_line(*ended)) << "a run that already ended adds no line";

  store_run(run_files_record("r2", "t1", 6));
  const std::string newer = read_file(run_file("t1"));
  finish_task_run(r, RunStatus::Failed, "late", false, std::nullopt);
  EXPECT_EQ(read_file(run_file("t1")), newer) << "the end of an older run leaves a newer one alone";
  finish_task_run(run_files_record("r3", "t3", 1), RunStatus::Failed, std::nullopt, false, std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(run_file("t3")));
}

// The bound of the run history and of the other task line files: strictly larger than the limit.
TEST_F(RunFiles, LineFilesAreCutToTheirNewestLinesPastTheirLimit) {
  const auto file = base::data_dir() / "ai" / "tasks" / "bounded.jsonl";
  const std::string line(1023, 'x');  // 1024 bytes with its line feed
  std::string exactly;
  for (int i = 0; i < 2048; ++i) exactly += line + "\n";
  write_file(file, exactly);
  EXPECT_FALSE(keep_last_lines_past(file, 2097152, 500)) << "2 MiB exactly stays";
  EXPECT_EQ(read_file(file).size(), 2097152u);
  write_file(file, exactly + "y");
  EXPECT_TRUE(keep_last_lines_past(file, 2097152, 500));
  std::string kept;
  for (int i = 0; i < 499; ++i) kept += line + "\n";
  EXPECT_EQ(read_file(file), kept + "y\n") << "the last line gains its line feed";
  EXPECT_FALSE(keep_last_lines_past(base::data_dir() / "missing", 0, 1));

  // Through the end of a run.
  write_file(run_history_path(), exactly);
  const RunRecord r = run_files_record("r1", "t1", 5);
  store_run(r);
  finish_task_run(r, RunStatus::Completed, std::nullopt, false, 1);
  EXPECT_EQ(line_count(run_history_path()), 500u);
  EXPECT_TRUE(read_file(run_history_path()).ends_with(history_line(*read_task_run_file(run_file("t1")))));
}

}  // namespace
}  // namespace zelt::tasks
