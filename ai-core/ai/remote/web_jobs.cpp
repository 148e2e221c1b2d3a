#include "ai/remote/web_jobs.hpp"

#include "ai/remote/web_turn.hpp"
#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "ai/remote/web_turn.hpp"
#include "ai/session/remote_lookups.hpp"
#include "ai/session/remote_runtime.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "log/log.hpp"

namespace zelt::remote {

namespace {

using nlohmann::json;

constexpr std::string_view kRemoteTarget = "ai.remote";
constexpr std::string_view kDuplicateTarget = "inbox.duplicate";

// The busy queue's limits: messages per session, sessions with a queue, the memory of keys.
constexpr std::size_t kBusyQueueLimit = 32;
constexpr std::size_t kBusySourceLimit = 256;
constexpr std::chrono::seconds kBusyKeyMemory{600};

struct BusyMessage {
  std::string text;
  std::optional<std::string> key;
};

struct BusyQueue {
  std::deque<BusyMessage> messages;
  // Idempotency keys seen for this session and when.
  std::map<std::string, WebJobClock::time_point, std::less<>> seen;
};

// The process-wide tables are never destroyed: detached job threads may still use them while
// the process ends.
template <class T>
session::Guarded<T>& process_wide() {
  static session::Guarded<T>& slot = *new session::Guarded<T>;
  return slot;
}

auto& table() { return process_wide<std::map<std::string, WebJob, std::less<>>>(); }
auto& busy_table() { return process_wide<std::map<std::string, BusyQueue, std::less<>>>(); }
auto& service_slot() { return process_wide<WebJobServices>(); }

bool unfinished(WebJobStatus s) { return s == WebJobStatus::Pending || s == WebJobStatus::NeedsConfirm; }

std::string by_flag(bool english, std::string_view en, std::string_view zh) { return std::string(english ? en : zh); }

// `text` by the runtime's prompt language.
std::string by_language(std::string_view english, std::string_view chinese) {
  return by_flag(remote_texts_english(), english, chinese);
}

// Runs `change` on the job `id` under the table's lock; false for a job not held.
template <class Change>
bool with_job(std::string_view id, Change change) {
  std::lock_guard lock(table().mu);
  const auto it = table().value.find(id);
  if (it == table().value.end()) return false;
  change(it->second);
  return true;
}

// Runs `change` on every running job of `source` in one walk under the table's lock.
template <class Change>
void with_running_jobs_of(std::string_view source, Change change) {
  std::lock_guard lock(table().mu);
  for (auto& [id, job] : table().value)
    if (job.session_key == source && job.status == WebJobStatus::Pending) change(job);
}

void start_stream_round(WebJob& job) {
  job.stream.clear();
  job.reasoning.clear();
  if (job.stream_epoch != UINT32_MAX) ++job.stream_epoch;
}

// Runs `change` on every job of `source` still running or waiting, in one walk under the table's
// lock; whether there was one.
template <class Change>
bool with_live_jobs_of(std::string_view source, Change change) {
  std::lock_guard lock(table().mu);
  bool found = false;
  for (auto& [id, job] : table().value)
    if (job.session_key == source && unfinished(job.status)) {
      change(job);
      found = true;
    }
  return found;
}

// A waiting job runs again without its pending tools.
void drop_pending_confirmation(WebJob& job) {
  if (job.status == WebJobStatus::NeedsConfirm) job.status = WebJobStatus::Pending;
  job.pending_tools.clear();
}

std::optional<std::string> trimmed_key(std::optional<std::string_view> key) {
  if (!key) return std::nullopt;
  const std::string_view t = base::trim_unicode_space(*key);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// The session key's text after "web:" and after the first ':' that follows.
std::string conversation_of_session_key(std::string_view key) {
  if (key.starts_with("web:")) key.remove_prefix(4);
  const auto colon = key.find(':');
  // A source with no conversation part names no conversation.
  return colon == std::string_view::npos ? std::string() : std::string(key.substr(colon + 1));
}

}  // namespace

std::string_view web_job_status_word(WebJobStatus status) {
  switch (status) {
    case WebJobStatus::Pending: return "pending";
    case WebJobStatus::NeedsConfirm: return "needs_confirm";
    case WebJobStatus::Done: return "done";
    case WebJobStatus::Error: return "error";
  }
  return "error";
}

void update_web_job_services(const std::function<void(WebJobServices&)>& change) {
  std::lock_guard lock(service_slot().mu);
  change(service_slot().value);
}

WebJobServices web_job_services() {
  WebJobServices s;
  {
    std::lock_guard lock(service_slot().mu);
    s = service_slot().value;
  }
  if (!s.run_web_turn)
    s.run_web_turn = [](const WebTurnRequest& request) { run_web_chat_job(request); };
  if (!s.deliver_prompt_answer)
    s.deliver_prompt_answer = [](std::string_view key, std::string_view text) {
      return session::deliver_reply(session::remote_runtime()->phases, key, text);
    };
  if (!s.prompt_pending)
    s.prompt_pending = [](std::string_view key) { return session::remote_confirm_pending(*session::remote_runtime(), key); };
  if (!s.interrupt_session_turn)
    s.interrupt_session_turn = [](std::string_view key) { session::cancel_remote_turn(*session::remote_runtime(), key); };
  if (!s.open_watchdog_prompt) s.open_watchdog_prompt = web_chat_job_watchdog_prompt;
  if (!s.answer_watchdog_prompt) s.answer_watchdog_prompt = answer_web_chat_job_watchdog;
  return s;
}

bool remote_texts_english() { return session::runtime_texts_english(*session::remote_runtime()); }

std::string start_web_job(WebJobStart start, WebJobClock::time_point now) {
  const std::optional<std::string> key = trimmed_key(start.idempotency_key);
  WebTurnRequest request;
  {
    std::lock_guard lock(table().mu);
    auto& jobs = table().value;
    std::erase_if(jobs, [&](const auto& entry) {
      const auto& finished = entry.second.finished;
      return finished && now - *finished >= kWebJobExpiry;
    });
    while (jobs.size() >= kWebJobLimit) {
      const auto oldest = std::min_element(jobs.begin(), jobs.end(), [](const auto& a, const auto& b) {
        return a.second.created < b.second.created;
      });
      log::warn(kRemoteTarget, fmt::format("Web Job 数量达到上限 256，淘汰最老任务: {}", oldest->first));
      jobs.erase(oldest);
    }
    if (key)
      for (const auto& [id, job] : jobs)
        if (job.session_key == start.session_key && job.idempotency_key == key) {
          log::info(kDuplicateTarget, fmt::format("source={} key={} existing={}", start.session_key, *key, id));
          return id;
        }
    WebJob job;
    job.id = "job-" + base::uuid_v4();
    job.session_key = start.session_key;
    job.conversation_id = start.conversation_id;
    job.idempotency_key = key;
    job.progress = start.config.prompt_language == config::PromptLanguage::En ? "🧠 Queued…" : "🧠 排队中…";
    job.created = now;
    request.job_id = job.id;
    jobs.emplace(job.id, std::move(job));
  }
  start.idempotency_key = key;
  request.chat = std::move(start);
  const std::string id = request.job_id;
  // The job's own thread: the turn is the pool's; a runner that returns without ending the job
  // leaves no job pending for ever.
  std::thread([request = std::move(request), runner = web_job_services().run_web_turn] {
    runner(request);
    with_job(request.job_id, [](WebJob& job) {
      if (!unfinished(job.status)) return;
      job.status = WebJobStatus::Error;
      job.error = "the turn ended without a reply";
      job.finished = WebJobClock::now();
    });
  }).detach();
  return id;
}

json web_job_view(std::string_view id, std::string_view source, WebJobStatus status,
                  const std::optional<std::string>& progress, std::uint64_t age_secs) {
  json view = {{"id", id}, {"source", source}, {"status", web_job_status_word(status)}, {"age_secs", age_secs}};
  view["progress"] = progress ? json(*progress) : json(nullptr);
  return view;
}

std::optional<json> web_job_view(std::string_view job_id) {
  json view;
  {
    std::lock_guard lock(table().mu);
    const auto it = table().value.find(job_id);
    if (it == table().value.end()) return std::nullopt;
    const WebJob& job = it->second;
    view["status"] = web_job_status_word(job.status);
    view["conversation_id"] = job.conversation_id;
    switch (job.status) {
      case WebJobStatus::Pending:
        view["progress"] = job.progress.value_or("⏳ 处理中…");
        view["streaming"] = !job.stream.empty();
        break;
      case WebJobStatus::NeedsConfirm: {
        view["progress"] = job.progress ? *job.progress : by_language("⚠️ Awaiting confirmation", "⚠️ 等待确认");
        json tools = json::array();
        for (const auto& t : job.pending_tools) tools.push_back({{"name", t.name}, {"summary", t.summary}});
        view["pending_tools"] = std::move(tools);
        view["confirm_help"] = by_language(
            "Reply: 1 allow · 2 reject · 3 allow all · 4 reject all · 5 trust this tool · 6 abort · 7 trust all\n"
            "5/7 skip confirmation for low-risk tools (L0–L2) only; L3 commands still ask. Plain \"ok\" / \"no\" also "
            "works.",
            "回复：1 允许 · 2 拒绝 · 3 全允许 · 4 全拒绝 · 5 信任本工具 · 6 中断 · 7 全部信任\n"
            "5/7 的免确认只覆盖低风险工具（L0–L2），L3 命令仍逐次确认；也可直接说「可以 / 不要」。");
        break;
      }
      case WebJobStatus::Done: view["reply"] = job.reply; break;
      case WebJobStatus::Error: view["error"] = job.error; break;
    }
    if (job.status != WebJobStatus::Error) {
      view["stream"] = job.stream;
      view["reasoning"] = job.reasoning;
      view["stream_epoch"] = job.stream_epoch;
    }
  }
  if (const auto prompt = web_job_services().open_watchdog_prompt(job_id))
    view["watchdog"] = {{"id", prompt->id},
                        {"label", prompt->label},
                        {"elapsed_secs", prompt->elapsed_secs},
                        {"hard_remaining_secs", prompt->hard_remaining_secs},
                        {"kind", prompt->kind},
                        {"allow_abort", prompt->allow_abort}};
  return view;
}

json web_jobs_summary() {
  json jobs = json::array();
  std::size_t active = 0;
  std::lock_guard lock(table().mu);
  for (const auto& [id, job] : table().value) {
    if (unfinished(job.status)) ++active;
    json entry = {{"id", id},
                  {"session_key", job.session_key},
                  {"conversation_id", job.conversation_id},
                  {"status", web_job_status_word(job.status)},
                  {"progress", nullptr}};
    if (job.progress) entry["progress"] = *job.progress;
    jobs.push_back(std::move(entry));
  }
  return {{"active", active}, {"jobs", std::move(jobs)}};
}

std::optional<WebJobLookup> find_web_job(std::string_view job_id) {
  std::optional<WebJobLookup> found;
  with_job(job_id, [&](const WebJob& job) {
    found = WebJobLookup{job.session_key, job.status == WebJobStatus::NeedsConfirm, job.cancel};
  });
  return found;
}

std::optional<bool> web_job_is_finished(std::string_view job_id) {
  std::optional<bool> finished;
  with_job(job_id, [&](const WebJob& job) { finished = !unfinished(job.status); });
  return finished;
}

void set_web_job_progress(std::string_view job_id, std::string_view text) {
  with_job(job_id, [&](WebJob& job) { job.progress = std::string(text); });
}

bool mark_source_thinking(std::string_view source, bool english) {
  return with_live_jobs_of(source, [&](WebJob& job) {
    job.progress = by_flag(english, "🧠 Thinking…", "🧠 思考中…");
    drop_pending_confirmation(job);
    if (!job.stream.empty() || !job.reasoning.empty()) start_stream_round(job);
  });
}

bool mark_source_delegating(std::string_view source, bool english) {
  return with_live_jobs_of(source, [&](WebJob& job) {
    job.progress = by_flag(english, "🤖 Running parallel delegations…", "🤖 并行委派执行中…");
    drop_pending_confirmation(job);
  });
}

bool mark_source_continuing(std::string_view source, bool english) {
  return with_live_jobs_of(source, [&](WebJob& job) {
    job.progress = by_flag(english, "Continuing…", "继续执行…");
    drop_pending_confirmation(job);
    start_stream_round(job);
  });
}

bool mark_source_unrecognised_reply(std::string_view source, bool english, std::string_view reply) {
  const std::string text = fmt::format(
      fmt::runtime(by_flag(english, "Unrecognized: {}; use the buttons or reply 1/2/3", "无法识别：{}，请点按钮或回复 1/2/3")),
      reply);
  return with_live_jobs_of(source, [&](WebJob& job) { job.progress = text; });
}

bool tool_watchdog_status(std::string_view source, bool, std::string_view tool_name, std::uint64_t seconds) {
  const std::string text = fmt::format("⏳ 工具 `{}` 已运行 {} 秒仍在执行 —— 可继续等待或中止本轮", tool_name, seconds);
  return with_live_jobs_of(source, [&](WebJob& job) { job.progress = text; });
}

std::optional<session::SharedFlag> source_shared_handle(std::string_view source) {
  std::optional<session::SharedFlag> handle;
  (void)with_live_jobs_of(source, [&](const WebJob& job) {
    if (!handle) handle = job.cancel;
  });
  return handle;
}

void set_web_job_conversation(std::string_view job_id, std::string_view conversation_id) {
  if (base::is_unicode_blank(conversation_id)) return;
  with_job(job_id, [&](WebJob& job) { job.conversation_id = std::string(conversation_id); });
}

std::optional<std::string> active_web_job_id(std::string_view session_key) {
  std::lock_guard lock(table().mu);
  for (const auto& [id, job] : table().value)
    if (job.session_key == session_key && unfinished(job.status)) return id;
  return std::nullopt;
}

void web_job_append_stream(std::string_view job_id, std::string_view text) {
  with_job(job_id, [&](WebJob& job) { job.stream += text; });
}

void web_job_append_reasoning(std::string_view job_id, std::string_view text) {
  with_job(job_id, [&](WebJob& job) { job.reasoning += text; });
}

void web_job_clear_stream(std::string_view job_id) { with_job(job_id, start_stream_round); }

bool web_job_interrupted(std::string_view job_id) {
  bool interrupted = false;
  with_job(job_id, [&](const WebJob& job) { interrupted = job.cancel && job.cancel->load(); });
  return interrupted;
}

void append_web_job_text(std::string_view source, std::string_view piece) {
  if (piece.empty() || !(source.starts_with("web:") || source.starts_with("openai:"))) return;
  with_running_jobs_of(source, [&](WebJob& job) { job.stream += piece; });
}

void append_web_job_reasoning(std::string_view source, std::string_view piece) {
  if (piece.empty() || !source.starts_with("web:")) return;
  with_running_jobs_of(source, [&](WebJob& job) { job.reasoning += piece; });
}

void reset_web_job_round(std::string_view source) { with_running_jobs_of(source, start_stream_round); }

void web_job_await_confirmation(std::string_view job_id, std::vector<PendingWebTool> tools) {
  with_job(job_id, [&](WebJob& job) {
    job.status = WebJobStatus::NeedsConfirm;
    job.pending_tools = std::move(tools);
  });
}

void web_job_resume(std::string_view job_id) {
  with_job(job_id, [](WebJob& job) {
    if (job.status == WebJobStatus::NeedsConfirm) drop_pending_confirmation(job);
  });
}

void web_job_finish(std::string_view job_id, std::string reply) {
  with_job(job_id, [&](WebJob& job) {
    job.status = WebJobStatus::Done;
    job.reply = std::move(reply);
    job.pending_tools.clear();
    job.finished = WebJobClock::now();
  });
}

void web_job_fail(std::string_view job_id, std::string error) {
  with_job(job_id, [&](WebJob& job) {
    job.status = WebJobStatus::Error;
    job.error = std::move(error);
    job.pending_tools.clear();
    job.finished = WebJobClock::now();
  });
}

bool web_source_awaits_confirm(std::string_view session_key) {
  std::lock_guard lock(table().mu);
  for (const auto& [id, job] : table().value)
    if (job.session_key == session_key && job.status == WebJobStatus::NeedsConfirm) return true;
  return false;
}

void resume_web_chat_job(std::string_view job_id, std::string_view progress) {
  web_job_resume(job_id);
  set_web_job_progress(job_id, progress);
}

bool answer_remote_prompt(std::string_view session_key, std::string_view message) {
  const std::string_view text = base::trim_unicode_space(message);
  if (text.empty()) return false;
  // The table's lock is let go before the answer is delivered.
  return web_source_awaits_confirm(session_key) && web_job_services().deliver_prompt_answer(session_key, text);
}

json queue_busy_web_message(std::string_view session_key, std::string_view message, std::string_view job_id,
                            std::optional<std::string_view> idempotency_key, WebJobClock::time_point now) {
  const std::optional<std::string> key = trimmed_key(idempotency_key);
  {
    std::lock_guard lock(busy_table().mu);
    auto& queues = busy_table().value;
    auto it = queues.find(session_key);
    bool duplicate = false;
    if (it != queues.end() && key) {
      auto& seen = it->second.seen;
      // A key is forgotten once it was recorded more than 600 seconds ago.
      std::erase_if(seen, [&](const auto& e) { return now - e.second > kBusyKeyMemory; });
      const bool queued = std::any_of(it->second.messages.begin(), it->second.messages.end(),
                                      [&](const BusyMessage& m) { return m.key == key; });
      duplicate = queued || seen.contains(*key);
    }
    if (duplicate) {
      log::info(kDuplicateTarget, fmt::format("source={} key={} existing=web-busy", session_key, *key));
    } else if (it == queues.end() && queues.size() >= kBusySourceLimit) {
      log::warn(kRemoteTarget, fmt::format("Web 忙时队列 source 数达到上限 256，丢弃消息: {}", session_key));
    } else {
      if (it == queues.end()) it = queues.emplace(std::string(session_key), BusyQueue{}).first;
      BusyQueue& queue = it->second;
      if (queue.messages.size() >= kBusyQueueLimit) {
        log::warn(kRemoteTarget, fmt::format("Web 忙时队列达到上限 32，丢弃最老一条: {}", session_key));
        queue.messages.pop_front();
      }
      queue.messages.push_back({std::string(message), key});
      if (key) queue.seen[*key] = now;
    }
  }
  const std::string excerpt = base::cut_chars(message, 48, "…");
  const std::string notice =
      remote_texts_english()
          ? fmt::format("📋 \"{}\" is queued (steering will be injected while the task runs; while awaiting "
                        "confirmation you can send \"/中断纠偏 new instruction\")",
                        excerpt)
          : fmt::format("📋「{}」已在任务队列中（任务进行中会注入纠偏；待确认时可发「/中断纠偏 新指令」）", excerpt);
  return {{"status", "steering_accepted"},
          {"job_id", job_id},
          {"conversation_id", conversation_of_session_key(session_key)},
          {"notice", notice}};
}

std::vector<std::string> take_busy_web_messages(std::string_view session_key) {
  std::vector<std::string> out;
  std::lock_guard lock(busy_table().mu);
  const auto it = busy_table().value.find(session_key);
  if (it == busy_table().value.end()) return out;
  for (auto& m : it->second.messages) out.push_back(std::move(m.text));
  it->second.messages.clear();
  return out;
}

Result<void> interrupt_remote_turn(std::string_view job_id) {
  const auto finished = web_job_is_finished(job_id);
  const auto job = find_web_job(job_id);
  if (!finished || !job) return std::unexpected(Error(by_language("Job not found or expired", "job 不存在或已过期")));
  if (*finished) return std::unexpected(Error(by_language("The task has already finished", "任务已结束")));
  job->cancel->store(true);
  const WebJobServices services = web_job_services();
  if (job->awaiting_confirmation)
    services.deliver_prompt_answer(job->session_key, "6");
  else
    services.interrupt_session_turn(job->session_key);
  set_web_job_progress(job_id, by_language("⏹ Interrupting…", "⏹ 正在中断…"));
  return {};
}

std::size_t interrupt_unfinished_remote_turns() {
  std::vector<std::string> ids;
  {
    std::lock_guard lock(table().mu);
    for (const auto& [id, job] : table().value)
      if (unfinished(job.status)) ids.push_back(id);
  }
  std::size_t interrupted = 0;
  for (const auto& id : ids)
    if (interrupt_remote_turn(id)) ++interrupted;
  return interrupted;
}

Result<void> handle_watchdog_action(std::string_view job_id, std::string_view command) {
  const auto fail = [](std::string_view english, std::string_view chinese) -> Result<void> {
    return std::unexpected(Error(by_language(english, chinese)));
  };
  const WebJobServices services = web_job_services();
  if (command.starts_with("watchdog:")) {
    const std::string_view rest = command.substr(9);
    const auto colon = rest.find(':');
    if (colon == std::string_view::npos) return fail("Malformed watchdog command", "看门狗命令格式错误");
    const std::string_view action = rest.substr(0, colon);
    std::string_view digits = rest.substr(colon + 1);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::uint64_t prompt_id = 0;
    bool valid = !digits.empty();
    for (char c : digits) {
      if (c < '0' || c > '9' || prompt_id > (UINT64_MAX - 9) / 10) valid = false;
      if (!valid) break;
      prompt_id = prompt_id * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (!valid) return fail("Invalid watchdog prompt id", "看门狗提示 id 无效");
    if (action != "abort" && action != "continue") return fail("Unknown watchdog action", "未知的看门狗操作");
    const WatchdogChoice choice = action == "abort" ? WatchdogChoice::Abort : WatchdogChoice::Continue;
    if (!services.answer_watchdog_prompt(job_id, prompt_id, choice))
      return fail("The watchdog prompt expired (the tool may have returned)", "看门狗提示已过期（工具可能已返回）");
    return {};
  }
  const auto job = find_web_job(job_id);
  if (!job) return fail("Job not found or expired", "job 不存在或已过期");
  if (!job->awaiting_confirmation && !services.prompt_pending(job->session_key))
    return fail("The task is not awaiting confirmation (timed out or finished)",
                "当前任务不在待确认状态（可能已超时或已完成）");
  const std::string_view answer = base::trim_unicode_space(command);
  if (answer.empty() || !services.deliver_prompt_answer(job->session_key, answer))
    return fail("Confirmation delivery failed; retry or send a new message", "确认投递失败，请重试或重新发送消息");
  resume_web_chat_job(job_id, by_language("Continuing…", "继续执行…"));
  return {};
}

void clear_web_jobs_for_tests() {
  {
    std::lock_guard lock(table().mu);
    table().value.clear();
  }
  std::lock_guard lock(busy_table().mu);
  busy_table().value.clear();
}

}  // namespace zelt::remote
