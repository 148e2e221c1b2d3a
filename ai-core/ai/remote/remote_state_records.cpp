#include "ai/remote/remote_state_records.hpp"

namespace zelt::remote {

Result<RemoteToolTrustStore> remote_tool_trust_store_from_json(std::string_view text) {
  return record::from_text<RemoteToolTrustStore>(text);
}

Result<Store> remote_topics_store_from_json(std::string_view text) { return record::from_text<Store>(text); }

Result<PairingStore> pairing_store_from_json(std::string_view text) { return record::from_text<PairingStore>(text); }

Result<ChatRequest> chat_request_from_json(std::string_view body) { return record::from_text<ChatRequest>(body); }

std::vector<HttpWireAttachment> kept_chat_images(const std::vector<HttpWireAttachment>& attachments) {
  std::vector<HttpWireAttachment> kept;
  for (const auto& attachment : attachments) {
    if (kept.size() == kMaxChatImages) break;
    if (attachment.kind == "image" || attachment.mime.starts_with("image/")) kept.push_back(attachment);
  }
  return kept;
}

}  // namespace zelt::remote
