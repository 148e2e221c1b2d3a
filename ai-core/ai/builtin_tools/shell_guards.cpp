#include "ai/builtin_tools/shell_guards.hpp"

#include <charconv>

#include <nlohmann/json.hpp>

#include "ai/agent_org/org_folder.hpp"
#include "ai/builtin_tools/service_slot.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::tools::builtin {
namespace {

// Matched as substrings of the lower-cased command; the trailing blanks belong to the patterns.
constexpr std::string_view kLongRunningPatterns[] = {
    "cargo build",  "cargo test",        "cargo run",     "cargo check --all", "npm install", "npm ci",
    "npm run build", "yarn install",     "pnpm install",  "docker build",      "docker compose up",
    "make ",        "cmake ",            "gradle ",       "mvn ",              "go build",    "go test",
    "pytest",       "webpack",           "tsc ",          "zelt-agent serve",  "tail -f",     "watch ",
};

constexpr std::uint64_t kLongestSyncSleepSecs = 30;

// Digits only after an optional "+", fitting 64 bits.
std::optional<std::uint64_t> sleep_seconds(std::string_view word) {
  if (word.starts_with('+')) word.remove_prefix(1);
  if (word.empty()) return std::nullopt;
  for (const char c : word)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc{} || end != word.data() + word.size()) return std::nullopt;
  return value;
}

ServiceSlot<WorkspaceLeaseServices>& lease_slot() {
  static ServiceSlot<WorkspaceLeaseServices> slot;
  return slot;
}

}  // namespace

bool is_long_running_command(std::string_view command) {
  const std::string lowered = base::unicode_lower(base::trim_unicode_space(command));
  if (lowered.empty()) return false;
  for (const auto pattern : kLongRunningPatterns)
    if (lowered.find(pattern) != std::string::npos) return true;
  if (lowered.find("sleep ") == std::string::npos) return false;
  const auto words = base::split_unicode_space(command);
  if (words.size() < 2) return false;
  const auto seconds = sleep_seconds(words[1]);
  return seconds && *seconds > kLongestSyncSleepSecs;
}

void install_workspace_lease_services(WorkspaceLeaseServices services) { lease_slot().install(std::move(services)); }

WorkspaceLeaseAnswer acquire_workspace_lease_preempting(const std::filesystem::path& workspace_root,
                                                        std::chrono::seconds wait, bool pass_through,
                                                        bool interactive) {
  const auto services = lease_slot().get();
  if (!services->acquire_workspace_lease)
    return {WorkspaceLeaseAnswer::State::Failed, nullptr, std::string(kWorkspaceLeaseUnavailable)};
  auto answer = services->acquire_workspace_lease(workspace_root, wait, pass_through, interactive);
  if (!interactive || answer.state != WorkspaceLeaseAnswer::State::Busy) return answer;
  if (!services->acquire_interactive_write_lock || !services->acquire_interactive_write_lock(workspace_root))
    return answer;
  return services->acquire_workspace_lease(workspace_root, wait, pass_through, interactive);
}

std::function<WorkspaceLockHold(const std::filesystem::path&, std::chrono::seconds, bool)> workspace_lock_via_lease() {
  return [](const std::filesystem::path& root, std::chrono::seconds wait, bool interactive) -> WorkspaceLockHold {
    auto answer = acquire_workspace_lease_preempting(root, wait, false, interactive);
    if (answer.state != WorkspaceLeaseAnswer::State::Held) return nullptr;
    return std::move(answer.hold);
  };
}

void record_org_tool_grant_used(const std::filesystem::path& workspace_root, std::string_view org_id,
                                std::string_view tool, std::string_view scope) {
  const auto folder = agent_org::org_dir(workspace_root, org_id);
  if (!folder) return;
  const nlohmann::json line = {{"event", "tool_grant_used"}, {"org", std::string(org_id)}, {"scope", std::string(scope)},
                               {"tool", std::string(tool)}, {"ts", agent_org::now_local_timestamp()}};
  (void)agent_org::append_jsonl(*folder / "journal.jsonl", line);
}

}  // namespace zelt::tools::builtin
