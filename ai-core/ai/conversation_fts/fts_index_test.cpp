#include "ai/conversation_fts/fts_index.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/conversation_fts/conversation_search.hpp"
#include "ai/conversation_fts/fts_testing.hpp"

namespace zelt::conversation_fts {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

class FtsIndexTest : public testing::FtsTest {
 protected:
  void SetUp() override {
    FtsTest::SetUp();
    remove_index_file();
  }
  // `n` rows of ids that the conversation index does not list.
  static void add_unlisted_rows(int n) {
    sqlite::Database db = open_index();
    for (int i = 0; i < n; ++i)
      ASSERT_TRUE(upsert_fts_row(db, fmt::format("unlisted-{:02}", i), "assistant", std::string(), "t", "b", 0));
  }
  // `n` listed conversations without snapshot files: a rebuild writes no row for them.
  static void list_without_snapshots(int n) {
    std::vector<conversation::ConversationMeta> metas;
    for (int i = 0; i < n; ++i) metas.push_back(conversation::new_conversation_meta("assistant", std::nullopt, "x", 1));
    conversation::merge_save(metas);
  }
};

TEST_F(FtsIndexTest, OpeningCreatesTheSchemaOnce) {
  sqlite::Database db = open_index();
  {
    auto tables = db.prepare("SELECT sql FROM sqlite_master WHERE name = 'conversation_fts'");
    ASSERT_TRUE(tables);
    ASSERT_EQ(tables->step(), true);
    EXPECT_THAT(tables->text(0).value(), HasSubstr("tokenize = 'trigram'"));
    auto mode = db.prepare("PRAGMA journal_mode");
    ASSERT_EQ(mode->step(), true);
    EXPECT_EQ(mode->text(0), "wal");
  }
  ASSERT_TRUE(db.exec("UPDATE fts_meta SET value = '7'"));
  sqlite::Database again = open_index();
  auto meta = again.prepare("SELECT key, value FROM fts_meta");
  ASSERT_EQ(meta->step(), true);
  EXPECT_EQ(meta->text(0), "schema");
  EXPECT_EQ(meta->text(1), "7");  // an existing row is left as it is
}

TEST_F(FtsIndexTest, BodyHoldsTitleSummaryAndVisibleTextsMaskedAndCapped) {
  conversation::ConversationSnapshot s;
  s.meta.title = "标题";
  s.rolling_summary = "摘要";
  s.ui_messages = {chat::ui_text_message(chat::UiRole::System, "系统"), chat::ui_text_message(chat::UiRole::User, "  "),
                   chat::ui_text_message(chat::UiRole::User, " 问 " + vaulted_secret()),
                   chat::ui_text_message(chat::UiRole::Assistant, "答")};
  const std::string body = conversation_fts_body(s);
  EXPECT_THAT(body, ::testing::StartsWith("标题\n摘要\n 问 "));
  EXPECT_THAT(body, ::testing::EndsWith("\n答"));
  EXPECT_THAT(body, Not(HasSubstr(vaulted_secret())));
  EXPECT_THAT(body, Not(HasSubstr("系统")));

  s.ui_messages = {chat::ui_text_message(chat::UiRole::User, std::string(90000, 'x'))};
  s.meta.title.clear();
  s.rolling_summary.clear();
  EXPECT_EQ(conversation_fts_body(s).size(), 80000u);
}

TEST_F(FtsIndexTest, SavesReplaceTheRowAndDeletesKeepArchiveRows) {
  use_fts_hooks();
  conversation::ConversationSnapshot s = save_conversation("话题", "第一次的内容");
  s.ui_messages.push_back(chat::ui_text_message(chat::UiRole::User, "第二次的内容"));
  ASSERT_TRUE(conversation::save_conversation_snapshot(s));
  EXPECT_THAT(row_ids(), ElementsAre(s.meta.id));
  const auto entry = archive_before_compaction(s.meta.id, "assistant", std::nullopt, "话题", "user: 旧内容");
  ASSERT_TRUE(entry);

  conversation::delete_conversation(s.meta.id);
  EXPECT_THAT(row_ids(), ElementsAre(*entry));
  EXPECT_EQ(log_count("[ai.fts]"), 0u);
}

TEST_F(FtsIndexTest, ReadinessRebuildsOnlyWhenTheIndexLagsOrIsEmpty) {
  const struct { int listed; int rows; bool rebuilt; } cases[] = {
      {20, 12, false}, {20, 11, true}, {0, 0, false}, {3, 0, true}, {9, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.listed << " listed, " << c.rows << " rows");
    std::error_code ec;
    std::filesystem::remove_all(conversation::conversations_dir(), ec);
    list_without_snapshots(c.listed);
    add_unlisted_rows(c.rows);
    ensure_fts_ready();
    EXPECT_EQ(row_ids().size(), c.rebuilt ? 0u : static_cast<std::size_t>(c.rows));
  }
}

TEST_F(FtsIndexTest, ARebuildIndexesOneListedConversationWhenTheTableIsEmpty) {
  const auto s = save_conversation("唯一", "需要重建才能找到");  // saved without the index hooks
  ASSERT_THAT(row_ids(), IsEmpty());
  ensure_fts_ready();
  EXPECT_THAT(row_ids(), ElementsAre(s.meta.id));
}

TEST_F(FtsIndexTest, ADeletedDatabaseIsRecreatedAndRebuiltFromSnapshotsAndArchives) {
  use_fts_hooks();
  const auto a = save_conversation("甲", "关于向量检索的讨论");
  const auto b = save_conversation("乙", "无关的聊天");
  const auto entry =
      archive_before_compaction(b.meta.id, "assistant", std::nullopt, "乙", "user: 归档里的向量检索记录");
  ASSERT_TRUE(entry);
  remove_index_file();

  ensure_fts_ready();
  auto hits = search_conversations(fts_db_path(), "向量检索", std::nullopt, std::nullopt, 8);
  ASSERT_TRUE(hits) << hits.error().message;
  std::vector<std::string> ids;
  for (const auto& h : *hits) ids.push_back(h.conv_id);
  std::sort(ids.begin(), ids.end());
  std::vector<std::string> expected = {a.meta.id, *entry};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ids, expected);
  EXPECT_EQ(rebuild_fts_index(fts_db_path()), 3u);
}

