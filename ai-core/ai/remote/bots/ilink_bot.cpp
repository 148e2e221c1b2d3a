#include "ai/remote/bots/ilink_bot.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "ai/remote/chat_send.hpp"
#include "ai/remote/ilink_client.hpp"
#include "ai/remote/md_adapt.hpp"
#include "ai/remote/remote_cursors.hpp"
#include "ai/session/remote_runtime.hpp"
#include "base/http/http_client.hpp"
#include "base/text_case.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::remote {
namespace {

constexpr std::string_view kIlinkLog = "personal_wechat";
constexpr std::string_view kExpiredMark = "-14";
constexpr std::chrono::seconds kBackoffDoublingLimit{30};

using ExpiredFlag = std::shared_ptr<std::atomic<bool>>;

// The sender as log lines show it: its first six characters.
std::string sender_preview(std::string_view user_id) { return std::string(base::prefix_chars(user_id, 6)) + "…"; }

bool says_login_expired(std::string_view error) { return error.find(kExpiredMark) != std::string_view::npos; }

// One message's turn and reply, on a worker: the reply adapted to plain chat text and sent in
// chunks of 2000 characters with a pause after each, sent or not. A failed chunk is logged and the
// next one still sent, unless the login expired: then the bot ends.
void ilink_reply_worker(const BotInbound& inbound, const http::HttpClient& client, const std::string& token,
                        const IlinkMessage& message, const std::optional<std::string>& message_key,
                        const std::function<void(std::chrono::milliseconds)>& pause, const ExpiredFlag& expired) {
  const std::string reply = inbound("ilink:" + message.from_user_id, message.text, message_key);
  // An empty answer means the turn already reached the chat (or has nothing to say).
  if (base::is_unicode_blank(reply)) return;
  for (const std::string& chunk : split_text_chunks(adapt_markdown(reply, MarkdownTarget::PlainText), kIlinkChunkChars)) {
    const Result<void> sent = ilink_send_text(client, token, message.context_token, message.from_user_id, chunk);
    pause(kIlinkReplyChunkPause);
    if (sent) continue;
    log::error(kIlinkLog, "回复失败: " + sent.error().message);
    if (says_login_expired(sent.error().message)) {
      log::warn(kIlinkLog, "会话过期，Bot 线程退出");
      expired->store(true);
      return;
    }
  }
}

class IlinkPoller {
 public:
  IlinkPoller(std::string_view token, const BotInbound& inbound, const http::HttpClient& client,
              session::RemoteRuntime& runtime, IlinkBotHooks hooks)
      : token_(token), inbound_(inbound), client_(client), runtime_(runtime), hooks_(std::move(hooks)) {
    if (!hooks_.clock) hooks_.clock = base::system_wall_clock();
    if (!hooks_.pause) hooks_.pause = [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); };
  }

  void run() {
    log::info(kIlinkLog, "iLink 长轮询线程已启动");
    if (auto stored = get_remote_cursor(kIlinkCursorChannel, token_)) {
      cursor_ = std::move(*stored);
      log::info(kIlinkLog, "恢复 iLink 长轮询游标（" + std::to_string(base::count_code_points(cursor_)) + " 字符）");
    } else {
      log::info(kIlinkLog, "未找到 iLink 游标：首次长轮询只接收新鲜消息（有平台时间戳时跳过旧积压）");
      first_poll_ = true;
    }
    std::chrono::seconds backoff = kIlinkFirstBackoff;
    while (!expired_->load()) {
      Result<IlinkUpdates> updates = ilink_get_updates(client_, token_, cursor_);
      if (!updates) {
        log::error(kIlinkLog, "长轮询错误: " + updates.error().message);
        if (says_login_expired(updates.error().message)) {
          log::warn(kIlinkLog, "会话过期，Bot 线程退出，请重新扫码");
          break;
        }
        hooks_.pause(backoff);
        backoff = next_ilink_backoff(backoff);
        continue;
      }
      const auto now = static_cast<std::int64_t>(base::unix_secs_at(hooks_.clock()));
      // The cursor is stored before the reply's messages are handled.
      if (!updates->cursor.empty()) {
        if (updates->cursor != cursor_) set_remote_cursor(kIlinkCursorChannel, token_, updates->cursor);
        cursor_ = std::move(updates->cursor);
      }
      for (const IlinkMessage& message : updates->messages) handle_message(message, now);
      first_poll_ = false;
      backoff = kIlinkFirstBackoff;
    }
    workers_.wait_all();
  }

