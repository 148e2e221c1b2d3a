#include "ai/provider/secret_guard_redaction.hpp"

#include "ai/config/ai_config.hpp"
#include "ai/provider/failover.hpp"
#include "ai/provider/provider_services.hpp"
#include "ai/secret_guard/secret_redaction.hpp"

namespace zelt::provider {

void install_secret_guard_redaction() {
  update_provider_services([](ProviderServices& services) {
    services.redact_history_secrets = [](std::vector<ChatMessage>& messages, const ProviderSettings& settings) {
      secret_guard::redact_chat_messages(messages, settings.secret_guard);
    };
  });
  update_failover_services([](FailoverServices& services) {
    services.redact_system_prompt = [](std::string_view prompt, const config::AiConfig& config) {
      if (!config.secret_guard.enabled) return std::string(prompt);
      const secret_guard::SecretScopeGuard scope("系统提示", false);
      return secret_guard::redact_text_with_options(prompt, config.secret_guard);
    };
  });
}

}  // namespace zelt::provider
