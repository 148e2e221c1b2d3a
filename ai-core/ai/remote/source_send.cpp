#include "ai/remote/source_send.hpp"

#include <chrono>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "ai/config_store/config_store.hpp"
#include "ai/remote/chat_routes.hpp"
#include "ai/remote/chat_send.hpp"
#include "ai/remote/md_adapt.hpp"
#include "ai/remote/platform_replies.hpp"
#include "ai/remote/progress/channel_progress.hpp"
#include "ai/remote/progress/status_line.hpp"
#include "ai/session/remote_runtime.hpp"
#include "base/utf8.hpp"

namespace zelt::remote {

namespace {

constexpr std::string_view kLarkPrefix = "lark:";
constexpr std::string_view kSlackPrefix = "slack:";
constexpr std::chrono::seconds kSlackSendTimeout{10};

bool send_to_slack(std::string_view channel_id, std::string_view text) {
  const config::AiConfig config = config_store::current_ai_config();
  const std::string_view token = base::trim_unicode_space(config.remote.slack_bot_token);
  if (token.empty()) return false;
  http::HttpClientOptions options;
  options.timeout = kSlackSendTimeout;
  const http::HttpClient client(options);
  const auto reply = slack_post_message(client, token, channel_id, adapt_markdown(text, MarkdownTarget::PlainText));
  if (!reply) return false;
  const auto body = nlohmann::json::parse(reply->body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return false;
  const auto ok = body.find("ok");
  return ok != body.end() && ok->is_boolean() && ok->get<bool>();
}

}  // namespace

bool send_to_remote_source(session::RemoteRuntime& runtime, std::string_view source, std::string_view text) {
  const std::string_view trimmed = base::trim_unicode_space(text);
  if (trimmed.empty()) return false;
  if (is_progress_channel(source)) return send_progress_to_channel(runtime, source, trimmed);
  if (source.starts_with(kLarkPrefix)) {
    const config::AiConfig config = config_store::current_ai_config();
    return send_lark_text(config.remote.lark_app_id, config.remote.lark_app_secret, source.substr(kLarkPrefix.size()),
                          adapt_markdown(trimmed, MarkdownTarget::PlainText))
        .has_value();
  }
  if (source.starts_with(kSlackPrefix)) return send_to_slack(source.substr(kSlackPrefix.size()), trimmed);
  return send_by_chat_route(source, trimmed).value_or(false);
}

bool remote_source_reachable(std::string_view source) {
  return is_progress_channel(source) || source.starts_with(kLarkPrefix) || source.starts_with(kSlackPrefix) ||
         has_chat_route(source);
}

bool send_to_remote_source(std::string_view source, std::string_view text) {
  return send_to_remote_source(*session::remote_runtime(), source, text);
}

void install_channel_chat_sender(const std::shared_ptr<session::RemoteRuntime>& runtime) {
  std::weak_ptr<session::RemoteRuntime> weak = runtime;
  {
    std::lock_guard lock(runtime->chat_sender.mu);
    runtime->chat_sender.value = [weak](std::string_view target, std::string_view text) {
      if (const auto held = weak.lock()) (void)send_to_remote_source(*held, target, text);
    };
  }
  std::lock_guard lock(runtime->summary_sender.mu);
  runtime->summary_sender.value = [weak](std::string_view source, std::string_view done, std::string_view doing,
                                         std::string_view next) {
    if (const auto held = weak.lock())
      send_step_summary(*held, source, done, doing, next, std::chrono::steady_clock::now());
  };
}

}  // namespace zelt::remote
