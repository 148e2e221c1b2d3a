// Test helpers of the delegation end: a fixture with a session, a clock the test sets, the log
// lines written since the test began, delegations built in place and seams replaced by fakes for
// one test. Used by the tests only.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "ai/session/delegation/end_seams.hpp"
#include "ai/session/delegation/records.hpp"
#include "ai/session/session.hpp"
#include "log/log.hpp"
#include "log/test_support.hpp"

namespace zelt::delegation::testing {

// Installs a fake seam for the scope and puts the built-in back afterwards.
template <class Seam, auto Install>
class ScopedSeam {
 public:
  explicit ScopedSeam(std::shared_ptr<Seam> fake) { Install(std::move(fake)); }
  ~ScopedSeam() { Install(nullptr); }
  ScopedSeam(const ScopedSeam&) = delete;
  ScopedSeam& operator=(const ScopedSeam&) = delete;
};
using ScopedWorkflowRuntime = ScopedSeam<WorkflowRuntime, install_workflow_runtime>;
using ScopedWorkspace = ScopedSeam<WorkspaceOperations, install_workspace_operations>;

class DelegationEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session.config.prompt_language = config::PromptLanguage::Zh;
    log::ensure_log_initialized();
    log_start_ = log::testing::read_file(log::current_log_path()).size();
  }

  std::string log_text() const { return log::testing::read_file(log::current_log_path()).substr(log_start_); }
  std::size_t log_count(std::string_view text) const {
    return log::testing::count_text(log_text(), text);
  }

  // The wall clock of the code under test reads `now` (Unix seconds).
  base::WallClock clock() const {
    return [this] { return base::WallTime(std::chrono::seconds(now)); };
  }

  // A delegation of `agent_id` under `key` whose sub-agent was asked `task`.
  static ActiveDelegation delegation(std::string key, std::string agent_id, std::string task) {
    ActiveDelegation d;
    d.map_key = std::move(key);
    d.agent_name = agent_id + "-name";
    d.agent_id = std::move(agent_id);
    d.task = std::move(task);
    return d;
  }

  static chat::ChatMessage tool_message(std::string call_id, std::string text) {
    auto message = chat::text_message("tool", std::move(text));
    message.tool_call_id = std::move(call_id);
    message.name = "delegate_to_agent";
    return message;
  }

  static chat::ChatMessage assistant_call(std::string call_id, std::string tool, std::string arguments) {
    auto message = chat::text_message("assistant", "");
    message.tool_calls = std::vector<chat::ToolCall>{{std::move(call_id), "function", {std::move(tool), std::move(arguments), {}}}};
    return message;
  }

  static std::string text_of(const chat::ChatMessage& message) {
    return message.content_text() ? *message.content_text() : std::string();
  }

  session::Session session;
  std::uint64_t now = 1700000000;

 private:
  std::size_t log_start_ = 0;
};

}  // namespace zelt::delegation::testing
