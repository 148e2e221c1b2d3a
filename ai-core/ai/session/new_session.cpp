#include "ai/session/new_session.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "ai/conversation/conversation_index.hpp"
#include "ai/session/process_settings.hpp"
#include "ai/session/remote_runtime.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/session_skills.hpp"
#include "base/uuid.hpp"
#include "log/log.hpp"

namespace zelt::session {

namespace {

constexpr std::string_view kConfigTarget = "ai.config";
constexpr std::string_view kSessionTarget = "ai.session";

bool names_directory(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

}  // namespace

Session new_session(config::AiConfig config, const SessionSources& sources) {
  publish_process_settings(config);
  Session session;
  session.config = std::move(config);
  session.agent_id = "assistant";
  session.conversation_id.clear();
  session.session_id = base::uuid_v4();
  session.conversation = new_conversation_buffers();
  session.conversations = conversation::load_conversation_index();
  session.usage = provider::open_usage_book(sources.usage_file);
  session.task_board = tasks::new_background_task_board(sources.clock);
  const auto& task = session.config.task;
  session.reflexion_limits = ReflexionLimits{
      .max_retries = std::max<std::size_t>(task.reflexion_max_retries, 1),
      .backoff_base_ms = std::max<std::uint64_t>(task.reflexion_backoff_base_ms, 100),
      .max_consecutive_failures = std::max<std::size_t>(task.reflexion_max_consecutive_failures, 1),
  };
  session.delegation_budget = std::max<std::size_t>(task.delegation.iteration_budget, 1);
  session.services = sources.services;
  load_session_skills(session, session.config.project_root.value_or(std::string()));
  return session;
}

Session open_ide_session(const SessionSources& sources) {
  config::AiConfig config = sources.services ? sources.services->load_config() : SessionServices().load_config();
  Session session = new_session(std::move(config), sources);
  session.ide_session = true;
  session.persist_usage = true;
  auto_trust_write_for_developer_agent(session);
  if (const auto& root = session.config.project_root; root && !names_directory(*root)) {
    log::warn(kConfigTarget, fmt::format("项目根已失效，已清除: {}", *root));
    clear_project_root(session.config, services_of(session));
  }
  return session;
}

void clear_project_root(config::AiConfig& config, SessionServices& services) {
  if (!config.project_root) return;
  config.project_root.reset();
  // The stored root is cleared only when it names no folder either: another process may have
  // stored a good one meanwhile.
  auto saved = services.update_config([](config::AiConfig& stored) -> Result<void> {
    if (stored.project_root && !names_directory(*stored.project_root)) stored.project_root.reset();
    return {};
  });
  if (!saved)
    log::warn(kConfigTarget, fmt::format("清除 project_root 后保存失败: {}", saved.error().message));
}

void auto_trust_write_for_developer_agent(Session& session) {
  session.trusted_categories.clear();
  const auto& task = session.config.task;
  if (task.auto_trust_read_tools) session.trusted_categories.insert("Read");
  if (task.auto_trust_developer_write && session.agent_id == "developer") {
    session.trusted_categories.insert("Write");
    log::info(kSessionTarget, "developer Agent 已自动信任 Write 类别");
  }
}

void discard_stashed_batch(Session& session) { session.stashed_batch = StashedBatch{}; }

void touch_session_activity(RemoteRuntime& runtime, std::string_view key, std::int64_t now) {
  std::shared_ptr<PoolSession> entry;
  {
    std::lock_guard lock(runtime.sessions.mu);
    if (auto found = runtime.sessions.value.find(key); found != runtime.sessions.value.end()) entry = found->second;
  }
  // The entry lock only after the pool lock is let go.
  if (!entry) return;
  std::lock_guard lock(entry->mu);
  entry->last_used = now;
}

void touch_session_activity(std::string_view key) {
  touch_session_activity(*remote_runtime(), key, static_cast<std::int64_t>(base::unix_now_secs()));
}

}  // namespace zelt::session
