#include "ai/remote/progress/status_line.hpp"

#include <array>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "ai/remote/chat_send.hpp"
#include "ai/remote/md_adapt.hpp"
#include "ai/remote/platform_endpoints.hpp"
#include "ai/remote/progress/channel_progress.hpp"
#include "ai/remote/wechat.hpp"
#include "ai/session/remote_runtime.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::remote {

namespace {

using Clock = std::chrono::steady_clock;
namespace target = session::channel_target;

constexpr std::string_view kRoundEnd = "__streaming_round_end__";

constexpr std::array<std::string_view, 12> kActivityMarkers = {"🧠 ", "📖 ", "🔌 ", "📂 ", "✅ ", "❌ ",
                                                               "⏳ ", "📋 ", "▶ ",  "🔧 ", "🌐 ", "💻 "};

std::string_view strip_activity_markers(std::string_view text) {
  for (bool stripped = true; stripped;) {
    stripped = false;
    for (const auto marker : kActivityMarkers) {
      if (text.starts_with(marker)) {
        text.remove_prefix(marker.size());
        stripped = true;
      }
    }
  }
  return text;
}

bool within(const std::optional<Clock::time_point>& at, Clock::time_point now, Clock::duration span) {
  return at && now - *at < span;
}

// The newest summary below a status or heartbeat line, until one was delivered in the turn.
std::string with_pending_summary(std::string line, const session::ProgressState& record) {
  if (record.latest_summary && !record.last_summary_key) {
    const auto summary = base::trim_unicode_space(*record.latest_summary);
    if (!summary.empty()) line = fmt::format("{}\n\n{}", line, summary);
  }
  return line;
}

std::string telegram_address(const target::Telegram& telegram, std::string_view method) {
  return fmt::format("{}/bot{}/{}", telegram_api_base(), telegram.bot_token, method);
}

// A WeCom or iLink message; the error is logged as "{channel} {what}" with the error.
bool send_to_chat_user(session::RemoteRuntime& runtime, const session::ProgressState& record, std::string_view source,
                       std::string_view text, std::string_view what, bool name_source) {
  const bool wecom = std::holds_alternative<target::Wecom>(record.target);
  const Result<void> sent = wecom ? wecom_send_text(std::get<target::Wecom>(record.target).user_id, text)
                                  : send_ilink_text(runtime, source, text);
  if (sent) return true;
  const std::string channel = wecom ? "wechat" : "ilink";
  log::warn("remote_progress", name_source ? fmt::format("{} {} ({}): {}", channel, what, source, sent.error().message)
                                           : fmt::format("{} {}: {}", channel, what, sent.error().message));
  return false;
}

// Takes the source's record, runs `work` on it without a lock and puts it back.
template <typename Work>
void with_record(session::RemoteRuntime& runtime, std::string_view source, Work&& work) {
  if (!is_progress_channel(source)) return;
  auto record = session::take_progress_state(runtime.progress, source);
  if (!record) return;
  work(*record);
  session::put_progress_state(runtime.progress, source, std::move(*record));
}

}  // namespace

std::string format_elapsed(Clock::duration elapsed) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  if (seconds < 60) return fmt::format("{}s", seconds);
  return fmt::format("{}m{:02}s", seconds / 60, seconds % 60);
}

void publish_status_message(session::RemoteRuntime& runtime, session::ProgressState& record, std::string_view source,
                            std::string_view text, Clock::time_point now) {
  const std::string plain = adapt_markdown(text, MarkdownTarget::PlainText);
  if (const auto* telegram = std::get_if<target::Telegram>(&record.target)) {
    const auto& client = channel_http_client();
    const bool edited =
        record.status_message_id && telegram_edit_message(client, telegram_address(*telegram, "editMessageText"),
                                                          telegram->chat_id, *record.status_message_id, plain);
    if (!edited) {
      if (const auto id =
              telegram_send_returning_id(client, telegram_address(*telegram, "sendMessage"), telegram->chat_id, plain))
        record.status_message_id = *id;
    }
  } else {
    (void)send_to_chat_user(runtime, record, source, plain, "状态推送失败", false);
  }
  record.status_updated_at = now;
}

