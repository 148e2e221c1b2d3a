#include "ai/session/delegation/records.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "base/overloaded.hpp"

namespace zelt::delegation {

namespace {

struct EndWords {
  std::string_view stop_reason;
  std::string_view icon;
  std::string_view name;
};

constexpr std::array<EndWords, 7> kEndWords{{
    {"completed", "✅", "Completed"},
    {"failed", "❌", "Failed"},
    {"aborted", "❌", "Aborted"},
    {"cancelled", "❌", "CancelledAll"},
    {"limit", "⏸", "StoppedByLimit"},
    {"context", "⏸", "PausedByContext"},
    {"user_pause", "⏸", "PausedByUser"},
}};

const EndWords& words(DelegationEnd end) { return kEndWords[static_cast<std::size_t>(end)]; }

thread_local RoundCommandCallback t_round_hook;

}  // namespace

SharedControlBlock new_control_block() { return std::make_shared<ControlBlock>(); }

ActiveDelegation::ActiveDelegation() = default;
ActiveDelegation::ActiveDelegation(const ActiveDelegation&) = default;
ActiveDelegation::ActiveDelegation(ActiveDelegation&&) noexcept = default;
ActiveDelegation& ActiveDelegation::operator=(const ActiveDelegation&) = default;
ActiveDelegation& ActiveDelegation::operator=(ActiveDelegation&&) noexcept = default;
ActiveDelegation::~ActiveDelegation() = default;

bool request_stop(ControlBlock& block) { return block.stop.exchange(true); }

bool stop_requested(const ControlBlock& block) { return block.stop.load(); }

std::string_view stop_reason(DelegationEnd end) { return words(end).stop_reason; }

std::optional<DelegationEnd> delegation_end_from_stop_reason(std::string_view word) {
  for (std::size_t i = 0; i < kEndWords.size(); ++i)
    if (kEndWords[i].stop_reason == word) return static_cast<DelegationEnd>(i);
  return std::nullopt;
}

std::string_view end_icon(DelegationEnd end) { return words(end).icon; }

std::string_view end_name(DelegationEnd end) { return words(end).name; }

bool is_resumable(DelegationEnd end) {
  return end == DelegationEnd::StoppedByLimit || end == DelegationEnd::PausedByContext ||
         end == DelegationEnd::PausedByUser;
}

void remember_fingerprint(ActiveDelegation& delegation, std::string_view fingerprint) {
  auto& list = delegation.recent_fingerprints;
  if (std::ranges::find(list, fingerprint) != list.end()) return;
  list.emplace_back(fingerprint);
  if (list.size() > kMaxRecentFingerprints) list.erase(list.begin(), list.end() - kMaxRecentFingerprints);
}

std::uint64_t default_round_limit(std::uint64_t max_tool_rounds) {
  if (max_tool_rounds == 8) return 32;
  if (max_tool_rounds < 4) return 3;
  return max_tool_rounds;
}

std::uint64_t default_round_limit(const config::AgentTaskSettings& settings) {
  return default_round_limit(static_cast<std::uint64_t>(settings.max_tool_rounds));
}

std::uint64_t round_limit(const ActiveDelegation& delegation, const config::AgentTaskSettings& settings) {
  return delegation.max_tool_rounds != 0 ? delegation.max_tool_rounds : default_round_limit(settings);
}

tasks::BackgroundAgentPhase registry_phase(const DelegationBoardUpdate& update) {
  return std::visit(base::Overloaded{
                        [](const board_update::Thinking&) -> tasks::BackgroundAgentPhase {
                          return tasks::agent_phase::Thinking{};
                        },
                        [](const board_update::Tool& u) -> tasks::BackgroundAgentPhase {
                          return tasks::agent_phase::Tool{u.name};
                        },
                        [](const board_update::AwaitingApproval& u) -> tasks::BackgroundAgentPhase {
                          return tasks::agent_phase::Confirm{u.count};
                        },
                        [](const board_update::Done& u) -> tasks::BackgroundAgentPhase {
                          return tasks::agent_phase::Done{u.text};
                        },
                        [](const board_update::Failed& u) -> tasks::BackgroundAgentPhase {
                          return tasks::agent_phase::Fail{u.text};
                        },
                    },
                    update);
}

void set_delegation_registry_state(tasks::DelegationRegistry& registry, std::string_view key,
                                   const DelegationBoardUpdate& update, std::uint64_t round,
                                   std::optional<std::string_view> line) {
  tasks::registry_set_status(registry, key, registry_phase(update), round, line);
}

void mark_delegation_completed(tasks::DelegationRegistry& registry, std::string_view key, std::string_view text) {
  tasks::registry_complete(registry, key, fmt::format("✅ 完成: {}", text));
}

void mark_delegation_failed(tasks::DelegationRegistry& registry, std::string_view key, std::string_view text) {
  tasks::registry_fail(registry, key, fmt::format("❌ 失败: {}", text));
}

RoundCommandHook::RoundCommandHook(RoundCommandCallback callback) : previous_(std::exchange(t_round_hook, std::move(callback))) {}

RoundCommandHook::~RoundCommandHook() { t_round_hook = std::move(previous_); }

bool run_round_command_hook(std::span<const SharedControlBlock> waiting) {
  if (!t_round_hook) return false;
  t_round_hook(waiting);
  return true;
}

bool has_round_command_hook() { return static_cast<bool>(t_round_hook); }

}  // namespace zelt::delegation
