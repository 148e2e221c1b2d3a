#include "ai/remote/progress/channel_progress.hpp"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/config_store/config_store.hpp"
#include "ai/remote/chat_send.hpp"
#include "ai/remote/md_adapt.hpp"
#include "ai/remote/platform_endpoints.hpp"
#include "ai/remote/progress/status_line.hpp"
#include "ai/remote/wechat.hpp"
#include "ai/session/remote_runtime.hpp"
#include "base/text_truncate.hpp"
#include "base/thread_name.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::remote {

namespace {

constexpr std::string_view kTelegramPrefix = "telegram:";
constexpr std::string_view kWecomPrefix = "wechat:";
constexpr std::string_view kIlinkPrefix = "ilink:";

std::mutex& ilink_sender_mu() {
  static std::mutex mu;
  return mu;
}
IlinkMessageSender& ilink_sender_slot() {
  static IlinkMessageSender sender;
  return sender;
}

}  // namespace

std::optional<std::int64_t> parse_telegram_chat_id(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

namespace {

std::string trimmed_token(std::string_view token) { return std::string(base::trim_unicode_space(token)); }

std::string send_address(const session::channel_target::Telegram& telegram) {
  return fmt::format("{}/bot{}/sendMessage", telegram_api_base(), telegram.bot_token);
}

// Runs `body` on a detached thread; false (logged) when none can be started.
bool spawn_detached(std::string_view what, std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
    return true;
  } catch (const std::system_error& e) {
    log::warn("ai.remote", fmt::format("无法启动{}线程，本回合不再发送：{}", what, e.what()));
    return false;
  }
}

// Sleeps `wait` in small steps; false once the flag is set.
bool sleep_unless_stopped(const StopFlag& stop, std::chrono::milliseconds wait) {
  constexpr auto step = std::chrono::milliseconds(250);
  for (auto left = wait; left.count() > 0 && !stop->load(); left -= step) std::this_thread::sleep_for(std::min(left, step));
  return !stop->load();
}

ProgressWait or_real_clock(ProgressWait wait) { return wait ? std::move(wait) : ProgressWait(sleep_unless_stopped); }

void typing_indicator_loop(std::string bot_token, std::int64_t chat_id, StopFlag stop, const ProgressWait& wait) {
  base::name_this_thread("chat-typing");
  while (!stop->load()) {
    send_typing_action(bot_token, chat_id);
    if (!wait(stop, kTypingInterval)) return;
  }
}

void progress_heartbeat_loop(std::shared_ptr<session::RemoteRuntime> runtime, std::string source, StopFlag stop,
                             const ProgressWait& wait) {
  base::name_this_thread("chat-heartbeat");
  if (!wait(stop, kHeartbeatFirstWait)) return;
  while (!stop->load()) {
    send_typing_for_source(*runtime, source);
    status_heartbeat(*runtime, source, std::chrono::steady_clock::now());
    if (!wait(stop, kHeartbeatInterval)) return;
  }
}

}  // namespace

bool is_progress_channel(std::string_view source) {
  return source.starts_with(kTelegramPrefix) || source.starts_with(kWecomPrefix) || source.starts_with(kIlinkPrefix);
}

std::string truncate_progress_chars(std::string_view text, std::size_t n) {
  return base::cut_chars(base::trim_unicode_space(text), n, "…");
}

std::string truncate_progress_text(std::string_view text) { return truncate_progress_chars(text, kProgressCutChars); }

std::string log_preview(std::string_view text) {
  constexpr std::size_t kPreviewChars = 24;
  if (base::count_chars(text) <= kPreviewChars) {
    std::string out(text);
    std::replace(out.begin(), out.end(), '\n', ' ');
    return out;
  }
  return fmt::format("{}…", base::prefix_chars(text, kPreviewChars));
}

