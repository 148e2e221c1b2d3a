// The dispatcher's task call journal and running runs, as start-up wires them to the task
// ledger and the running-run registry.
#include "agent/cli/task_run_services.hpp"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "ai/tasks/run_registry.hpp"
#include "ai/tool_catalog/execute/dispatch_tool_call.hpp"
#include "ai/tool_catalog/execute/tool_body_registry.hpp"
#include "ai/tasks/task_files.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::cli {
namespace {

using State = tools::TaskCallJournal::Entry::State;

// A data directory of its own and the dispatch services as they were, put back afterwards.
class TaskRunServices : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = ::getenv("ZELT_DATA_DIR")) old_data_dir_ = old;
    ::setenv("ZELT_DATA_DIR", dir_.path().c_str(), 1);
    before_ = *tools::dispatch_services();
    tools::DispatchServices marked = before_;
    marked.count_custom_tool_use = [](std::string_view) {};
    tools::install_dispatch_services(std::move(marked));
    install_task_run_services();
  }
  void TearDown() override {
    tasks::restore_current_ledger(nullptr);
    tools::install_dispatch_services(before_);
    if (old_data_dir_) ::setenv("ZELT_DATA_DIR", old_data_dir_->c_str(), 1);
    else ::unsetenv("ZELT_DATA_DIR");
  }

  zelt::testing::ScopedTempDir dir_;
  std::optional<std::string> old_data_dir_;
  tools::DispatchServices before_;
};

TEST_F(TaskRunServices, TheCurrentLedgerIsTheDispatchersJournal) {
  const auto services = tools::dispatch_services();
  EXPECT_TRUE(services->count_custom_tool_use) << "the other slots are kept";
  ASSERT_TRUE(services->current_task_journal);
  EXPECT_FALSE(services->current_task_journal()) << "no journal outside task runs";

  tasks::open_task_ledger("svc-task");
  const auto journal = services->current_task_journal();
  ASSERT_TRUE(journal);
  EXPECT_EQ(journal->lookup("mail-1").state, State::Absent);
  journal->mark_pending("mail-1", "send_email");
  EXPECT_EQ(journal->lookup("mail-1").state, State::Pending);
  journal->finish("mail-1", true, "sent");
  const auto done = journal->lookup("mail-1");
  EXPECT_EQ(done.state, State::Succeeded);
  EXPECT_EQ(done.result, "sent");
  journal->mark_pending("mail-2", "send_email");
  journal->finish("mail-2", false, "smtp refused");
  EXPECT_EQ(journal->lookup("mail-2").state, State::Absent) << "a failed call may run again";

  // What a resumed run reads back from the journal file.
  tasks::open_task_ledger("svc-task");
  const auto entry = tasks::current_ledger()->entry("mail-1");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->tool, "send_email") << "the finish keeps the pending mark's tool";
  EXPECT_EQ(entry->status, tasks::kLedgerDone);
  const std::string lines = zelt::testing::read_file(*tasks::task_idempotency_path("svc-task"));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 4);
}

TEST_F(TaskRunServices, TheRegistryIsTheFileWritersRunningRuns) {
  const auto services = tools::dispatch_services();
  ASSERT_TRUE(services->running_task_runs && services->cancel_running_task);
  tasks::RunHandle handle = tasks::register_running_run("svc-run", tasks::TaskPriority::Low, true);
  const auto runs = services->running_task_runs();
  const auto run = std::find_if(runs.begin(), runs.end(), [](const auto& r) { return r.id == "svc-run"; });
  ASSERT_NE(run, runs.end());
  EXPECT_EQ(run->priority, tools::RunningTaskRun::Priority::Low);
  EXPECT_TRUE(run->preemptible);
  EXPECT_TRUE(services->cancel_running_task("svc-run"));
  EXPECT_TRUE(handle.control().cancelled());
  EXPECT_FALSE(services->cancel_running_task("svc-unknown"));
}

// The dispatcher's own road: a call with a side-effect key runs once per task, however often the
// resumed run repeats it, and a call that an earlier process left pending is not run blind.
TEST_F(TaskRunServices, TheDispatcherRunsACallOfATaskOnce) {
  int runs = 0;
  tools::register_tool_body("count_words", tools::ToolRoad::Dispatcher, [&runs](const tools::ToolBodyCall& call) {
    ++runs;
    if (call.arguments.value("text", "") == "fails") return tools::ToolBodyOutcome::failed("no words");
    return tools::ToolBodyOutcome::output("counted " + std::to_string(runs));
  });
  tools::DispatchServices services = *tools::dispatch_services();
  services.side_effect_key = [](std::string_view, const nlohmann::json& arguments) -> std::optional<std::string> {
    return "words:" + arguments.value("text", "");
  };
  tools::install_dispatch_services(std::move(services));
  const tools::ToolContext context;
  const auto call = [&](const char* text) { return tools::dispatch_tool_call("count_words", {{"text", text}}, context); };

  ASSERT_EQ(call("a").value_or("error"), "counted 1") << "outside a task run";
  ASSERT_EQ(call("a").value_or("error"), "counted 2");

  zelt::testing::write_file(*tasks::task_idempotency_path("svc-dispatch"),
                            R"({"key":"words:cut","tool":"count_words","status":"pending","result":"","recorded_at":1})"
                            "\n");
  tasks::open_task_ledger("svc-dispatch");
  ASSERT_EQ(call("a").value_or("error"), "counted 3");
  const auto repeated = call("a");
  ASSERT_TRUE(repeated);
  EXPECT_NE(repeated->find("Previous result:\ncounted 3"), std::string::npos) << *repeated;
  EXPECT_EQ(runs, 3) << "the repeated call did not run";

  const auto cut = call("cut");
  ASSERT_FALSE(cut) << *cut;
  EXPECT_NE(cut.error().message.find("The previous identical call was interrupted"), std::string::npos) << cut.error().message;
  EXPECT_EQ(runs, 3);

  EXPECT_FALSE(call("fails"));
  EXPECT_FALSE(call("fails"));
  EXPECT_EQ(runs, 5) << "a failed call may run again";
  EXPECT_EQ(tasks::current_ledger()->entry("words:fails")->status, tasks::kLedgerFailed);
  tools::unregister_tool_body("count_words");
}

}  // namespace
}  // namespace zelt::cli
