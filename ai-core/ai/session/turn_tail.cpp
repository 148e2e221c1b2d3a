#include "ai/session/turn_tail.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <mutex>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "ai/conversation/conversation_meta.hpp"
#include "ai/conversation/conversation_snapshot.hpp"
#include "ai/conversation/snapshot_save_queue.hpp"
#include "ai/session/history_sanitizer.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/work_session.hpp"
#include "base/atomic_write.hpp"
#include "base/file_bytes.hpp"
#include "log/log.hpp"

namespace zelt::session {

namespace {

constexpr std::string_view kTurnTailLog = "ai.turn_tail";

// Serialises every change to any tail file of the process.
std::mutex& tail_lock() {
  static std::mutex mu;
  return mu;
}

std::string_view trim_line(std::string_view line) {
  const std::size_t first = line.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const std::size_t last = line.find_last_not_of(" \t\r\n\f\v");
  return line.substr(first, last - first + 1);
}

// Calls `visit` with each non-blank line of `contents`, trimmed.
template <class Visit>
void for_each_line(std::string_view contents, Visit&& visit) {
  std::size_t start = 0;
  while (start < contents.size()) {
    const std::size_t end = contents.find('\n', start);
    const std::size_t stop = end == std::string_view::npos ? contents.size() : end;
    const std::string_view line = trim_line(contents.substr(start, stop - start));
    start = stop + 1;
    if (!line.empty()) visit(line);
  }
}

std::optional<std::string> read_whole(const std::filesystem::path& file) {
  auto bytes = base::read_file_bytes(file);
  if (!bytes) {
    log::warn(kTurnTailLog, fmt::format("读取 {} 失败: {}", file.string(), bytes.error().message));
    return std::nullopt;
  }
  return std::move(*bytes);
}

// The checked path, or one WARN and nothing.
std::optional<std::filesystem::path> checked_path(std::string_view conversation_id) {
  auto path = turn_tail_path(conversation_id);
  if (!path) log::warn(kTurnTailLog, fmt::format("非法 conversation_id，不读写尾巴: {}", conversation_id));
  return path;
}

Result<void> write_all(const std::filesystem::path& file, std::string_view bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(Error::format("打开 {} 失败: {}", file.string(), std::strerror(errno)));
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = errno;
      ::close(fd);
      return std::unexpected(Error::format("写入 {} 失败: {}", file.string(), std::strerror(err)));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  (void)::fsync(fd);  // a failing flush is not an error of the append
  ::close(fd);
  return {};
}

// A value of one store record as the session's record of the same form; the two are read and
// written as the same JSON, so a value that does not carry over (none expected) is left out.
template <class To, class From>
std::optional<To> retyped(const From& from) {
  if constexpr (std::is_same_v<To, From>) {
    return from;
  } else {
    auto back = record::from_json<To>(record::to_json(from));
    if (!back) return std::nullopt;
    return std::move(*back);
  }
}
template <class To, class From>
std::vector<To> retyped_all(const std::vector<From>& from) {
  std::vector<To> out;
  out.reserve(from.size());
  for (const From& f : from)
    if (auto to = retyped<To>(f)) out.push_back(std::move(*to));
  return out;
}

// A plan left in progress by an interrupted turn starts again from its pending steps.
void reopen_plan(tasks::ExecutionPlan& plan) {
  plan.total = plan.steps.size();
  plan.completed = plan.failed = 0;
  for (tasks::PlanStep& step : plan.steps) {
    if (std::holds_alternative<tasks::step_status::InProgress>(step.status)) step.status = tasks::step_status::Pending{};
    if (std::holds_alternative<tasks::step_status::Completed>(step.status)) ++plan.completed;
    if (std::holds_alternative<tasks::step_status::Failed>(step.status)) ++plan.failed;
  }
}

bool has_ui_message(const UiHistory& list, std::string_view msg_id) {
  for (const chat::UiMessage& m : list)
    if (m.msg_id == msg_id) return true;
  return false;
}

void replay_tail(Session& session, std::string_view conversation_id) {
  const std::vector<TailRecord> records = read_turn_tail(conversation_id);
  if (records.empty()) {
    session.tail_next_seq = 0;
    session.tail_api_written = session.history().size();
    session.tail_ui_written = session.ui_messages().size();
    return;
  }
  bool has_reset = false;
  for (const TailRecord& r : records) has_reset = has_reset || std::holds_alternative<tail_record::Reset>(r);
  bool api_stopped = false;
  std::size_t ui_added = 0;
  std::size_t api_added = 0;
  std::uint64_t last_seq = 0;
  for (const TailRecord& r : records) {
    last_seq = std::max(last_seq, tail_seq(r));
    if (const auto* ui = std::get_if<tail_record::Ui>(&r)) {
      if (has_ui_message(session.ui_messages(), ui->m.msg_id)) continue;
      session.mutable_ui_messages().push_back(ui->m);
      ++ui_added;
    } else if (const auto* api = std::get_if<tail_record::Api>(&r)) {
      if (has_reset || api_stopped) continue;
      if (api->i != session.history().size()) {
        api_stopped = true;
        continue;
      }
      session.mutable_history().push_back(api->m);
      ++api_added;
    }
  }
  session.tail_next_seq = last_seq + 1;
  session.tail_api_written = session.history().size();
  session.tail_ui_written = session.ui_messages().size();
  const std::string_view note =
      has_reset ? "（有 reset ⇒ api 侧不重放）" : (api_stopped ? "（下标接不上 ⇒ api 侧提前停下）" : "");
  log::info(kTurnTailLog, fmt::format("尾巴重放：ui +{} · api +{}{}（{}）", ui_added, api_added, note, conversation_id));
  if (api_added > 0) sanitize_history(session.mutable_history());
}

void replay_pending_ui_messages(Session& session, std::string_view conversation_id) {
  std::size_t added = 0;
  for (chat::UiMessage& m : services_of(session).pending_ui_messages(session, conversation_id)) {
    if (has_ui_message(session.ui_messages(), m.msg_id)) continue;
    session.mutable_ui_messages().push_back(std::move(m));
    ++added;
  }
  if (added > 0)
    log::info("ai.ui_journal", fmt::format("replayed {} UI journal messages ({})", added, conversation_id));
  session.tail_ui_written = session.ui_messages().size();
}

}  // namespace

void install_snapshot(Session& session, conversation::ConversationSnapshot snapshot) {
  session.conversation_id = snapshot.meta.id;
  for (conversation::ConversationMeta& listed : session.conversations)
    if (listed.id == snapshot.meta.id) listed.imported_at = snapshot.meta.imported_at;
  ConversationBuffers buffers;
  buffers.rolling_summary = std::move(snapshot.rolling_summary);
  buffers.decision_log = retyped_all<DecisionEntry>(snapshot.decision_log);
  buffers.summary_chunks = retyped_all<SummaryChunk>(snapshot.summary_chunks);
  buffers.escalation_history = std::move(snapshot.escalation_history);
  buffers.parent_conversation = std::move(snapshot.parent_conversation);
  buffers.api_messages = std::make_shared<History>(std::move(snapshot.api_messages));
  buffers.ui_messages = std::make_shared<UiHistory>(std::move(snapshot.ui_messages));
  buffers.turn_count = snapshot.meta.turn_count;
  session.conversation = std::move(buffers);

  session.org_id = std::move(snapshot.org_id);
  session.team_id = std::move(snapshot.meta.team_id);
  session.current_org.reset();
  session.delegations = std::move(snapshot.delegations);

  restore_work_session(session, retyped<WorkSessionState>(snapshot.work_session).value_or(WorkSessionState{}));

  if (snapshot.plan) reopen_plan(*snapshot.plan);
  session.has_plan_record = snapshot.plan.has_value();
  session.execution_plan = std::move(snapshot.plan);
  session.task_contract = std::move(snapshot.task_contract);
  session.plan_approved = snapshot.plan_approved;
  session.plan_pending = false;
}


std::uint64_t tail_seq(const TailRecord& record) {
  return std::visit([](const auto& r) { return r.seq; }, static_cast<const TailRecord::variant&>(record));
}

std::string turn_tail_line(const TailRecord& record) { return record::to_text_compact(record); }

ParsedTail parse_turn_tail(std::string_view contents) {
  ParsedTail tail;
  for_each_line(contents, [&](std::string_view line) {
    if (auto record = record::from_text<TailRecord>(line)) {
      tail.records.push_back(std::move(*record));
    } else {
      ++tail.unparsable;
    }
  });
  return tail;
}

std::optional<std::filesystem::path> turn_tail_path(std::string_view conversation_id) {
  return conversation::conversation_side_file(conversation_id, ".tail.jsonl");
}

std::vector<TailRecord> read_turn_tail(std::string_view conversation_id) {
  const auto path = checked_path(conversation_id);
  if (!path) return {};
  const auto contents = read_whole(*path);
  if (!contents) return {};
  ParsedTail tail = parse_turn_tail(*contents);
  if (tail.unparsable > 0)
    log::warn(kTurnTailLog, "尾巴里有一行解析不了（多半是上次被杀时写了一半），已忽略其后的内容");
  return std::move(tail.records);
}

Result<void> append_turn_tail(std::string_view conversation_id, std::span<const TailRecord> records) {
  if (records.empty()) return {};
  const auto path = turn_tail_path(conversation_id);
  if (!path) return std::unexpected(Error::format("非法 conversation_id: {}", conversation_id));
  std::lock_guard lock(tail_lock());
  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) return std::unexpected(Error::format("创建 {} 失败: {}", path->parent_path().string(), ec.message()));
  std::string buffer;
  for (const TailRecord& r : records) {
    try {
      buffer += turn_tail_line(r);
      buffer += '\n';
    } catch (const std::exception& e) {
      log::warn(kTurnTailLog, fmt::format("一条记录序列化失败（已跳过）: {}", e.what()));
    }
  }
  if (buffer.empty()) return {};
  return write_all(*path, buffer);
}

