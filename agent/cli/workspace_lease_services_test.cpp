// The workspace lease as start-up wires it: an interactive caller of the dispatcher's workspace
// lock (a shell call) that finds a background task run holding the workspace pre-empts that run
// and gets the lease once the run lets go.
#include "agent/cli/workspace_lease_services.hpp"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "agent/cli/task_run_services.hpp"
#include "ai/builtin_tools/shell_guards.hpp"
#include "ai/tasks/preempted_tasks.hpp"
#include "ai/tasks/run_registry.hpp"
#include "ai/tool_catalog/execute/dispatch_services.hpp"
#include "ai/workspace_lease/workspace_lease.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::cli {
namespace {

using namespace std::chrono_literals;

class WorkspaceLeaseWiring : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = ::getenv("ZELT_DATA_DIR")) old_data_dir_ = old;
    ::setenv("ZELT_DATA_DIR", data_.path().c_str(), 1);
    before_ = *tools::dispatch_services();
    install_task_run_services();
    install_workspace_lease_services();
  }
  void TearDown() override {
    tasks::forget_preempted_task("lease-bg");
    tools::builtin::install_workspace_lease_services({});
    tools::install_dispatch_services(before_);
    if (old_data_dir_) ::setenv("ZELT_DATA_DIR", old_data_dir_->c_str(), 1);
    else ::unsetenv("ZELT_DATA_DIR");
  }

  zelt::testing::ScopedTempDir data_;
  zelt::testing::ScopedTempDir project_;
  std::optional<std::string> old_data_dir_;
  tools::DispatchServices before_;
};

TEST_F(WorkspaceLeaseWiring, AnInteractiveCallPreemptsTheBackgroundRunThatHoldsTheWorkspace) {
  tasks::RunHandle run = tasks::register_running_run("lease-bg", tasks::TaskPriority::Normal, true);
  std::atomic<bool> holding = false;
  // The background run holds the workspace until it is told to stop.
  std::thread holder([&] {
    auto lease = workspace_lease::acquire_workspace_lease(project_.path(), 10s, workspace_lease::LeaseCaller::Background);
    ASSERT_TRUE(lease);
    holding = true;
    while (!run.control().cancelled()) std::this_thread::sleep_for(5ms);
  });
  while (!holding) std::this_thread::sleep_for(5ms);

  const auto lock = tools::dispatch_services()->acquire_workspace_lock;
  ASSERT_TRUE(lock);
  // A background caller waits and gives up; it pre-empts nobody.
  EXPECT_FALSE(lock(project_.path(), 1s, false));
  EXPECT_FALSE(run.control().cancelled());
  // The interactive one pre-empts the run and gets the lease once the run has let go of it.
  EXPECT_TRUE(lock(project_.path(), 2s, true));
  EXPECT_TRUE(run.control().cancelled());
  EXPECT_FALSE(tasks::note_preempted_task("lease-bg")) << "the run is in the pre-empted set";
  holder.join();
}

}  // namespace
}  // namespace zelt::cli
