// The memory backend: the two process slots and their one opening, the embedder choice, the
// remote choice and its address, the lock held per operation, and the legacy database move.
#include "memory/store/memory_backend.hpp"

#include <fstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "ai/config/log_lines_testing.hpp"
#include "ai/config_store/config_store.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "memory-store/embed_testing.hpp"
#include "memory-store/testing/onnx_test_model.hpp"
#include "memory/memory_testing.hpp"
#include "memory/store/memory_operations.hpp"

namespace zelt::memory {
namespace {

namespace fs = std::filesystem;
using config::testing::LogLines;
using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;

std::shared_ptr<LockedMemoryStore> shared_store(const MemoryBackend& b) {
  const auto* shared = std::get_if<MemoryBackend::Shared>(&b.kind);
  return shared ? shared->store : nullptr;
}

using testing::FreshDataDir;

FreshDataDir::Change embedding(config::EmbeddingBackend backend) {
  return [backend](config::AiConfig& config) { config.memory.embedding_backend = backend; };
}

TEST(MemoryBackendTest, ConcurrentFirstCallersShareOneOpening) {
  FreshDataDir data;
  LogLines log;
  LocalStoreSlot slot;
  Result<MemoryBackend> a = std::unexpected(Error()), b = std::unexpected(Error());
  std::thread first([&] { a = slot.acquire(); });
  std::thread second([&] { b = slot.acquire(); });
  first.join();
  second.join();
  ASSERT_TRUE(a) << a.error().message;
  ASSERT_TRUE(b) << b.error().message;
  EXPECT_EQ(shared_store(*a), shared_store(*b));
  EXPECT_EQ(log.count("re-embedding local memory store"), 1u);
  ASSERT_TRUE(memory_add_note_general(*a, "fact", "from a", "", "agent", 0.5));
  ASSERT_TRUE(memory_add_note_general(*b, "fact", "from b", "", "agent", 0.5));
  for (const MemoryBackend* handle : {&*a, &*b}) {
    auto notes = memory_notes_by_type(*handle, "fact", "agent", 10, std::nullopt);
    ASSERT_TRUE(notes) << notes.error().message;
    EXPECT_EQ(notes->size(), 2u);
  }
}

TEST(MemoryBackendTest, AFailedOpeningIsTriedAgainOnTheNextCall) {
  zelt::testing::ScopedTempDir dir;
  const fs::path blocker = dir.path() / "data";
  std::ofstream(blocker) << "a file where the data folder should be";
  zelt::testing::ScopedEnv env("ZELT_DATA_DIR", blocker.string());
  LocalStoreSlot slot;
  auto failed = slot.acquire();
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.error().message.empty());
  fs::remove(blocker);
  auto opened = slot.acquire();
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_TRUE(memory_store_status(*opened));
}

TEST(MemoryBackendTest, TheTwoProcessSlotsAreTwoStoresOnOneFile) {
  auto session = shared_local_backend();
  auto api = api_local_backend();
  ASSERT_TRUE(session) << session.error().message;
  ASSERT_TRUE(api) << api.error().message;
  EXPECT_NE(shared_store(*session), shared_store(*api));
  auto again = shared_local_backend();
  ASSERT_TRUE(again);
  EXPECT_EQ(shared_store(*again), shared_store(*session));
  ASSERT_TRUE(memory_add_note_general(*session, "fact", "session note", "", "two-slots", 0.5));
  ASSERT_TRUE(memory_add_note_general(*api, "fact", "api note", "", "two-slots", 0.5));
  auto own = memory_store::open_memory_store(memory_store::HashedEmbedder{});
  ASSERT_TRUE(own) << own.error().message;
  const MemoryBackend file{MemoryBackend::Owned{std::make_unique<memory_store::MemoryStore>(std::move(*own))}};
  auto notes = memory_notes_by_type(file, "fact", "two-slots", 10, std::nullopt);
  ASSERT_TRUE(notes) << notes.error().message;
  EXPECT_EQ(notes->size(), 2u);
}

TEST(MemoryBackendTest, TheEmbedderFollowsTheSettingAtTheFirstOpeningOnly) {
  {
    SCOPED_TRACE("hashed: no model, no line");
    LogLines log;
    const auto embedder = open_embedder_with_fallback(false, [] {
      ADD_FAILURE() << "no model may be loaded";
      return Result<memory_store::Embedder>(memory_store::HashedEmbedder{});
    });
    EXPECT_TRUE(std::holds_alternative<memory_store::HashedEmbedder>(embedder));
    EXPECT_EQ(log.count("[memory.embed]"), 0u);
  }
  {
    SCOPED_TRACE("the local model without its files");
    FreshDataDir data(embedding(config::EmbeddingBackend::LocalModel));
    LogLines log;
    LocalStoreSlot slot;
    auto opened = slot.acquire();
    ASSERT_TRUE(opened) << opened.error().message;
    EXPECT_TRUE(std::holds_alternative<memory_store::HashedEmbedder>(shared_store(*opened)->store.embedder));
    EXPECT_EQ(log.count("[WARN ] [memory.embed]"), 1u);
    EXPECT_EQ(log.count("embedding backend:"), 0u);
    EXPECT_EQ(log.count("[WARN ] [memory.embed] onnxruntime 不可用，回退哈希袋: 加载 multilingual-e5-small 失败: model file not found: "), 1u);
  }
  {
    SCOPED_TRACE("a model that loads, then the setting changes");
    FreshDataDir data(embedding(config::EmbeddingBackend::LocalModel));
    LogLines log;
    auto calls = std::make_shared<memory_store::testing::FakePipelineLog>();
    LocalStoreSlot slot([calls] { return Result<memory_store::Embedder>(memory_store::testing::fake_model_embedder(calls)); });
    auto opened = slot.acquire();
    ASSERT_TRUE(opened) << opened.error().message;
    EXPECT_EQ(log.count("[INFO ] [memory.embed] embedding backend: onnxruntime multilingual-e5-small"), 1u);
    data.save(embedding(config::EmbeddingBackend::Hash));
    auto later = slot.acquire();
    ASSERT_TRUE(later);
    EXPECT_EQ(shared_store(*later), shared_store(*opened));
    EXPECT_TRUE(std::holds_alternative<std::shared_ptr<memory_store::ModelEmbedder>>(shared_store(*later)->store.embedder));
  }
}

// The local model setting with the model's files placed and the runtime present: the store's
// embedder is the model, tagged in embed_algo, and knowledge is stored with its 384-value vectors.
TEST(MemoryBackendTest, TheLocalModelSettingOpensThePlacedModel) {
  FreshDataDir data(embedding(config::EmbeddingBackend::LocalModel));
  ASSERT_TRUE(fs::is_regular_file(memory_store::testing::test_onnxruntime_library()));
  const zelt::testing::ScopedEnv runtime("ZELT_ONNXRUNTIME_LIBRARY",
                                         memory_store::testing::test_onnxruntime_library().string());
  memory_store::testing::write_tiny_model(data.path() / "ai" / "models" / "multilingual-e5-small");
  LogLines log;
  LocalStoreSlot slot;
  auto opened = slot.acquire();
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ(log.count("[INFO ] [memory.embed] embedding backend: onnxruntime multilingual-e5-small"), 1u);
  EXPECT_EQ(log.count("[WARN ] [memory.embed]"), 0u);
  const auto& embedder = shared_store(*opened)->store.embedder;
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<memory_store::ModelEmbedder>>(embedder));
  EXPECT_EQ(memory_get_meta(*opened, "embed_algo"),
            Result<std::optional<std::string>>(std::string("onnxruntime:multilingual-e5-small:384:e5")));

