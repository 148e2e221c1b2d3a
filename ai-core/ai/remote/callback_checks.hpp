// The checks that prove a chat-platform callback comes from the platform before the listener acts
// on it: the Slack request signature, the DingTalk body signature, the WhatsApp (Meta) payload
// signature, the WeCom message signature, the Lark verification token and the Discord Ed25519
// signature, and the address check of DingTalk replies. The `verify_` forms read the current
// configuration (trimmed) and the clock; the `check_` forms use nothing but their arguments. A
// refusal carries the text that goes back to the peer; none holds a secret. Tags and tokens are
// compared in constant time. Stateless; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace zelt::remote {

// The greatest distance, in seconds either way, of a signed timestamp from now.
inline constexpr std::int64_t kCallbackClockWindow = 300;

// A signed timestamp: an optional "+" or "-" and decimal digits (trimmed), within 64 bits.
std::optional<std::int64_t> signed_decimal(std::string_view text);
// Whether `timestamp` lies more than the window away from `now`, either way.
bool outside_callback_window(std::int64_t timestamp, std::int64_t now);
// The clock of the checks: whole seconds since the Unix epoch.
std::int64_t callback_clock_now();

// The 32-byte HMAC-SHA256 tag of `message` under `key`.
std::string hmac_sha256(std::string_view key, std::string_view message);

// Whether `expected_hex` (trimmed; either case) is the hexadecimal form of the tag.
bool verify_hmac_sha256_hex(std::string_view key, std::string_view message, std::string_view expected_hex);

// Equal lengths and equal bytes, every byte examined.
bool same_bytes(std::string_view a, std::string_view b);

// The value of query parameter `name` of request target `target`, as it stands (no decoding): the
// query is what follows the first "?" up to a second one; its first piece named `name` wins, a
// piece without "=" having an empty value.
std::optional<std::string> query_param(std::string_view target, std::string_view name);

// The first non-empty trimmed value of header `name` (ASCII case ignored) in `header_block`.
std::optional<std::string> find_header(std::string_view header_block, std::string_view name);

Result<void> check_slack_request(std::string_view secret, std::string_view timestamp, std::string_view signature,
                                 std::string_view body, std::int64_t now);
Result<void> verify_slack_signature(std::string_view header_block, std::string_view body);

Result<void> check_dingtalk_sign(std::string_view secret, std::string_view timestamp, std::string_view sign,
                                 std::int64_t now);
Result<void> verify_dingtalk_signature(std::string_view body);

Result<void> check_hub_signature(std::string_view key, std::string_view signature, std::string_view body);
Result<void> verify_whatsapp_signature(std::string_view header_block, std::string_view body);

// The WhatsApp app secret and subscription token: their own settings, else `whatsapp_api_token`
// (files of earlier versions kept all three in it). Trimmed.
std::string whatsapp_app_secret_of_config();
std::string whatsapp_verify_token_of_config();

// SHA-1 of the four texts sorted in ascending byte order and joined, 40 lower-case hex digits.
std::string wecom_signature(std::string_view token, std::string_view timestamp, std::string_view nonce,
                            std::string_view encrypted);

// `body_json`: the event body's JSON text. Its `header.token`, else its top-level `token`, must
// equal `lark_verification_token`.
bool verify_lark_token(std::string_view body_json);

// The Ed25519 signature of X-Signature-Ed25519 over X-Signature-Timestamp and the body, under
// `discord_public_key`.
bool verify_discord_interaction(std::string_view header_block, std::string_view body);

// Whether a DingTalk reply may be posted to `address`: "https://" and a host that is one of the
// two DingTalk reply domains (platform_endpoints.hpp) or their sub-domains.
bool is_dingtalk_reply_url(std::string_view address);

}  // namespace zelt::remote
