// The one handle through which sessions, tools, background threads and the server's memory routes
// reach the memory store: the process's shared local store behind its mutex, a store owned by the
// handle alone, or a client of another agent server's memory API. Which one a caller gets is the
// configuration's `memory.store_backend`; the operations (memory_operations.hpp) take the same
// arguments and give the same results for every kind.
//
// The local store is expensive to open (schema work, re-embedding, the embedding model), so each
// of the two process-wide slots opens it once and keeps it until the process ends: one serves
// sessions, tools and background threads, the other only the server's memory routes. Handles
// are cheap; open one per use and drop it. Any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "ai/config/ai_config.hpp"
#include "base/error.hpp"
#include "memory-store/embed.hpp"
#include "memory-store/remote/remote_client.hpp"
#include "memory-store/schema.hpp"

namespace zelt::memory {

// The name of the local embedding pipeline that the "memory.embed" lines show.
inline constexpr std::string_view kLocalEmbeddingPipeline = "onnxruntime";
inline constexpr std::string_view kLocalEmbeddingModel = "multilingual-e5-small";

// A local store and the mutex every operation on it holds for its whole run.
struct LockedMemoryStore {
  explicit LockedMemoryStore(memory_store::MemoryStore opened) : store(std::move(opened)) {}
  std::mutex mutex;
  memory_store::MemoryStore store;  // guarded by mutex
};

struct MemoryBackend {
  // A store held by this handle alone; its one owner uses it from one thread at a time.
  struct Owned {
    std::unique_ptr<memory_store::MemoryStore> store;
  };
  // The process's store of one slot; dropping the handle releases one reference.
  struct Shared {
    std::shared_ptr<LockedMemoryStore> store;
  };
  struct Remote {
    memory_store::RemoteMemoryClient client;
  };
  std::variant<Owned, Shared, Remote> kind;
};

// Loads the local embedding model (memory_store::init_embedder unless a test passes its own).
using ModelEmbedderLoader = std::function<Result<memory_store::Embedder>()>;

// A process-wide store slot: empty until the first successful opening, then holding that store for
// good. The opening runs under the slot's mutex, so callers arriving meanwhile wait for it and then
// share its store; a failed opening leaves the slot empty and the next call tries again. The
// slot's mutex is never held while an operation runs.
class LocalStoreSlot {
 public:
  // `load` loads the local model when the configuration asks for it (init_embedder when empty).
  explicit LocalStoreSlot(ModelEmbedderLoader load = {}) : load_(std::move(load)) {}

  // A Shared handle, opening the store on first use: ensure_memory_redactor, the legacy database
  // move, the current configuration's `embedding_backend` (open_embedder_with_fallback), then
  // open_memory_store. The opening's error text otherwise.
  Result<MemoryBackend> acquire();

 private:
  ModelEmbedderLoader load_;
  std::mutex mu_;
  std::shared_ptr<LockedMemoryStore> store_;  // guarded by mu_
};

// The slot of sessions, tools and background threads, and the slot of the server's memory routes.
// The two never share a store; both stores open the same database file.
Result<MemoryBackend> shared_local_backend();
Result<MemoryBackend> api_local_backend();

// Installs, once per process, the secret guard's masking as the memory store's redactor. Later
// calls do nothing.
void ensure_memory_redactor();

// The embedder for a store being opened: the hashed one when `use_local_model` is false (nothing
// logged); otherwise the model, logging INFO "embedding backend: {pipeline} multilingual-e5-small"
// under "memory.embed", or, when it cannot be loaded, WARN "{pipeline} 不可用，回退哈希袋: {error}"
// and the hashed one. Never fails.
memory_store::Embedder open_embedder_with_fallback(bool use_local_model, const ModelEmbedderLoader& load = {});

// The remote memory API's base address and token: `remote_base_url` trimmed and without trailing
// "/", or, when that leaves nothing, the agent connection's address ("http(s)://{host or
// 127.0.0.1}:{port}"); `remote_admin_token` as written when it is not blank, else the agent
// connection's `admin_token` as written.
struct RemoteMemoryEndpoint {
  std::string base_url;
  std::string token;
};
RemoteMemoryEndpoint remote_memory_endpoint(const config::AiConfig& config);

// ensure_memory_redactor; then a new Remote handle for `zelt_agent` (its client's construction
// error, with no fall-back to the local store) or shared_local_backend() for `local`.
Result<MemoryBackend> open_memory_backend_from_config(const config::AiConfig& config);

// open_memory_backend_from_config of config_store::current_ai_config().
Result<MemoryBackend> memory_backend_from_config();

// When the data directory has no memory database, copies the first existing older one there and
// logs INFO "已从 {} 迁移记忆库到 {}" under "memory"; a failed copy is dropped silently and no
// further candidate is tried. `candidates` defaults to base::legacy_data_paths of the database's
// relative path (none while ZELT_DATA_DIR is set).
void migrate_legacy_memory_db();
void migrate_legacy_memory_db(const std::vector<std::filesystem::path>& candidates);

}  // namespace zelt::memory