  ASSERT_TRUE(memory_add_knowledge_general(*opened, "river stones", "smooth river stones", "agent", 0.5, std::nullopt));
  auto found = memory_search_knowledge_all(*opened, "river stones", 5);
  ASSERT_TRUE(found) << found.error().message;
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(found->front().summary, "river stones");
  auto& writer = shared_store(*opened)->store.writer;
  auto width = writer.prepare("SELECT length(embedding) FROM knowledge");
  ASSERT_TRUE(width) << width.error().message;
  ASSERT_EQ(width->step(), Result<bool>(true));
  EXPECT_EQ(width->int64(0), Result<std::int64_t>(384 * 4));
}

TEST(MemoryBackendTest, AnOperationThatThrowsUnderTheLockLeavesTheStoreUsable) {
  auto backend = shared_local_backend();
  ASSERT_TRUE(backend) << backend.error().message;
  EXPECT_THROW(dispatch_memory_operation(
                   *backend, [](memory_store::MemoryStore&) -> int { throw std::runtime_error("boom"); },
                   [](const memory_store::RemoteMemoryClient&) { return 0; }),
               std::runtime_error);
  ASSERT_TRUE(shared_store(*backend)->mutex.try_lock());
  shared_store(*backend)->mutex.unlock();
  EXPECT_TRUE(memory_store_status(*backend));
}

TEST(MemoryBackendTest, LocalOperationsPassTheStoreAnswersThrough) {
  auto backend = shared_local_backend();
  ASSERT_TRUE(backend) << backend.error().message;
  auto updated = memory_update_knowledge(*backend, 987654, "s", "d", std::nullopt, std::nullopt);
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error().message, "知识条目 id=987654 不存在");
  ASSERT_TRUE(memory_record_recall(*backend, "   ", "chunk", "agent"));
  EXPECT_EQ(memory_recall_count(*backend, "   ").value_or(99), 0u);
  ASSERT_TRUE(memory_record_recall(*backend, "recalled text", "chunk", "agent"));
  EXPECT_EQ(memory_recall_count(*backend, "recalled text").value_or(99), 1u);
}

