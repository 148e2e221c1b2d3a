// What the remote channels keep and accept as JSON written by others: the tool trust remote chats
// granted (`remote_tool_trust.json`), each message source's pinned topic (`remote_topics.json`),
// the paired chat users (`telegram_pairing.json`) and the body of a chat message posted to the
// remote listener. Each entry reads the whole text and refuses anything after the record. The
// readers only read: the owners decide what an unreadable file means (the trust and pairing
// stores grant nothing then). Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::remote {

// `skips_remaining` is the pooled form of the trust (tool name -> confirmations still skipped, for
// every chat at once); it is required but grants nobody anything, so that a "trust" typed by any
// member of a shared channel never lets another chat skip confirmations. The trust lives in
// `sources`: source key -> tool name -> confirmations still skipped in that chat.
struct RemoteToolTrustStore {
  std::map<std::string, std::uint32_t> skips_remaining;
  std::map<std::string, std::map<std::string, std::uint32_t>> sources;
  bool operator==(const RemoteToolTrustStore&) const = default;
};
constexpr auto record_fields(record::of<RemoteToolTrustStore>) {
  using S = RemoteToolTrustStore;
  return record::describe<S>(
      "RemoteToolTrustStore", record::field("skips_remaining", &S::skips_remaining),
      record::field("sources", &S::sources, record::default_value, record::skip_if_empty));
}

// The topics file: message source -> the conversation id it is pinned to.
struct Store {
  std::map<std::string, std::string> topics;
  bool operator==(const Store&) const = default;
};
constexpr auto record_fields(record::of<Store>) {
  return record::describe<Store>("Store", record::field("topics", &Store::topics, record::default_value));
}

// Users as "<channel>:<id>"; a user given twice counts once.
struct PairingStore {
  std::set<std::string> approved;
  std::set<std::string> pending;
  bool operator==(const PairingStore&) const = default;
};
constexpr auto record_fields(record::of<PairingStore>) {
  return record::describe<PairingStore>("PairingStore", record::field("approved", &PairingStore::approved),
                                        record::field("pending", &PairingStore::pending));
}

// A file sent with a posted message; `data` is base64, decoded by whoever stores it.
struct HttpWireAttachment {
  std::string kind;
  std::string mime;
  std::string data;
  bool operator==(const HttpWireAttachment&) const = default;
};
constexpr auto record_fields(record::of<HttpWireAttachment>) {
  using A = HttpWireAttachment;
  return record::describe<A>("HttpWireAttachment", record::field("kind", &A::kind), record::field("mime", &A::mime),
                             record::field("data", &A::data));
}

// The body of POST /chat; `idempotency_key` is read as `message_id` (both at once is a duplicate).
struct ChatRequest {
  std::string message;
  std::optional<std::string> source;
  std::vector<HttpWireAttachment> attachments;
  std::optional<std::string> message_id;
  bool operator==(const ChatRequest&) const = default;
};
constexpr auto record_fields(record::of<ChatRequest>) {
  using R = ChatRequest;
  return record::describe<R>("ChatRequest", record::field("message", &R::message),
                             record::field("source", &R::source, record::default_value),
                             record::field("attachments", &R::attachments, record::default_value),
                             record::field("message_id", &R::message_id, record::default_value,
                                           record::alias("idempotency_key")));
}

Result<RemoteToolTrustStore> remote_tool_trust_store_from_json(std::string_view text);
Result<Store> remote_topics_store_from_json(std::string_view text);
Result<PairingStore> pairing_store_from_json(std::string_view text);
Result<ChatRequest> chat_request_from_json(std::string_view body);

// The attachments the listener keeps: images only (`kind` "image" or a `mime` beginning "image/"),
// at most four, in the order given.
inline constexpr std::size_t kMaxChatImages = 4;
std::vector<HttpWireAttachment> kept_chat_images(const std::vector<HttpWireAttachment>& attachments);

}  // namespace zelt::remote
