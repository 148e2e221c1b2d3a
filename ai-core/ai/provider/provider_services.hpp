// Services that the provider layer takes from the layers above it (the message pipeline, the
// secret guard through install_secret_guard_redaction, the tool registry). Each layer installs
// its functions once at start-up; until then a service does nothing: histories go out unrepaired
// and unredacted, and no tool list is built from the configuration.
//
// Thread-safety: install before the first model call; reads take a snapshot, so a call already
// running finishes with the services it started with.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/provider/chat_message.hpp"
#include "ai/provider/provider_settings.hpp"

namespace zelt::provider {

struct ProviderServices {
  // Repairs a history before it is sent (drops tool messages without their call, marks lost tool
  // arguments).
  std::function<void(std::vector<ChatMessage>&)> sanitize_history;
  // Replaces registered secrets in contents, reasoning texts and tool arguments by their
  // placeholders, when the configuration's secret guard is on.
  std::function<void(std::vector<ChatMessage>&, const ProviderSettings&)> redact_history_secrets;
  // The tool definitions offered with one request, in the function form, already trimmed to what
  // the current turn allows; called on the caller's thread (it reads the thread's turn state).
  std::function<nlohmann::json(const ProviderSettings&)> request_tool_definitions;
  // The whole tool catalogue (built-in and custom tools) in the function form for the prompt
  // language, trimmed to what the current turn allows; what the Gemini client offers. Called on
  // the caller's thread.
  std::function<nlohmann::json(const ProviderSettings&)> catalogue_tool_definitions;
};

// Replaces the installed services; members left empty keep doing nothing.
void install_provider_services(ProviderServices services);

// Changes some members of the installed services and keeps the others, for layers that each
// install their own part at start-up.
void update_provider_services(const std::function<void(ProviderServices&)>& change);

// A snapshot of the installed services.
std::shared_ptr<const ProviderServices> provider_services();

}  // namespace zelt::provider
