// Test fixture of the automation library: the task store fixture (an empty `ai` folder, the log
// since the test began) with workflow files written into the workflows folder.
#pragma once

#include <string>
#include <string_view>

#include "ai/tasks/task_store_testing.hpp"
#include "ai/tasks/workflow/workflow_folder.hpp"

namespace zelt::automation::testing {

class AutomationTest : public tasks::testing::TaskStoreTest {
 protected:
  static std::filesystem::path put_workflow(std::string_view file_name, std::string_view text) {
    const std::filesystem::path path = tasks::workflows_dir() / std::string(file_name);
    write_file(path, text);
    return path;
  }
  // A workflow named `name` with one node of `agent` and a schedule of `cron` (none when empty).
  static std::filesystem::path put_scheduled(std::string_view name, std::string_view cron, std::string_view agent = "coder",
                                             bool enabled = true) {
    std::string text = "id: " + std::string(name) + "\nnodes:\n  - id: a\n    agent_id: " + std::string(agent) +
                       "\n    task: build it\n";
    if (!cron.empty())
      text += "schedule:\n  cron: \"" + std::string(cron) + "\"\n  enabled: " + (enabled ? "true" : "false") + "\n";
    return put_workflow(std::string(name) + ".yaml", text);
  }
};

}  // namespace zelt::automation::testing