void delete_turn_tail(std::string_view conversation_id) {
  const auto path = checked_path(conversation_id);
  if (!path) return;
  std::lock_guard lock(tail_lock());
  std::error_code ec;
  std::filesystem::remove(*path, ec);
}

void compact_turn_tail(std::string_view conversation_id, std::uint64_t mark) {
  if (mark == 0) return;
  const auto path = checked_path(conversation_id);
  if (!path) return;
  std::lock_guard lock(tail_lock());
  const auto contents = read_whole(*path);
  if (!contents) return;
  std::size_t lines = 0;
  std::size_t kept = 0;
  std::string survivors;
  for_each_line(*contents, [&](std::string_view line) {
    ++lines;
    const auto record = record::from_text<TailRecord>(line);
    if (!record || tail_seq(*record) < mark) return;
    ++kept;
    survivors.append(line);
    survivors += '\n';
  });
  if (kept == lines) return;
  if (kept == 0) {
    std::error_code ec;
    std::filesystem::remove(*path, ec);
  } else if (auto ok = base::atomic_write(*path, survivors); !ok) {
    log::warn(kTurnTailLog, fmt::format("尾巴压实失败（不影响回合）: {}", ok.error().message));
    return;
  }
  log::info(kTurnTailLog, fmt::format("尾巴已压实 {} → {} 条（{}）", lines, kept, conversation_id));
}