std::optional<session::ChannelTarget> resolve_channel_target(session::RemoteRuntime& runtime, std::string_view source) {
  if (source.starts_with(kTelegramPrefix)) {
    const auto chat_id = parse_telegram_chat_id(source.substr(kTelegramPrefix.size()));
    if (!chat_id) return std::nullopt;
    std::string token;
    if (const auto snapshot = session::config_snapshot_ref(runtime))
      token = trimmed_token(snapshot->remote.telegram_bot_token);
    if (token.empty()) token = trimmed_token(config_store::current_ai_config().remote.telegram_bot_token);
    if (token.empty()) return std::nullopt;
    return session::channel_target::Telegram{std::move(token), *chat_id};
  }
  if (source.starts_with(kWecomPrefix)) {
    const auto user_id = source.substr(kWecomPrefix.size());
    if (user_id.empty()) return std::nullopt;
    const auto config = config_store::current_ai_config();
    if (config.remote.wechat_corp_id.empty() || config.remote.wechat_agent_secret.empty() ||
        config.remote.wechat_agent_id == 0)
      return std::nullopt;
    return session::channel_target::Wecom{std::string(user_id)};
  }
  if (source.starts_with(kIlinkPrefix)) {
    const auto user_id = source.substr(kIlinkPrefix.size());
    if (user_id.empty()) return std::nullopt;
    std::lock_guard lock(runtime.progress.ilink_contexts.mu);
    if (!runtime.progress.ilink_contexts.value.contains(source)) return std::nullopt;
    return session::channel_target::Ilink{std::string(user_id)};
  }
  return std::nullopt;
}

const http::HttpClient& channel_http_client() {
  static const http::HttpClient client([] {
    http::HttpClientOptions options;
    options.timeout = kChannelClientTimeout;
    return options;
  }());
  return client;
}

void install_ilink_sender(IlinkMessageSender sender) {
  std::lock_guard lock(ilink_sender_mu());
  ilink_sender_slot() = std::move(sender);
}

void register_ilink_context(session::RemoteRuntime& runtime, std::string_view source, std::string_view first,
                            std::string_view second, std::string_view third) {
  std::lock_guard lock(runtime.progress.ilink_contexts.mu);
  runtime.progress.ilink_contexts.value.insert_or_assign(
      std::string(source), session::IlinkReplyContext{std::string(first), std::string(second), std::string(third)});
}

Result<void> send_ilink_text(session::RemoteRuntime& runtime, std::string_view source, std::string_view text) {
  std::optional<session::IlinkReplyContext> context;
  {
    std::lock_guard lock(runtime.progress.ilink_contexts.mu);
    if (auto it = runtime.progress.ilink_contexts.value.find(source); it != runtime.progress.ilink_contexts.value.end())
      context = it->second;
  }
  if (!context)
    return std::unexpected(Error(session::runtime_texts_english(runtime) ? "ilink context not registered" : "ilink 上下文未注册"));
  IlinkMessageSender sender;
  {
    std::lock_guard lock(ilink_sender_mu());
    sender = ilink_sender_slot();
  }
  for (const auto& chunk : split_text_chunks(text, kIlinkChunkChars)) {
    if (!sender) return std::unexpected(Error("the iLink gateway client is not available in this build"));
    ZELT_TRY(sender(*context, chunk));
    std::this_thread::sleep_for(kIlinkChunkPause);
  }
  return {};
}

bool send_progress_to_channel(session::RemoteRuntime& runtime, std::string_view source, std::string_view text) {
  const auto trimmed = base::trim_unicode_space(text);
  if (trimmed.empty() || !is_progress_channel(source)) return false;
  const auto target = resolve_channel_target(runtime, source);
  if (!target) {
    log::warn("ai.remote", fmt::format("渠道直发失败：无法解析 source={}（token/配置可能为空）", source));
    return false;
  }
  bool delivered = false;
  if (const auto* telegram = std::get_if<session::channel_target::Telegram>(&*target)) {
    delivered = telegram_send_markdown(channel_http_client(), send_address(*telegram), telegram->chat_id, trimmed,
                                       TelegramFormat::Html, ForceReply::Off);
    log::info("telegram", fmt::format("渠道直发 chat={} chars={} ok={}", telegram->chat_id, base::count_chars(trimmed),
                                      delivered));
  } else {
    const std::string cut = truncate_progress_text(adapt_markdown(trimmed, MarkdownTarget::PlainText));
    if (!cut.empty()) {
      const bool wecom = std::holds_alternative<session::channel_target::Wecom>(*target);
      const Result<void> sent = wecom ? wecom_send_text(std::get<session::channel_target::Wecom>(*target).user_id, cut)
                                      : send_ilink_text(runtime, source, cut);
      if (sent) {
        delivered = true;
      } else {
        log::warn("remote_progress", fmt::format("{} 进度推送失败 ({}): {}", wecom ? "wechat" : "ilink", source,
                                                 sent.error().message));
      }
    }
  }
  if (!delivered) {
    log::warn("ai.remote", fmt::format("渠道直发未送达（不记账，终稿兜底仍会出声）: {}", source));
    return false;
  }
  session::book_direct_send(runtime.progress, source, trimmed);
  return true;
}

