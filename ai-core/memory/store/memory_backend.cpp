#include "memory/store/memory_backend.hpp"

#include <system_error>

#include <fmt/format.h>

#include "ai/config_store/config_store.hpp"
#include "ai/secret_guard/secret_redaction.hpp"
#include "base/paths.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"
#include "memory-store/spills.hpp"

namespace zelt::memory {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMemoryDbRelative = "ai/memory/index.sqlite";

}  // namespace

void ensure_memory_redactor() {
  static std::once_flag once;
  std::call_once(once, [] {
    memory_store::set_memory_redactor(
        [](std::string_view text) { return secret_guard::redact_secrets_in_text(text); });
  });
}

memory_store::Embedder open_embedder_with_fallback(bool use_local_model, const ModelEmbedderLoader& load) {
  if (!use_local_model) return memory_store::HashedEmbedder{};
  auto model = load ? load() : memory_store::init_embedder();
  if (!model) {
    log::warn("memory.embed",
              fmt::format("{} 不可用，回退哈希袋: {}", kLocalEmbeddingPipeline, model.error().message));
    return memory_store::HashedEmbedder{};
  }
  log::info("memory.embed", fmt::format("embedding backend: {} {}", kLocalEmbeddingPipeline, kLocalEmbeddingModel));
  return std::move(*model);
}

void migrate_legacy_memory_db() { migrate_legacy_memory_db(base::legacy_data_paths(kMemoryDbRelative)); }

void migrate_legacy_memory_db(const std::vector<fs::path>& candidates) {
  const fs::path target = memory_store::memory_db_path();
  std::error_code ec;
  if (fs::exists(target, ec)) return;
  for (const fs::path& old : candidates) {
    if (!fs::exists(old, ec)) continue;
    fs::create_directories(target.parent_path(), ec);
    if (fs::copy_file(old, target, ec))
      log::info("memory", fmt::format("已从 {} 迁移记忆库到 {}", old.string(), target.string()));
    return;
  }
}

Result<MemoryBackend> LocalStoreSlot::acquire() {
  ensure_memory_redactor();
  // A holder that threw left the mutex unlocked (RAII); there is no poisoned state to take over.
  std::lock_guard lock(mu_);
  if (!store_) {
    migrate_legacy_memory_db();
    const config::AiConfig config = config_store::current_ai_config();
    memory_store::Embedder embedder =
        open_embedder_with_fallback(config.memory.embedding_backend == config::EmbeddingBackend::LocalModel, load_);
    memory_store::MemoryStore opened = ZELT_TRY(memory_store::open_memory_store(std::move(embedder)));
    store_ = std::make_shared<LockedMemoryStore>(std::move(opened));
  }
  return MemoryBackend{MemoryBackend::Shared{store_}};
}

Result<MemoryBackend> shared_local_backend() {
  static LocalStoreSlot slot;
  return slot.acquire();
}

Result<MemoryBackend> api_local_backend() {
  static LocalStoreSlot slot;
  return slot.acquire();
}

RemoteMemoryEndpoint remote_memory_endpoint(const config::AiConfig& config) {
  const config::MemorySettings& memory = config.memory;
  const config::AgentZeltSettings& agent = config.agent_zelt;
  RemoteMemoryEndpoint endpoint;
  endpoint.base_url = memory_store::clean_memory_base_url(memory.remote_base_url);
  if (endpoint.base_url.empty()) {
    const std::string_view host = base::trim_unicode_space(agent.agent_host);
    endpoint.base_url = fmt::format("{}://{}:{}", agent.agent_use_tls ? "https" : "http",
                                    host.empty() ? std::string_view("127.0.0.1") : host, agent.agent_port);
  }
  endpoint.token = base::trim_unicode_space(memory.remote_admin_token).empty() ? agent.admin_token
                                                                               : memory.remote_admin_token;
  return endpoint;
}

Result<MemoryBackend> open_memory_backend_from_config(const config::AiConfig& config) {
  ensure_memory_redactor();
  if (config.memory.store_backend != config::MemoryStoreBackend::ZeltAgent) return shared_local_backend();
  RemoteMemoryEndpoint endpoint = remote_memory_endpoint(config);
  memory_store::RemoteMemoryClient client =
      ZELT_TRY(memory_store::new_remote_memory_client(std::move(endpoint.base_url), std::move(endpoint.token)));
  return MemoryBackend{MemoryBackend::Remote{std::move(client)}};
}

Result<MemoryBackend> memory_backend_from_config() {
  ensure_memory_redactor();
  return open_memory_backend_from_config(config_store::current_ai_config());
}

}  // namespace zelt::memory