void update_status_line(session::RemoteRuntime& runtime, std::string_view source, std::string_view status,
                        Clock::time_point now) {
  const auto trimmed = base::trim_unicode_space(status);
  if (trimmed.empty()) return;
  with_record(runtime, source, [&](session::ProgressState& record) {
    if (trimmed == record.last_status_text) return;
    if (within(record.status_updated_at, now, kStatusThrottle)) {
      record.last_status_text = std::string(trimmed);
      return;
    }
    const bool english = session::runtime_texts_english(runtime);
    const std::string elapsed = format_elapsed(now - record.started_at);
    const auto activity = strip_activity_markers(trimmed);
    std::string line = english ? fmt::format("Working ({})\n{}", elapsed, activity)
                               : fmt::format("处理中（{}）\n{}", elapsed, activity);
    publish_status_message(runtime, record, source, truncate_progress_text(with_pending_summary(line, record)), now);
    record.last_status_text = std::string(trimmed);
    record.status_updated_at = now;
  });
}

void status_heartbeat(session::RemoteRuntime& runtime, std::string_view source, Clock::time_point now) {
  with_record(runtime, source, [&](session::ProgressState& record) {
    if (within(record.status_updated_at, now, kHeartbeatQuiet)) return;
    const bool english = session::runtime_texts_english(runtime);
    const std::string elapsed = format_elapsed(now - record.started_at);
    std::string line = english ? fmt::format("Still working ({})…", elapsed) : fmt::format("仍在处理中（{}）…", elapsed);
    publish_status_message(runtime, record, source, truncate_progress_text(with_pending_summary(line, record)), now);
    record.last_status_text = english ? "Still working…" : "仍在处理中…";
  });
}

void flush_thinking(session::RemoteRuntime& runtime, session::ProgressState& record, std::string_view source,
                    bool force, Clock::time_point now) {
  const bool english = session::runtime_texts_english(runtime);
  while (true) {
    const std::string_view rest = base::suffix_chars(
        record.thinking_buffer, base::count_chars(record.thinking_buffer) - record.thinking_sent_chars);
    const std::size_t remaining = base::count_chars(rest);
    if (remaining == 0) return;
    std::string segment;
    std::size_t cut = 0;
    if (remaining > kThinkingSegmentChars) {
      // Characters of the first 3000, so a line feed at character position p ends the segment
      // after p + 1 characters.
      std::vector<char32_t> chars;
      chars.reserve(kThinkingSegmentChars);
      base::for_each_code_point(base::prefix_chars(rest, kThinkingSegmentChars),
                                [&](char32_t code_point) { chars.push_back(code_point); });
      cut = kThinkingSegmentChars;
      for (std::size_t p = kThinkingSegmentChars - 1; p >= kThinkingBreakFrom; --p) {
        if (chars[p] == U'\n') {
          cut = p + 1;
          break;
        }
      }
      segment = std::string(base::prefix_chars(rest, cut));
    } else if (force) {
      segment = std::string(base::trim_unicode_space(rest));
      cut = remaining;
    } else {
      return;
    }
    if (segment.empty()) {
      record.thinking_sent_chars += cut;
      continue;
    }
    const std::uint32_t n = ++record.thinking_segments;
    const auto body = base::trim_unicode_space(segment);
    std::string message;
    if (!body.empty()) {
      if (n == 1)
        message = english ? fmt::format("🧠 Thinking\n{}", body) : fmt::format("🧠 思考\n{}", body);
      else
        message = english ? fmt::format("🧠 Thinking (part {})\n{}", n, body) : fmt::format("🧠 思考（续 {}）\n{}", n, body);
    }
    if (!base::trim_unicode_space(message).empty()) {
      const std::string plain = adapt_markdown(message, MarkdownTarget::PlainText);
      if (const auto* telegram = std::get_if<target::Telegram>(&record.target))
        (void)telegram_send_plain(channel_http_client(), telegram_address(*telegram, "sendMessage"), telegram->chat_id,
                                  plain, ForceReply::Off);
      else
        (void)send_to_chat_user(runtime, record, source, plain, "思考推送失败", true);
    }
    record.thinking_sent_chars += cut;
    record.status_updated_at = now;
    const std::size_t total = base::count_chars(record.thinking_buffer);
    if (record.thinking_sent_chars >= total) return;
    if (!force && total - record.thinking_sent_chars < kThinkingSegmentChars) return;
    std::this_thread::sleep_for(kThinkingSegmentPause);
  }
}

