// Test fixture of the full-text index: the conversation store's fixture (one temporary data
// directory per binary, log lines since the test began), with the index file, the archives and
// the shared connection cleared before each test, and helpers that make and read rows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "ai/conversation/conversation_index.hpp"
#include "ai/conversation/conversation_snapshot.hpp"
#include "ai/conversation/conversation_testing.hpp"
#include "ai/conversation_fts/archives.hpp"
#include "ai/conversation_fts/fts_index.hpp"

namespace zelt::conversation_fts::testing {

class FtsTest : public conversation::testing::ConversationStoreTest {
 protected:
  void SetUp() override {
    ConversationStoreTest::SetUp();
    reset_shared_fts_connection();
    std::error_code ec;
    std::filesystem::remove_all(archives_dir(), ec);
    conversation::install_conversation_store_hooks({});
  }
  void TearDown() override {
    conversation::install_conversation_store_hooks({});
    reset_shared_fts_connection();
  }

  static void use_fts_hooks() {
    conversation::ConversationStoreHooks hooks;
    add_fts_store_hooks(hooks);
    conversation::install_conversation_store_hooks(std::move(hooks));
  }

  // A conversation with one user and one assistant message, saved and listed in the index.
  static conversation::ConversationSnapshot save_conversation(std::string_view title, std::string_view user_text,
                                                              std::string_view agent = "assistant",
                                                              std::optional<std::string_view> root = std::nullopt) {
    conversation::ConversationSnapshot s;
    s.meta = conversation::new_conversation_meta(agent, root, title, 1700000000);
    s.meta.turn_count = 1;
    s.ui_messages = {chat::ui_text_message(chat::UiRole::User, std::string(user_text)),
                     chat::ui_text_message(chat::UiRole::Assistant, "好的")};
    EXPECT_TRUE(conversation::save_conversation_snapshot(s).has_value());
    conversation::merge_save({s.meta});
    return s;
  }

  static sqlite::Database open_index() {
    auto db = open_fts_connection(fts_db_path());
    EXPECT_TRUE(db) << db.error().message;
    return std::move(*db);
  }

  // Every row's conv_id, sorted.
  static std::vector<std::string> row_ids() {
    sqlite::Database db = open_index();
    auto select = db.prepare("SELECT conv_id FROM conversation_fts ORDER BY conv_id");
    std::vector<std::string> ids;
    while (select && select->step().value_or(false)) ids.push_back(select->text(0).value_or("?"));
    return ids;
  }

  static void remove_index_file() {
    reset_shared_fts_connection();
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm"})
      std::filesystem::remove(fts_db_path().string() + suffix, ec);
  }
};

}  // namespace zelt::conversation_fts::testing
