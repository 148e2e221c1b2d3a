// Test fixture of the task store: the binary's temporary data directory emptied of its `ai`
// folder before each test, the log lines written since the test began, and small task builders;
// beside it, the masking of one known secret in everything redacted.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "ai/tasks/task_store.hpp"
#include "base/paths.hpp"
#include "log/log.hpp"
#include "log/secret_hooks.hpp"
#include "log/test_support.hpp"

namespace zelt::tasks::testing {

class TaskStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ec;
    std::filesystem::remove_all(base::data_dir() / "ai", ec);
    log::ensure_log_initialized();
    log::info("test", "test start");  // lets a repeat note of an earlier test land first
    log_start_ = log::testing::read_file(log::current_log_path()).size();
  }

  std::string log_text() const { return log::testing::read_file(log::current_log_path()).substr(log_start_); }
  std::size_t log_count(std::string_view text) const {
    return log::testing::count_text(log_text(), text);
  }

  static void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string read_file(const std::filesystem::path& path) { return log::testing::read_file(path); }
  // The number of line feeds in the file; 0 for a missing one.
  static std::size_t line_count(const std::filesystem::path& path) { return log::testing::count_text(read_file(path), "\n"); }

  // An enabled interval task, already normalised, due in the far future.
  static AiTask interval_task(std::string id, std::uint32_t minutes = 30) {
    AiTask task;
    task.id = id;
    task.name = "task " + id;
    task.agent_id = "agent";
    task.prompt = "prompt";
    task.interval_minutes = minutes;
    task.schedule = task_schedule::Interval{minutes};
    task.next_run_at = 4102444800;
    task.enabled = true;
    return task;
  }
  static NewTaskSpec task_named(std::string name) {
    NewTaskSpec wanted;
    wanted.name = std::move(name);
    wanted.agent_id = "agent";
    wanted.prompt = "prompt";
    wanted.schedule = task_schedule::Interval{15};
    return wanted;
  }
  static void store_tasks(std::vector<AiTask> tasks) { save_tasks(AiTaskStore{std::move(tasks)}); }

 private:
  std::size_t log_start_ = 0;
};

// The secret guard's redaction at the log's seam, reduced to masking one known key as "sk-****";
// put back to none when the guard goes.
class MaskedSecret {
 public:
  explicit MaskedSecret(std::string secret) {
    log::install_secret_guard_hooks({.redact_secrets_in_text =
                                         [secret = std::move(secret)](std::string_view text) {
                                           std::string out(text);
                                           for (auto at = out.find(secret); at != std::string::npos;
                                                at = out.find(secret))
                                             out.replace(at, secret.size(), "sk-****");
                                           return out;
                                         },
                                     .scan_shell_command_secrets = {}});
  }
  MaskedSecret(const MaskedSecret&) = delete;
  MaskedSecret& operator=(const MaskedSecret&) = delete;
  ~MaskedSecret() { log::reset_secret_guard_hooks(); }
};

}  // namespace zelt::tasks::testing