void append_thinking(session::RemoteRuntime& runtime, std::string_view source, std::string_view text,
                     Clock::time_point now) {
  if (text.empty()) return;
  with_record(runtime, source, [&](session::ProgressState& record) {
    record.thinking_buffer += text;
    flush_thinking(runtime, record, source, false, now);
  });
}

void finish_thinking_round(session::RemoteRuntime& runtime, std::string_view source, Clock::time_point now) {
  with_record(runtime, source, [&](session::ProgressState& record) {
    flush_thinking(runtime, record, source, true, now);
    record.thinking_buffer.clear();
    record.thinking_sent_chars = 0;
    record.thinking_segments = 0;
  });
}

void send_step_summary(session::RemoteRuntime& runtime, std::string_view source, std::string_view done,
                       std::string_view doing, std::string_view next, Clock::time_point now) {
  const bool english = session::runtime_texts_english(runtime);
  std::string next_text(next);
  if (next.find('\n') != std::string_view::npos) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (lines.size() < kSummaryNextLines && start <= next.size()) {
      const auto end = std::min(next.find('\n', start), next.size());
      lines.push_back(truncate_progress_chars(next.substr(start, end - start), kSummaryLineChars));
      start = end + 1;
    }
    next_text.clear();
    for (const auto& line : lines) next_text += "\n" + line;
  }
  const std::string summary =
      english ? fmt::format("✅ Done: {}\n🔄 Doing: {}\n➡️ Next: {}", done, doing, next_text)
              : fmt::format("✅ 已完成：{}\n🔄 正在进行：{}\n➡️ 下一步：{}", done, doing, next_text);
  const std::string key = fmt::format("{}\x1f{}\x1f{}", done, doing, next);

  auto record = session::take_progress_state(runtime.progress, source);
  if (!record) {
    auto resolved = resolve_channel_target(runtime, source);
    if (!resolved) {
      log::warn("remote.progress", fmt::format("步骤摘要跳过：无法解析渠道（source={}）", source));
      return;
    }
    record = session::new_progress_state(std::move(*resolved), now);
  }
  record->latest_summary = summary;
  const std::string cut = truncate_progress_text(summary);
  const auto put_back = [&] { session::put_progress_state(runtime.progress, source, std::move(*record)); };
  if (record->last_summary_key == key) {
    log::info("remote.progress", fmt::format("步骤摘要未变化，跳过重复推送（source={}）", source));
    return put_back();
  }
  if (within(record->summary_sent_at, now, kSummaryThrottle)) return put_back();
  const std::string plain = adapt_markdown(cut, MarkdownTarget::PlainText);
  bool delivered = false;
  if (const auto* telegram = std::get_if<target::Telegram>(&record->target))
    delivered = telegram_send_returning_id(channel_http_client(), telegram_address(*telegram, "sendMessage"),
                                           telegram->chat_id, plain)
                    .has_value();
  else
    delivered = send_to_chat_user(runtime, *record, source, plain, "摘要推送失败", true);
  const std::size_t chars = base::count_chars(cut);
  if (delivered) {
    log::info("remote.progress", fmt::format("步骤摘要已发送（source={}，{} 字）", source, chars));
    record->summary_sent_at = now;
    record->last_summary_key = key;
  } else {
    log::warn("remote.progress", fmt::format("步骤摘要发送失败（source={}，{} 字）", source, chars));
  }
  put_back();
}

void report_turn_status(session::RemoteRuntime& runtime, std::string_view source, std::string_view status,
                        Clock::time_point now) {
  if (status == kRoundEnd)
    finish_thinking_round(runtime, source, now);
  else
    update_status_line(runtime, source, status, now);
}

}  // namespace zelt::remote
