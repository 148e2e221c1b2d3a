#include "ai/session/checkpoint_auto.hpp"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "ai/checkpoints/destructive_call.hpp"
#include "ai/config/folder_authorisation.hpp"
#include "ai/session/checkpoint_session.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "base/thread_name.hpp"
#include "log/log.hpp"

namespace zelt::session {

namespace {

constexpr std::string_view kCheckpointAutoLog = "ai.checkpoint";

// The process-wide busy flag of the turn-end checkpoint, with the wait for it to clear. Never
// destroyed, so a thread that ends while the process exits still finds it.
class AutoCheckpointBusy {
 public:
  bool try_take() {
    bool expected = false;
    return busy_.compare_exchange_strong(expected, true);
  }
  void release() {
    {
      std::lock_guard lock(mu_);
      busy_.store(false);
    }
    idle_.notify_all();
  }
  bool busy() const { return busy_.load(); }
  bool wait_idle(std::chrono::nanoseconds timeout) {
    std::unique_lock lock(mu_);
    return idle_.wait_for(lock, timeout, [this] { return !busy_.load(); });
  }

 private:
  std::atomic<bool> busy_{false};
  std::mutex mu_;
  std::condition_variable idle_;
};

AutoCheckpointBusy& auto_checkpoint_busy() {
  static AutoCheckpointBusy* const flag = new AutoCheckpointBusy;
  return *flag;
}

}  // namespace

void checkpoint_before_destructive(Session& session, std::string_view tool, const nlohmann::json& args,
                                   std::string_view args_text) {
  if (!checkpoints::is_destructive_tool_call(tool, args)) return;
  // Both texts are masked when the checkpoint is written.
  auto made = create_checkpoint(session, checkpoints::CheckpointKind::PreDestructive,
                                fmt::format("危险操作前：{}", tool), fmt::format("{} · {}", tool, args_text));
  if (made) {
    log::info(kCheckpointAutoLog, fmt::format("已创建 PreDestructive 检查点 {}（{}）", made->id, tool));
    return;
  }
  log::warn(kCheckpointAutoLog, fmt::format("PreDestructive 检查点创建失败（{}）: {}", tool, made.error().message));
  chat::UiMessage notice;
  notice.role = chat::UiRole::System;
  notice.text = fmt::format("⚠️ 危险操作前检查点创建失败：{}", made.error().message);
  notice.tokens = 0;
  notice.cost_usd = 0.0;
  session.mutable_ui_messages().push_back(std::move(notice));
}

void schedule_turn_end_checkpoint(Session& session, const std::optional<std::string>& remote_target) {
  const std::uint64_t turns = session.conversation.turn_count;
  if (session.turn_tracking.evidence.written_files.empty() || turns == 0 || session.conversation_id.empty() ||
      turns == session.last_auto_checkpoint_turn)
    return;
  auto& busy = auto_checkpoint_busy();
  if (!busy.try_take()) {
    log::info(kCheckpointAutoLog, "上一轮自动检查点仍在生成，本回合跳过（下回合再试）");
    return;
  }
  auto capture = capture_conversation_snapshot(session);
  if (!capture) {
    busy.release();
    log::warn(kCheckpointAutoLog, fmt::format("自动检查点跳过：{}", capture.error().message));
    return;
  }
  TurnEndCheckpointJob job;
  job.capture = std::move(*capture);
  job.request = session_checkpoint_request(session, checkpoints::CheckpointKind::TurnEnd);
  // The writer takes the plan and contract ids from the captured snapshot.
  job.request.tool_state.plan_id.reset();
  job.request.tool_state.task_contract_id.reset();
  job.root = config::resolve_workspace_root(session.config);
  job.remote_target = remote_target;
  job.turn_count = turns;
  job.runtime = session.remote_runtime ? session.remote_runtime : remote_runtime();
  session.last_auto_checkpoint_turn = turns;

  try {
    std::thread([job = std::move(job)]() mutable {
      base::name_this_thread("checkpoint-auto");
      run_turn_end_checkpoint(std::move(job));
    }).detach();
  } catch (const std::exception&) {
    busy.release();
    log::warn(kCheckpointAutoLog, "自动检查点线程启动失败");
  }
}

void run_turn_end_checkpoint(TurnEndCheckpointJob job) {
  const std::string conversation_id = job.capture.snapshot.meta.id;
  try {
    auto made = checkpoints::create_git_checkpoint(job.capture, job.root, std::move(job.request));
    if (made) {
      log::info(kCheckpointAutoLog, fmt::format("回合 {} 自动检查点已创建: {} · files={} · conversation={}", job.turn_count,
                                     made->id, made->files.mode, conversation_id));
      if (job.remote_target && job.runtime) send_checkpoint_notice(*job.runtime, *job.remote_target, made->id, made->label);
    } else {
      log::warn(kCheckpointAutoLog, fmt::format("回合 {} 自动检查点失败: {}", job.turn_count, made.error().message));
    }
  } catch (const std::exception& e) {
    log::warn(kCheckpointAutoLog, fmt::format("回合 {} 自动检查点失败: {}", job.turn_count, e.what()));
  }
  auto_checkpoint_busy().release();
}

void send_checkpoint_notice(const RemoteRuntime& runtime, std::string_view target, std::string_view id,
                            std::string_view label) {
  std::function<void(std::string_view, std::string_view)> sender;
  {
    std::lock_guard lock(runtime.chat_sender.mu);
    sender = runtime.chat_sender.value;
  }
  if (!sender) return;
  sender(target, fmt::format("🗂 检查点已创建：{}\nid={}\n回滚需在对话中经工具确认；发送「列出检查点」可查看。", label, id));
}

bool turn_end_checkpoint_busy() { return auto_checkpoint_busy().busy(); }

bool wait_for_turn_end_checkpoint(std::chrono::nanoseconds timeout) { return auto_checkpoint_busy().wait_idle(timeout); }

// The built-in hooks of the session: the turn end and the decided call.

void SessionServices::queue_turn_end_checkpoint(Session& session, const std::optional<std::string>& remote_source) {
  schedule_turn_end_checkpoint(session, remote_source);
}

void SessionServices::checkpoint_before_destructive(Session& session, std::string_view tool, const nlohmann::json& args) {
  // The parked call keeps its arguments as a value: their compact text stands for the text
  // received.
  zelt::session::checkpoint_before_destructive(session, tool, args,
                                               args.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

namespace testing {
TurnEndCheckpointHold::TurnEndCheckpointHold() : held_(auto_checkpoint_busy().try_take()) {}
TurnEndCheckpointHold::~TurnEndCheckpointHold() {
  if (held_) auto_checkpoint_busy().release();
}
}  // namespace testing

}  // namespace zelt::session
