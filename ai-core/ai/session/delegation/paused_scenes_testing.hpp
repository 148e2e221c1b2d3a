// Test helpers of the paused scenes: services that record the ends of attempts, the saves of the
// scenes and the control actions run, with a context checkpoint and a save failure the test
// chooses; a sub-agent message that wrote a file; a tool call left waiting. Used by the tests only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "ai/session/delegation/paused_delegation.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_testing.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::session::testing {

class PauseServices : public RecordingServices {
 public:
  struct Attempt {
    std::string key;
    delegation::DelegationEnd end;
    std::string result;
    std::string status;
  };
  struct Control {
    std::string action;
    std::string target;
    std::string argument;
    bool operator==(const Control&) const = default;
  };
  std::string checkpoint = "已读完 src/ 并改好两个文件";
  std::vector<Attempt> attempts;
  std::vector<std::pair<std::string, std::vector<std::string>>> saves;
  bool save_fails = false;
  std::vector<Control> controls;
  // The receipt of a control action; none gives the empty receipt.
  std::function<std::string(Session&, const Control&)> control_receipt;

  std::string delegation_context_checkpoint(Session&, delegation::ActiveDelegation&) override {
    return checkpoint;
  }
  void run_delegation_attempt(Session&, const delegation::ActiveDelegation& run, delegation::DelegationEnd end,
                              std::string_view result, std::string_view status) override {
    attempts.push_back({run.map_key, end, std::string(result), std::string(status)});
  }
  Result<void> save_paused_delegations(const Session&, std::string_view conversation_id,
                                       const delegation::PausedDelegationTable& scenes) override {
    std::vector<std::string> keys;
    for (const auto& [key, scene] : scenes) keys.push_back(key);
    saves.emplace_back(std::string(conversation_id), std::move(keys));
    if (save_fails) return std::unexpected(Error("磁盘已满"));
    return {};
  }
  std::string handle_delegation_control(Session& session, std::string_view action, std::string_view target,
                                        std::string_view argument) override {
    controls.push_back({std::string(action), std::string(target), std::string(argument)});
    return control_receipt ? control_receipt(session, controls.back()) : std::string();
  }
};

// An assistant message saying `text` that wrote `path` through write_file.
inline chat::ChatMessage assistant_writing(std::string_view path, std::string_view text) {
  chat::ChatMessage m = chat::text_message("assistant", std::string(text));
  m.tool_calls.emplace();
  m.tool_calls->push_back({"call-w", "function", {"write_file", fmt::format(R"({{"path":"{}"}})", path), std::nullopt}});
  return m;
}

// A shell call waiting for the user, asked by the delegation `delegation` (none: the parent).
inline PendingToolCall waiting_call(std::string id, std::optional<std::string> delegation) {
  PendingToolCall call(std::move(id), "shell", "运行命令");
  call.delegation_id = std::move(delegation);
  return call;
}

// A running delegation of `agent` under `key` in `session`, 5 rounds and 9 calls in (4 of them
// before its one resume), that wrote one file.
inline delegation::ActiveDelegation& add_running_delegation(Session& session, const std::string& key,
                                                            const std::string& agent) {
  delegation::ActiveDelegation entry;
  entry.map_key = key;
  entry.agent_id = agent;
  entry.agent_name = agent + " 同学";
  entry.task = "整理模块";
  entry.tool_rounds = 5;
  entry.total_tool_calls = 9;
  entry.calls_at_resume_start = 4;
  entry.resume_count = 1;
  entry.mutable_messages().push_back(assistant_writing("docs/a.md", "写好了 a.md"));
  return session.active_delegations.insert_or_assign(key, std::move(entry)).first->second;
}

}  // namespace zelt::session::testing