void send_typing_action(std::string_view bot_token, std::int64_t chat_id) {
  (void)post_json_body(channel_http_client(), fmt::format("{}/bot{}/sendChatAction", telegram_api_base(), bot_token),
                       nlohmann::json{{"chat_id", chat_id}, {"action", "typing"}}, kTypingTimeout);
}

void send_typing_for_source(session::RemoteRuntime& runtime, std::string_view source) {
  if (!is_progress_channel(source)) return;
  const auto target = resolve_channel_target(runtime, source);
  if (!target) return;
  if (const auto* telegram = std::get_if<session::channel_target::Telegram>(&*target))
    send_typing_action(telegram->bot_token, telegram->chat_id);
}

std::optional<StopFlag> spawn_typing_indicator(std::string bot_token, std::int64_t chat_id, ProgressWait wait) {
  auto stop = std::make_shared<std::atomic<bool>>(false);
  if (!spawn_detached("输入状态",
                      [bot_token = std::move(bot_token), chat_id, stop, wait = or_real_clock(std::move(wait))] {
                        typing_indicator_loop(bot_token, chat_id, stop, wait);
                      }))
    return std::nullopt;
  return stop;
}

RemoteProgressGuard::RemoteProgressGuard(std::shared_ptr<session::RemoteRuntime> runtime, std::string source,
                                         StopFlag heartbeat, std::optional<StopFlag> typing)
    : runtime_(std::move(runtime)), source_(std::move(source)), heartbeat_(std::move(heartbeat)),
      typing_(std::move(typing)) {}

RemoteProgressGuard::RemoteProgressGuard(RemoteProgressGuard&& other) noexcept
    : runtime_(std::move(other.runtime_)), source_(std::move(other.source_)), heartbeat_(std::move(other.heartbeat_)),
      typing_(std::move(other.typing_)) {}

RemoteProgressGuard::~RemoteProgressGuard() {
  if (!runtime_) return;
  heartbeat_->store(true);
  if (const auto installed = session::remote_runtime_installed())
    session::clear_progress_source_if(source_, *installed);
  (void)session::take_progress_state(runtime_->progress, source_);
  {
    std::lock_guard lock(runtime_->progress.ilink_contexts.mu);
    runtime_->progress.ilink_contexts.value.erase(source_);
  }
  if (typing_) (*typing_)->store(true);
}

std::optional<RemoteProgressGuard> begin_remote_progress(const std::shared_ptr<session::RemoteRuntime>& runtime,
                                                         std::string_view source,
                                                         std::chrono::steady_clock::time_point now,
                                                         const ProgressWait& wait) {
  if (!runtime || !is_progress_channel(source)) return std::nullopt;
  auto target = resolve_channel_target(*runtime, source);
  if (!target) return std::nullopt;
  std::optional<StopFlag> typing;
  if (const auto* telegram = std::get_if<session::channel_target::Telegram>(&*target))
    typing = spawn_typing_indicator(telegram->bot_token, telegram->chat_id, wait);
  session::put_progress_state(runtime->progress, source, session::new_progress_state(std::move(*target), now));
  if (session::remote_runtime_installed()) session::set_progress_source(source, *runtime);
  auto heartbeat = std::make_shared<std::atomic<bool>>(false);
  (void)spawn_detached("心跳", [runtime, source = std::string(source), heartbeat, wait = or_real_clock(wait)] {
    progress_heartbeat_loop(runtime, source, heartbeat, wait);
  });
  return RemoteProgressGuard(runtime, std::string(source), std::move(heartbeat), std::move(typing));
}

std::optional<RemoteProgressGuard> begin_remote_progress(const std::shared_ptr<session::RemoteRuntime>& runtime,
                                                         std::string_view source) {
  return begin_remote_progress(runtime, source, std::chrono::steady_clock::now());
}

}  // namespace zelt::remote