void write_turn_tail(Session& session) {
  if (session.conversation_id.empty()) return;
  std::vector<TailRecord> records;
  const History& history = session.history();
  const std::uint64_t api_len = history.size();
  if (api_len < session.tail_api_written) {
    records.emplace_back(std::in_place_type<tail_record::Reset>, session.tail_next_seq++, std::string(kTailResetReason));
  } else {
    for (std::uint64_t i = session.tail_api_written; i < api_len; ++i)
      records.emplace_back(std::in_place_type<tail_record::Api>, session.tail_next_seq++, i, history[i]);
  }
  session.tail_api_written = api_len;
  const UiHistory& ui = session.ui_messages();
  const std::uint64_t ui_len = ui.size();
  if (ui_len >= session.tail_ui_written)
    for (std::uint64_t i = session.tail_ui_written; i < ui_len; ++i)
      records.emplace_back(std::in_place_type<tail_record::Ui>, session.tail_next_seq++, ui[i]);
  session.tail_ui_written = ui_len;
  if (records.empty()) return;
  if (auto ok = append_turn_tail(session.conversation_id, records); !ok) {
    log::warn(kTurnTailLog, fmt::format("尾巴写入失败（不影响回合）: {}", ok.error().message));
    return;
  }
  log::info(kTurnTailLog, fmt::format("尾巴 +{} 条（api {} / ui {}，{}）", records.size(), api_len, ui_len,
                                 session.conversation_id));
}

