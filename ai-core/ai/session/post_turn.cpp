#include "ai/session/post_turn.hpp"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "ai/config/config_queries.hpp"
#include "ai/self_evolution/deviation_log.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "base/text_truncate.hpp"
#include "log/log.hpp"
#include "log/secret_hooks.hpp"
#include "memory/summarize/turn_memory_capture.hpp"

namespace zelt::session {

namespace {

constexpr std::string_view kPostTurnLog = "ai.post_turn";
constexpr std::size_t kRecentMessages = 12;
constexpr std::size_t kRecentChars = 1200;

std::span<const chat::ChatMessage> last_messages(const History& history) {
  const std::size_t from = history.size() > kRecentMessages ? history.size() - kRecentMessages : 0;
  return std::span<const chat::ChatMessage>(history).subspan(from);
}

// The number of detached post-turn threads still running. Never destroyed, so a thread that ends
// while the process exits still finds it.
class RunningWork {
 public:
  void start() {
    std::lock_guard lock(mu_);
    ++running_;
  }
  void end() {
    std::lock_guard lock(mu_);
    if (--running_ == 0) idle_.notify_all();
  }
  bool wait_idle(std::chrono::nanoseconds timeout) {
    std::unique_lock lock(mu_);
    return idle_.wait_for(lock, timeout, [this] { return running_ == 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable idle_;
  std::size_t running_ = 0;  // guarded by mu_
};

RunningWork& running_work() {
  static RunningWork* const work = new RunningWork;
  return *work;
}

// Runs `work` on a detached thread; a thread that cannot start drops the work with a WARN, so
// the turn is never affected.
template <class Work>
void detach(std::string_view what, Work work) {
  running_work().start();
  try {
    std::thread([what = std::string(what), work = std::move(work)]() mutable {
      try {
        work();
      } catch (const std::exception& e) {
        log::error(kPostTurnLog, fmt::format("{}失败: {}", what, e.what()));
      } catch (...) {
        log::error(kPostTurnLog, fmt::format("{}失败", what));
      }
      running_work().end();
    }).detach();
  } catch (const std::exception& e) {
    running_work().end();
    log::warn(kPostTurnLog, fmt::format("无法启动{}线程，已跳过: {}", what, e.what()));
  }
}

std::shared_ptr<SessionServices> shared_services(const Session& session) {
  if (session.services) return session.services;
  return std::make_shared<SessionServices>();
}

}  // namespace

std::string recent_conversation_text(const History& history) {
  std::string joined;
  for (const chat::ChatMessage& m : last_messages(history))
    if (const auto text = m.content_text()) joined += *text;
  return std::string(base::prefix_chars(joined, kRecentChars));
}

bool is_user_feedback_note(std::string_view note) {
  return note == "用户拒绝了执行计划" || note.starts_with("用户纠偏：") || note.starts_with("用户回答 ask_user");
}

void record_deviation(std::string_view note, std::string_view model, std::string_view prompt_version,
                      std::string_view context_tail) {
  // Notes and conversation text may carry what the user pasted: the log keeps them masked.
  (void)self_evolution::append_deviation(self_evolution::interactive_deviation(
      log::redact_secrets_in_text(note), std::string(model), std::string(prompt_version),
      log::redact_secrets_in_text(context_tail), std::chrono::system_clock::now()));
}

void spawn_post_turn_worker(Session& session, std::optional<TurnExchange> exchange) {
  if (exchange) {
    memory::MemoryCaptureJob job{session.config, session.agent_id, std::move(exchange->user_message),
                                 std::move(exchange->reply), session.config.project_root};
    detach("自动笔记", [job = std::move(job)] { memory::capture_turn_memory(job); });
  }
  std::size_t open_eval = 0;
  if (auto log = self_evolution::read_deviations()) {
    for (const auto& d : *log)
      if (d.source == self_evolution::DeviationSource::Eval && !d.lesson_processed) ++open_eval;
  }
  if (open_eval == 0 && session.post_turn_notes.empty()) return;
  std::vector<std::string> notes = std::exchange(session.post_turn_notes, {});

  const config::ApiProfile* active = config::active_api_profile(session.config);
  const std::string model = active ? active->model : std::string();
  const std::string prompt_version = fmt::format("soul/{}", session.agent_id);
  const std::string recent = recent_conversation_text(session.history());
  for (const std::string& note : notes)
    if (!is_user_feedback_note(note)) record_deviation(note, model, prompt_version, recent);

  if (!session.config.memory.note_lessons) return;
  LessonWork work;
  work.notes = std::move(notes);
  work.config = session.config;
  work.agent_id = session.agent_id;
  work.english = session.in_english();
  for (const chat::ChatMessage& m : last_messages(session.history()))
    work.recent_messages.emplace_back(m.role, m.content_text() ? *m.content_text() : std::string());
  detach("经验提炼", [services = shared_services(session), work = std::move(work)]() mutable {
    services->run_lesson_worker(std::move(work));
  });
}

void maybe_spawn_worklog_update(Session& session, std::uint64_t first_turn, std::uint64_t last_turn) {
  const std::uint64_t interval = session.config.memory.worklog_interval;
  if (last_turn == 0 || interval == 0 || last_turn % interval != 0) return;
  WorklogWork work;
  work.config = session.config;
  work.history = session.conversation.api_messages;
  work.agent_id = session.agent_id;
  work.project_root = session.config.project_root.value_or(std::string());
  work.first_turn = first_turn;
  work.last_turn = last_turn;
  detach("工作日志更新", [services = shared_services(session), work = std::move(work)]() mutable {
    services->run_worklog_update(std::move(work));
  });
}

bool wait_for_post_turn_work(std::chrono::nanoseconds timeout) { return running_work().wait_idle(timeout); }

}  // namespace zelt::session
