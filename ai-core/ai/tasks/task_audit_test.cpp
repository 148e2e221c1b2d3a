// The audit lines of task runs: their exact text, the masked trigger, the size bound, and reading
// them back newest first.
#include "ai/tasks/task_audit.hpp"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "ai/tasks/run_record.hpp"
#include "ai/tasks/task_store_testing.hpp"

namespace zelt::tasks {
namespace {

constexpr const char* kAuditSecret = "sk-audit0123456789abcdefghijklmnop";

class TaskAudit : public testing::TaskStoreTest {
 protected:
  testing::MaskedSecret masked_{kAuditSecret};
};

TEST_F(TaskAudit, TheLineOfAnAttempt) {
  EXPECT_EQ(task_audit_path(), base::data_dir() / "ai" / "tasks" / "audit.jsonl");
  AiTask task = interval_task("a1");
  task.run_policy.auto_approve = TaskAutoApproveMode::Configured;
  append_task_audit_line(task, true, 2, "schedule", {"read_file", "shell"}, {"send_email"});
  EXPECT_EQ(read_file(task_audit_path()),
            R"({"chain_depth":2,"duration_ms":0,"name":"task a1","policy":"configured","run_id":null,"success":true,)"
            R"("task_id":"a1","tools_rejected":["send_email"],"tools_used":["read_file","shell"],"trigger":"schedule"})"
            "\n");

  // With a running record, its id; the trigger's secret masked.
  RunRecord run;
  run.run_id = "run-1";
  run.task_id = "a1";
  run.task_name = task.name;
  ASSERT_TRUE(write_started_task_run(run));
  append_task_audit_line(task, false, 0, std::string(R"({"kind":"webhook","token":")") + kAuditSecret + "\"}", {}, {});
  const auto newest = read_task_audit(1, std::nullopt);
  ASSERT_EQ(newest.size(), 1u);
  EXPECT_EQ(newest[0]["run_id"], "run-1");
  EXPECT_EQ(newest[0]["trigger"], R"({"kind":"webhook","token":"sk-****"})");
  EXPECT_EQ(read_file(task_audit_path()).find(kAuditSecret), std::string::npos);
}

TEST_F(TaskAudit, TheFileIsCutPastEightMebibytes) {
  const std::string line = std::string(1023, 'x');
  std::string full;
  for (int i = 0; i < 8192; ++i) full += line + "\n";  // 8 MiB exactly
  const AiTask task = interval_task("a2");

  write_file(task_audit_path(), "{}\n");
  append_task_audit_line(task, true, 0, "schedule", {}, {});
  EXPECT_EQ(line_count(task_audit_path()), 2u) << "a small file is only appended to";

  write_file(task_audit_path(), full);
  append_task_audit_line(task, true, 0, "schedule", {}, {});
  const std::string text = read_file(task_audit_path());
  EXPECT_EQ(line_count(task_audit_path()), 5000u);
  EXPECT_TRUE(text.starts_with(line + "\n"));
  EXPECT_EQ(read_task_audit(1, std::nullopt).at(0)["task_id"], "a2") << "the new line is kept last";
}

TEST_F(TaskAudit, ReadingBackNewestFirst) {
  EXPECT_TRUE(read_task_audit(10, std::nullopt).empty()) << "no file";
  std::string text;
  for (int i = 0; i < 1200; ++i) text += R"({"task_id":"many","n":)" + std::to_string(i) + "}\n";
  text += "not json\n";
  text += R"({"n":"no task id"})" "\n";
  text += R"({"task_id":7})" "\n";
  text += R"(["task_id","x"])" "\n";
  text += R"({"task_id":"x","n":"last"})" "\r\n";
  write_file(task_audit_path(), text);

  const auto one = read_task_audit(0, std::nullopt);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0]["n"], "last");
  EXPECT_EQ(read_task_audit(5000, std::nullopt).size(), 1000u);
  EXPECT_EQ(read_task_audit(5000, std::nullopt).at(4)["n"], 1199) << "the non-JSON line is skipped";
  const auto x = read_task_audit(10, "x");
  ASSERT_EQ(x.size(), 1u) << "values without a text task id are dropped under a filter";
  EXPECT_EQ(x[0]["n"], "last");
  const auto many = read_task_audit(3, "many");
  ASSERT_EQ(many.size(), 3u);
  EXPECT_EQ(many[0]["n"], 1199);
  EXPECT_EQ(many[2]["n"], 1197);
}

}  // namespace
}  // namespace zelt::tasks