TEST_F(FtsIndexTest, ASharedWriteThatFailsIsRetriedOnceOnANewConnection) {
  std::vector<sqlite3*> handles;
  auto failing_first = [&](sqlite::Database& db) -> Result<void> {
    handles.push_back(db.handle());
    if (handles.size() == 1) return std::unexpected(Error("first"));
    return {};
  };
  EXPECT_TRUE(with_shared_fts_connection(failing_first));
  ASSERT_EQ(handles.size(), 2u);
  EXPECT_NE(handles[0], handles[1]);

  int calls = 0;
  auto always_failing = [&](sqlite::Database&) -> Result<void> {
    return std::unexpected(Error(fmt::format("failure {}", ++calls)));
  };
  auto outcome = with_shared_fts_connection(always_failing);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message, "failure 2");
  EXPECT_EQ(calls, 2);
}

TEST_F(FtsIndexTest, AStaleSharedConnectionRecoversAndASecondFailureIsLoggedOnce) {
  use_fts_hooks();
  auto s = save_conversation("恢复", "第一版");
  // Another connection drops the table under the shared one: the retry's new connection recreates it.
  ASSERT_TRUE(open_index().exec("DROP TABLE conversation_fts"));
  ASSERT_TRUE(conversation::save_conversation_snapshot(s));
  EXPECT_THAT(row_ids(), ElementsAre(s.meta.id));
  EXPECT_EQ(log_count("索引会话失败"), 0u);

  // Now the table goes and the file cannot be opened again: both attempts fail, one line is logged.
  ASSERT_TRUE(open_index().exec("DROP TABLE conversation_fts"));
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(fts_db_path().string() + suffix, ec);
  std::filesystem::create_directories(fts_db_path());
  ASSERT_TRUE(conversation::save_conversation_snapshot(s));  // the conversation stays saved
  EXPECT_EQ(log_count(fmt::format("索引会话失败 {}: unable to open database file", s.meta.id)), 1u);
  EXPECT_TRUE(conversation::load_conversation_snapshot(s.meta.id));

  conversation::delete_conversation(s.meta.id);
  EXPECT_EQ(log_count(fmt::format("删除 FTS 条目失败 {}: ", s.meta.id)), 1u);
  std::filesystem::remove_all(fts_db_path(), ec);
}

}  // namespace
}  // namespace zelt::conversation_fts