config::AiConfig remote_config(std::string base, std::string token) {
  config::AiConfig config = config::default_ai_config();
  config.memory.store_backend = config::MemoryStoreBackend::ZeltAgent;
  config.memory.remote_base_url = std::move(base);
  config.memory.remote_admin_token = std::move(token);
  return config;
}

TEST(MemoryBackendTest, TheRemoteEndpointFallsBackToTheAgentConnection) {
  const struct {
    const char* name;
    std::string base, token, host, admin;
    bool tls;
    std::uint16_t port;
    const char* expected_base;
    const char* expected_token;
  } cases[] = {
      {"empty base, TLS, empty host", "", "", "", "adm", true, 9876, "https://127.0.0.1:9876", "adm"},
      {"blank base, a host", "  ", "tok", " example.org ", "adm", false, 80, "http://example.org:80", "tok"},
      {"trailing slashes", " http://h:1/// ", " tok ", "ignored", "adm", false, 1, "http://h:1", " tok "},
      {"blank token", "http://h", " \t", "", "adm", false, 1, "http://h", "adm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    config::AiConfig config = remote_config(c.base, c.token);
    config.agent_zelt.agent_host = c.host;
    config.agent_zelt.admin_token = c.admin;
    config.agent_zelt.agent_use_tls = c.tls;
    config.agent_zelt.agent_port = c.port;
    const RemoteMemoryEndpoint endpoint = remote_memory_endpoint(config);
    EXPECT_EQ(endpoint.base_url, c.expected_base);
    EXPECT_EQ(endpoint.token, c.expected_token);
  }
}

TEST(MemoryBackendTest, ARemoteHandleSendsEveryOperationButTheLocalOnlyOnes) {
  ScriptedHttpServer server;
  config::AiConfig config = remote_config(server.url("//"), " ");
  config.agent_zelt.admin_token = "agent-admin-token";
  auto backend = open_memory_backend_from_config(config);
  ASSERT_TRUE(backend) << backend.error().message;
  ASSERT_TRUE(std::holds_alternative<MemoryBackend::Remote>(backend->kind));

  EXPECT_FALSE(memory_find_similar_notes(*backend, "fact", "a", "text", 0.5f, std::nullopt, std::nullopt));
  auto archive = memory_list_knowledge_archive(*backend, 5);
  ASSERT_FALSE(archive);
  EXPECT_EQ(archive.error().message, "远程记忆后端不支持读取知识归档（请在服务端本机查看）");
  auto restored = memory_restore_knowledge(*backend, 1);
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().message, "远程记忆后端不支持恢复知识归档（请在服务端本机操作）");
  EXPECT_EQ(memory_archive_knowledge_over_capacity(*backend, 1), 0u);
  EXPECT_TRUE(server.requests().empty());

  server.push(ScriptedResponse::json(200, R"({"id":12})"));
  server.push(ScriptedResponse::json(200, R"({"chunk_count":5,"spill_count":2,"knowledge_count":1,"db_path":"/x"})"));
  EXPECT_EQ(memory_add_note_general(*backend, "fact", "s", "d", "a", 0.5).value_or(0), 12);
  auto status = memory_store_status(*backend);
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(status->spill_count, 2u);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/api/memory/notes");
  EXPECT_EQ(requests[1].target, "/api/memory/status");
  EXPECT_EQ(requests[1].header("X-Auth"), "agent-admin-token");
}

TEST(MemoryBackendTest, ALegacyDatabaseIsCopiedOnce) {
  FreshDataDir data;
  const fs::path old = data.path() / "old" / "index.sqlite";
  fs::create_directories(old.parent_path());
  std::ofstream(old) << "old database";
  LogLines log;
  migrate_legacy_memory_db({data.path() / "missing.sqlite", old});
  const fs::path target = memory_store::memory_db_path();
  ASSERT_TRUE(fs::exists(target));
  EXPECT_TRUE(fs::exists(old));
  const std::string line = fmt::format("[INFO ] [memory] 已从 {} 迁移记忆库到 {}", old.string(), target.string());
  EXPECT_EQ(log.count(line), 1u);
  std::ofstream(old) << "changed";
  migrate_legacy_memory_db({old});
  EXPECT_EQ(log.count("迁移记忆库"), 1u);
  std::ifstream in(target);
  std::string kept((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(kept, "old database");
}

}  // namespace
}  // namespace zelt::memory