void mark_imported_history(History& history) {
  const auto text_of = [](const chat::ChatMessage& m) -> std::string_view {
    const std::string* text = m.content_text();
    return text ? std::string_view(*text) : std::string_view();
  };
  constexpr std::size_t kKeptUserTurns = 20;
  std::vector<std::size_t> user_turns;
  for (std::size_t i = 0; i < history.size(); ++i) {
    if (history[i].role == "user" && text_of(history[i]).find(kImportedHistoryMarker) == std::string_view::npos)
      user_turns.push_back(i);
  }
  if (user_turns.size() > kKeptUserTurns) {
    const std::size_t first_kept = user_turns[user_turns.size() - kKeptUserTurns];
    history.erase(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(first_kept));
  }
  if (!history.empty() && text_of(history.front()).find(kImportedHistoryMarker) != std::string_view::npos) return;
  history.insert(history.begin(), chat::text_message("user", std::string(kImportedHistoryNotice)));
}

void restore_conversation_snapshot(Session& session, std::string_view conversation_id) {
  auto snapshot = conversation::load_conversation_snapshot(conversation_id);
  if (!snapshot) return;
  ConversationBuffers& c = session.conversation;
  c.api_messages = std::make_shared<History>(std::move(snapshot->api_messages));
  c.ui_messages = std::make_shared<UiHistory>(std::move(snapshot->ui_messages));
  c.rolling_summary = std::move(snapshot->rolling_summary);
  c.decision_log = retyped_all<DecisionEntry>(snapshot->decision_log);
  c.summary_chunks = retyped_all<SummaryChunk>(snapshot->summary_chunks);
  c.escalation_history = std::move(snapshot->escalation_history);
  c.turn_count = snapshot->meta.turn_count;
  sanitize_history(session.mutable_history());
  if (snapshot->meta.imported_at) mark_imported_history(session.mutable_history());
}

bool adopt_conversation(Session& session, std::string_view conversation_id) {
  if (!conversation::is_valid_conversation_id(conversation_id)) {
    log::warn(kTurnTailLog, fmt::format("非法 conversation_id，不读写尾巴: {}", conversation_id));
    return false;
  }
  auto snapshot = conversation::load_conversation_snapshot(conversation_id);
  if (!snapshot) return false;
  const std::string agent_id = snapshot->meta.agent_id;
  const bool imported = snapshot->meta.imported_at.has_value();
  install_snapshot(session, std::move(*snapshot));
  services_of(session).adopt_agent(session, agent_id);
  sanitize_history(session.mutable_history());
  // Marked before the tail is replayed: the tail's positions were taken in a history marked the
  // same way when that session adopted the conversation.
  if (imported) mark_imported_history(session.mutable_history());
  const std::string id = session.conversation_id;
  if (!id.empty()) replay_tail(session, id);
  replay_pending_ui_messages(session, id);
  // The delegations paused in this conversation, from its paused-delegation file.
  services_of(session).load_paused_delegations(session, id);
  return true;
}

void install_turn_tail_compaction() {
  conversation::install_turn_tail_compactor(
      [](std::string_view conversation_id, std::uint64_t mark) { compact_turn_tail(conversation_id, mark); });
}

}  // namespace zelt::session
