#include "ai/remote/http/telegram_message.hpp"

#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/agents/agent_resolution.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/remote/chat_send.hpp"
#include "ai/remote/force_reply_marker.hpp"
#include "ai/remote/http/remote_inbound_queue.hpp"
#include "ai/remote/inbound_media.hpp"
#include "ai/remote/outbound_media.hpp"
#include "ai/remote/platform_endpoints.hpp"
#include "ai/remote/session_keys.hpp"
#include "base/http/http_client.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::remote_http {
namespace {

constexpr std::string_view kTelegramMessageLog = "telegram";

// "name (id)" for a known profile, else the id alone.
std::string agent_label(const config::AiConfig& config, std::string_view source) {
  const std::string agent = remote::resolve_agent_for_session_key(source, config);
  const auto profile = agents::resolve_agent_profile(agent, config.custom_agents, config.prompt_language);
  return profile ? profile->name + " (" + agent + ")" : agent;
}

std::string_view flag_word(bool on) { return on ? "true" : "false"; }

// The empty-reply branches: a claim by the panel, then a direct send of this turn, then the
// fallback notice.
void answer_empty_reply(session::RemoteRuntime& runtime, const http::HttpClient& client, std::string_view address,
                        const TelegramMessageJob& job) {
  if (session::take_claimed_final(runtime.progress, job.source)) {
    log::info(kTelegramMessageLog, "回合终稿为空但面板已认领（约定稍后直发），跳过空回复兜底: " + job.source +
                                       "（上面那行「空终稿信号」的 reason 就是认领点）");
    return;
  }
  if (session::take_direct_sent(runtime.progress, job.source)) {
    log::info(kTelegramMessageLog, "回合终稿为空但本轮已直发过内容，跳过空回复兜底: " + job.source);
    return;
  }
  log::warn(kTelegramMessageLog,
            "回合返回空回复: " + job.source +
                "（本轮既无终稿也无直发记录；上面若有一行「空终稿信号」，其 reason 就是解锁这条等待的地方，若**没有**那一行，"
                "说明没有任何路径解锁——该查 wait 超时/认领）");
  (void)remote::telegram_send_markdown(client, address, job.chat_id, kTelegramEmptyReplyNotice,
                                       remote::TelegramFormat::Plain, remote::ForceReply::Off);
}

}  // namespace

std::string telegram_text_within_limit(std::string_view text) {
  return base::cut_chars(text, kTelegramTextLimit, kTelegramTextCutNote);
}

void handle_telegram_message(TelegramMessageJob job, const std::shared_ptr<session::RemoteRuntime>& runtime,
                             const TelegramMessageServices& services) {
  std::optional<http::HttpClient> own_client;
  if (!services.client) own_client.emplace();
  const http::HttpClient& client = services.client ? *services.client : *own_client;

  static const nlohmann::json kNoMessage = nlohmann::json::object();
  remote::CollectedAttachments collected =
      remote::collect_telegram_attachments(job.message ? *job.message : kNoMessage, job.bot_token, client);
  if (base::is_unicode_blank(collected.text) && collected.images.empty()) return;
  const std::string text = telegram_text_within_limit(collected.text);

  const config::AiConfig config = services.config ? services.config() : config_store::current_ai_config();
  log::info(kTelegramMessageLog, "收到消息: chat=" + std::to_string(job.chat_id) +
                                     ", images=" + std::to_string(collected.images.size()) +
                                     ", agent=" + agent_label(config, job.source) +
                                     ", mirror=" + std::string(flag_word(config.remote.remote_mirror_desktop_session)) +
                                     ", desktop=" + std::string(flag_word(runtime->desktop_remote_active.load())));

  const std::string address = remote::telegram_api_base() + "/bot" + job.bot_token + "/sendMessage";
  const std::optional<remote::StopFlag> typing =
      remote::spawn_typing_indicator(job.bot_token, job.chat_id, services.typing_wait);
  const std::vector<remote::InboundAttachment> attachments = remote_inbound_attachments(collected.images);
  const std::optional<std::string_view> key =
      job.message_key ? std::optional<std::string_view>(*job.message_key) : std::nullopt;
  const std::string reply = services.inbound
                                ? services.inbound(config, job.source, text, attachments, key)
                                : remote::handle_remote_inbound(runtime, config, job.source, text, attachments, key);
  if (typing) (*typing)->store(true);

  if (!base::is_unicode_blank(reply)) {
    const remote::ForceReplyText stripped = remote::strip_force_reply_marker(reply);
    (void)remote::telegram_send_markdown(client, address, job.chat_id, stripped.text, remote::TelegramFormat::Html,
                                         stripped.force_reply ? remote::ForceReply::On : remote::ForceReply::Off);
  } else {
    answer_empty_reply(*runtime, client, address, job);
  }
  remote::flush_outbound_media(*runtime, job.source);
}

void handle_telegram_message(TelegramMessageJob job) {
  handle_telegram_message(std::move(job), session::remote_runtime(), TelegramMessageServices{});
}

}  // namespace zelt::remote_http
