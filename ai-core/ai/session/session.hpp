// The state one session actor owns: its own configuration, the current conversation, the agent it
// speaks as, what waits for the user and the shared parts other threads read. Moved into the
// driver thread and sent back when the driver ends; nothing else touches it meanwhile.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/config/ai_config.hpp"
#include "ai/chat/chat_message.hpp"
#include "ai/session/pending_confirm.hpp"
#include "ai/session/session_parts.hpp"

namespace zelt::session {

class SessionServices;
struct RemoteRuntime;

using SharedFlag = std::shared_ptr<std::atomic<bool>>;
inline SharedFlag make_flag() { return std::make_shared<std::atomic<bool>>(false); }

// The delegation code's queue of control actions; other threads take from it.
struct DelegationControlQueue {
  std::mutex mu;
  std::vector<DelegationControlEntry> entries;  // guarded by mu
};

// The step of a workflow that is open now.
struct OpenStep {
  std::string id;
  std::string title;
  std::string agent;
  std::string status;
};

using History = std::vector<chat::ChatMessage>;

struct Session {
  config::AiConfig config;
  std::string agent_id = "assistant";
  // Empty before the first conversation exists.
  std::string conversation_id;
  // Shared with readers and copied on write (see mutable_history).
  std::shared_ptr<const History> history = std::make_shared<History>();
  std::vector<UiMessage> ui_messages;
  std::vector<PendingToolCall> pending_tool_calls;
  std::vector<AppAction> app_actions;
  std::set<std::string> running_members;
  bool delegation_results_ready = false;
  bool delegation_any_failed = false;
  bool delegation_follow_up = false;
  std::set<std::string> trusted_tools;
  // The team binding under which `trusted_tools` were trusted.
  std::optional<std::string> trusted_binding;
  std::shared_ptr<PendingConfirmSlot> pending_confirm_slot = std::make_shared<PendingConfirmSlot>();
  std::shared_ptr<DelegationControlQueue> delegation_control_queue = std::make_shared<DelegationControlQueue>();
  std::shared_ptr<RemoteRuntime> remote_runtime;
  // The running turn's cancel flag; present only while a turn runs.
  SharedFlag turn_cancel;
  std::optional<std::string> tenant_binding;
  bool remote_source_present = false;
  bool plan_pending = false;
  bool plan_approved = false;
  std::optional<nlohmann::json> execution_plan;
  std::optional<std::string> tool_result_marker;
  std::uint64_t session_counter = 0;
  TurnUsage usage;
  // Steering messages waiting for the running or next turn.
  std::vector<std::string> steering;
  std::optional<OpenStep> open_step;
  // The folder the session works in, as the IDE's state synchronisation last chose it.
  std::optional<std::string> workspace_root;
  bool session_flag = false;
  bool has_plan_record = false;
  // What the session reaches of the rest of the system; the built-in services when empty.
  std::shared_ptr<SessionServices> services;
  // Tools the user trusted from a chat's confirmation reply, by name, with the number of later
  // calls each may still make without asking (at most 20); they hold for this session only.
  std::map<std::string, std::uint32_t, std::less<>> remote_trust_uses;

  // The history for writing: copied first when a reader still shares it. Every history is made
  // as a non-const list, so writing through the copy is sound.
  History& mutable_history() {
    if (history.use_count() != 1) history = std::make_shared<History>(*history);
    return const_cast<History&>(*history);
  }
  bool in_english() const { return config.prompt_language == config::PromptLanguage::En; }
};

}  // namespace zelt::session