 private:
  void handle_message(const IlinkMessage& message, std::int64_t now) {
    if (first_poll_ && message.has_timestamp && message.timestamp < now - kIlinkFreshWindow.count()) {
      log::info(kIlinkLog, "首次长轮询无游标，跳过历史消息（from=" + sender_preview(message.from_user_id) + "，防旧指令重放）");
      return;
    }
    std::optional<std::string> message_key;
    if (message.dedupe_key) {
      // Recorded before it is handed on, so a message cut short by a crash is not handled again.
      if (mark_remote_message_seen(kIlinkCursorChannel, token_, *message.dedupe_key)) {
        log::info(kIlinkLog, "跳过重复投递的 iLink 消息（已处理过）");
        return;
      }
      message_key = "msg:" + *message.dedupe_key;
    }
    log::info(kIlinkLog, "收到消息: from=" + sender_preview(message.from_user_id) +
                             " chars=" + std::to_string(base::count_code_points(message.text)));
    const std::string source = "ilink:" + message.from_user_id;
    // An abort word stops the source's running turn through the inbound handling; with none
    // running it is answered here and goes no further.
    if (is_ilink_abort_word(message.text) && !session::find_remote_turn(runtime_, source)) {
      (void)ilink_send_text(client_, token_, message.context_token, message.from_user_id, kIlinkAbortAnswer);
      return;
    }
    register_ilink_context(runtime_, source, token_, message.context_token, message.from_user_id);
    (void)workers_.start("zelt-ilink-turn", [this, message, message_key = std::move(message_key)] {
      ilink_reply_worker(inbound_, client_, token_, message, message_key, hooks_.pause, expired_);
    });
  }

  const std::string token_;
  const BotInbound& inbound_;
  const http::HttpClient& client_;
  session::RemoteRuntime& runtime_;
  IlinkBotHooks hooks_;
  std::string cursor_;
  bool first_poll_ = false;
  ExpiredFlag expired_ = std::make_shared<std::atomic<bool>>(false);
  // Last, so it is destroyed (waiting for the workers) before what they use.
  BotWorkers workers_{kIlinkLog};
};

const http::HttpClient& ilink_sender_client() {
  static const http::HttpClient client;
  return client;
}

}  // namespace

std::chrono::seconds next_ilink_backoff(std::chrono::seconds current) {
  return std::min(current, kBackoffDoublingLimit) * 2;
}

bool is_ilink_abort_word(std::string_view text) {
  const std::string_view trimmed = base::trim_unicode_space(text);
  return base::ascii_iequals(trimmed, "/abort") || trimmed == "中断" || trimmed == "中止";
}

void run_ilink_poll(std::string_view bot_token, const BotInbound& inbound, const http::HttpClient& client,
                    session::RemoteRuntime& runtime, IlinkBotHooks hooks) {
  IlinkPoller(bot_token, inbound, client, runtime, std::move(hooks)).run();
}

void run_ilink_poll_thread(std::string bot_token) {
  const http::HttpClient client;
  const BotInbound inbound = process_bot_inbound();
  run_ilink_poll(bot_token, inbound, client, *session::remote_runtime());
}

IlinkMessageSender ilink_context_sender() {
  return [](const session::IlinkReplyContext& context, std::string_view text) {
    return ilink_send_text(ilink_sender_client(), context.first, context.second, context.third, text);
  };
}

}  // namespace zelt::remote
