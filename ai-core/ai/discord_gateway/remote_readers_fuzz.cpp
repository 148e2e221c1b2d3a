// libFuzzer target of what the remote channels read from chat platforms and peers: the first byte
// picks a reader, the rest is its input. The platform callbacks through the listener's own frame
// (request line, headers, body, signature headers) over an in-memory connection, the signature
// checks of Slack, WhatsApp, DingTalk, Lark and Discord against a configuration that has their
// secrets, WeCom's XML and AES envelope, iLink poll replies, IRC lines, Discord gateway frames,
// Slack's message stamps, the seen-message and cursor record and the other remote state files.
// Built by `make fuzz`.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/config/ai_config.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/discord_gateway/discord_message.hpp"
#include "ai/discord_gateway/gateway_payloads.hpp"
#include "ai/remote/bots/irc_client.hpp"
#include "ai/remote/bots/slack_poll.hpp"
#include "ai/remote/callback_checks.hpp"
#include "ai/remote/http/platform_callbacks.hpp"
#include "ai/remote/http/remote_frame.hpp"
#include "ai/remote/ilink_client.hpp"
#include "ai/remote/remote_cursor_file.hpp"
#include "ai/remote/remote_state_records.hpp"
#include "ai/remote/wechat.hpp"

namespace {

using namespace zelt;

// 43 characters of base64: WeCom's EncodingAESKey form.
constexpr std::string_view kAesKey = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG";

// The callbacks' secrets, so that their checks read the signature headers and bodies.
config::AiConfig fuzz_config() {
  config::AiConfig config;
  config::RemoteSettings& r = config.remote;
  r.slack_signing_secret = "slack-secret";
  r.whatsapp_app_secret = "whatsapp-secret";
  r.whatsapp_verify_token = "verify";
  r.dingtalk_secret = "dingtalk-secret";
  r.lark_verification_token = "lark-token";
  r.discord_public_key = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  r.wechat_callback_token = "wecom-token";
  r.wechat_encoding_aes_key = std::string(kAesKey);
  return config;
}

// A connection whose peer sent `bytes` (in reads of at most 977 bytes) and then ended.
class MemoryStream : public remote_http::RemoteStream {
 public:
  explicit MemoryStream(std::string_view bytes) : bytes_(bytes) {}
  std::ptrdiff_t read_some(char* buffer, std::size_t size) override {
    const std::size_t n = std::min({size, bytes_.size(), std::size_t{977}});
    std::copy_n(bytes_.data(), n, buffer);
    bytes_.remove_prefix(n);
    return static_cast<std::ptrdiff_t>(n);
  }
  void write_all(std::string_view) override {}

 private:
  std::string_view bytes_;
};

// `input` cut at its first empty line: a header block and a body.
std::pair<std::string_view, std::string_view> head_and_body(std::string_view input) {
  const auto end = input.find("\r\n\r\n");
  if (end == std::string_view::npos) return {input, {}};
  return {input.substr(0, end + 2), input.substr(end + 4)};
}

nlohmann::json parsed(std::string_view text) { return nlohmann::json::parse(text, nullptr, false); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool configured = [] {
    config_store::install_config_hooks([] { return std::make_shared<const config::AiConfig>(fuzz_config()); }, [](const config::AiConfig&) { return Result<void>{}; });
    return true;
  }();
  (void)configured;
  static const auto routes = remote_http::platform_callback_routes();
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto [head, body] = head_and_body(input);
  switch (data[0] % 14) {
    case 0: {
      MemoryStream stream(input);
      remote_http::RemoteFrameOptions options;
      options.idle_wait = std::chrono::milliseconds(0);
      remote_http::serve_remote_webhook_connection(stream, "203.0.113.7", routes, options);
      break;
    }
    case 1:
      (void)remote::verify_slack_signature(head, body);
      (void)remote::verify_whatsapp_signature(head, body);
      break;
    case 2:
      (void)remote::verify_dingtalk_signature(input);
      (void)remote::verify_lark_token(input);
      break;
    case 3:
      (void)remote::verify_discord_interaction(head, body);
      break;
    case 4:
      if (const auto message = remote::wecom_decrypt_message(kAesKey, input))
        (void)remote::xml_element_text(*message, "Content");
      (void)remote::xml_element_text(input, "Encrypt");
      break;
    case 5:
      (void)remote::wecom_decrypt_ciphertext(kAesKey, input);
      break;
    case 6: {
      const nlohmann::json reply = parsed(input);
      (void)remote::parse_ilink_updates(reply);
      (void)remote::ilink_error_text(reply);
      break;
    }
    case 7:
      if (const auto message = remote::parse_irc_privmsg(input, "zelt"))
        (void)remote::irc_reply_lines(remote::irc_reply_target(*message), message->text);
      break;
    case 8: {
      const nlohmann::json frame = parsed(input);
      (void)discord_gateway::read_gateway_payload(frame);
      (void)discord_gateway::hello_heartbeat_period(frame);
      break;
    }
    case 9:
      (void)discord_gateway::discord_channel_list(input);
      (void)remote::slack_ts_after(head, body);
      break;
    case 10:
      (void)remote::cursor_store_from_json(input);
      break;
    case 11:
      (void)remote::chat_request_from_json(input);
      (void)remote::pairing_store_from_json(input);
      break;
    case 12:
      (void)remote::remote_topics_store_from_json(input);
      (void)remote::remote_tool_trust_store_from_json(input);
      break;
    default:
      (void)remote::find_header(head, "x-slack-signature");
      (void)remote::query_param(head, "msg_signature");
      (void)remote::signed_decimal(body);
      break;
  }
  return 0;
}
