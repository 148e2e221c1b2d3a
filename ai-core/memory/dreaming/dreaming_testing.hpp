// Test fixture of the dreaming tests: a data directory of the test's own with a saved
// configuration whose only agent is a custom one named after the test (every built-in one hidden),
// so a sweep visits that agent alone although the binary's tests share one memory store; the
// store's pending staging rows are set aside before each test, and the clock is the test's.
// Header-only; tests only.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/agents/builtin_agents.hpp"
#include "ai/chat/chat_message.hpp"
#include "ai/config/ai_config.hpp"
#include "ai/config/log_lines_testing.hpp"
#include "ai/conversation/conversation_index.hpp"
#include "ai/conversation/conversation_snapshot.hpp"
#include "base/time.hpp"
#include "memory/memory_testing.hpp"
#include "memory/store/memory_backend.hpp"
#include "memory/store/memory_operations.hpp"

namespace zelt::memory::testing {

class DreamingFixture : public ::testing::Test {
 protected:
  // The log file and the binary's shared store open in folders that outlive every test's own
  // (the log is fixed for the process at its first line).
  static void SetUpTestSuite() {
    config::testing::LogLines fixes_the_log;
    ASSERT_TRUE(shared_local_backend());
  }

  void SetUp() override {
    ::setenv("ZELT_DISABLE_OS_KEYRING", "1", 1);
    // Unique within the process too, so a repeated run finds none of the first run's rows.
    static int runs = 0;
    agent_ = std::string("dream-") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
             std::to_string(++runs);
    now_ = static_cast<std::int64_t>(base::unix_now_secs());
    data_ = std::make_unique<FreshDataDir>();
    config_ = config::default_ai_config();
    config_.prompt_language = config::PromptLanguage::Zh;
    for (std::string_view id : agents::kBuiltinAgentIds) config_.hidden_builtin_agent_ids.emplace_back(id);
    config::AgentProfile mine;
    mine.id = agent_;
    config_.custom_agents.push_back(mine);
    save();
    const MemoryBackend b = backend();
    auto pending = memory_pending_dream_staging(b, 1'000'000);
    ASSERT_TRUE(pending) << pending.error().message;
    for (const auto& row : *pending) ASSERT_TRUE(memory_mark_dream_staging(b, row.id, "set-aside-by-test"));
  }

  // Saves `config_` as the configuration the dreaming code opens its backend from.
  void save() {
    data_->save([this](config::AiConfig& c) { c = config_; });
  }

  MemoryBackend backend() const {
    auto opened = memory_backend_from_config();
    EXPECT_TRUE(opened) << opened.error().message;
    return std::move(*opened);
  }

  base::WallClock clock(std::int64_t offset_secs = 0) const {
    const std::int64_t t = now_ + offset_secs;
    return [t] { return std::chrono::system_clock::time_point(std::chrono::seconds(t)); };
  }

  static chat::ChatMessage dreaming_message(std::string role, std::string text) {
    chat::ChatMessage m;
    m.role = std::move(role);
    m.content = std::move(text);
    return m;
  }

  // Saves a conversation of the test's agent and lists it in the index.
  void add_conversation(const std::string& id, const std::string& title, std::int64_t updated_at,
                        std::vector<chat::ChatMessage> messages, std::string rolling_summary) {
    conversation::ConversationSnapshot snapshot;
    snapshot.meta.id = id;
    snapshot.meta.title = title;
    snapshot.meta.agent_id = agent_;
    snapshot.meta.created_at = updated_at;
    snapshot.meta.updated_at = updated_at;
    snapshot.meta.turn_count = 1;
    snapshot.api_messages = std::move(messages);
    snapshot.rolling_summary = std::move(rolling_summary);
    auto saved = conversation::save_conversation_snapshot(snapshot);
    ASSERT_TRUE(saved) << saved.error().message;
    conversation::merge_save({snapshot.meta});
  }

  std::string agent_;
  std::int64_t now_ = 0;
  std::unique_ptr<FreshDataDir> data_;
  config::AiConfig config_;
};

}  // namespace zelt::memory::testing
