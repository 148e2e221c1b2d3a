#include "ai/session/prompt_memory.hpp"

#include <filesystem>
#include <optional>

#include "memory/prompt/memory_context.hpp"

namespace zelt::session {

std::string system_prompt_memory(const Session& session, const TurnRequest& request, std::string_view agent_id) {
  const config::AiConfig& config = request.config;
  if (!config.memory.enabled) return {};
  memory::MemoryContextRequest memory;
  memory.summary = session.conversation.rolling_summary;
  memory.messages = session.history();
  memory.settings = config.memory;
  if (config.project_root && !config.project_root->empty()) memory.project_root = std::filesystem::path(*config.project_root);
  memory.agent_id = agent_id.empty() ? session.agent_id : std::string(agent_id);
  memory.permissions = &config.permissions;
  memory.english = config.prompt_language == config::PromptLanguage::En;
  return memory::build_memory_context(memory);
}

}  // namespace zelt::session
