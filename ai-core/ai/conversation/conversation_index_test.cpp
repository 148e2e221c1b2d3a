#include "ai/conversation/conversation_index.hpp"

#include <variant>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/conversation/conversation_testing.hpp"

namespace zelt::conversation {
namespace {

using ::testing::HasSubstr;

class ConversationIndexTest : public testing::ConversationStoreTest {
 protected:
  static ConversationMeta meta(std::string id, std::int64_t updated, std::uint64_t turns = 1,
                               std::string title = "t", std::string agent = "assistant",
                               std::string root = "") {
    ConversationMeta m;
    m.id = std::move(id);
    m.title = std::move(title);
    m.agent_id = std::move(agent);
    m.project_root = std::move(root);
    m.created_at = updated;
    m.updated_at = updated;
    m.turn_count = turns;
    return m;
  }
  // A snapshot file with the four required keys, as the store writes them.
  void write_snapshot_file(const ConversationMeta& m) {
    write_file(conversations_dir() / (m.id + ".json"),
               R"({"meta":)" + record::to_text_compact(m) +
                   R"(,"api_messages":[],"ui_messages":[],"rolling_summary":""})");
  }
  static std::vector<std::string> ids(const std::vector<ConversationMeta>& list) {
    std::vector<std::string> out;
    for (const auto& m : list) out.push_back(m.id);
    return out;
  }
};

TEST_F(ConversationIndexTest, SnapshotsMissingFromTheIndexAreReListedOnceWithOneWarning) {
  write_snapshot_file(meta("a", 10, 2, "Alpha"));
  write_snapshot_file(meta("b", 30, 5, "Beta"));
  write_snapshot_file(meta("c", 20, 0, "Gamma"));
  write_file(conversations_dir() / "empty.json", "  \n");
  write_file(conversations_dir() / "wrong.json",
             R"({"meta":)" + record::to_text_compact(meta("other", 1)) + "}");

  EXPECT_EQ(ids(load_conversation_index()), (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(log_count("会话索引对账：3 个会话文件没记在索引里（2 个有内容，最新有内容的是「Beta」5 条；1 "
                      "个读不出来，1 个空文件已跳过），已补回"),
            1u);
  EXPECT_EQ(ids(load_conversation_index()), (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(log_count("会话索引对账"), 1u);
  EXPECT_THAT(read(conversation_index_path()), HasSubstr("{\n  \"conversations\": [\n    {\n      \"id\": \"b\""));
}

TEST_F(ConversationIndexTest, EmptyUntitledEntriesAreKeptOncePerAgentTeamAndRoot) {
  std::vector<ConversationMeta> list = {
      meta("old", 1, 0, "新对话"), meta("new", 2, 0, "新对话"), meta("other-root", 1, 0, "新对话", "assistant", "/p"),
      meta("titled", 0, 0, "named")};
  ConversationMeta team_a = meta("team-a", 1, 0, "新对话");
  team_a.team_id = "a";
  ConversationMeta team_b = meta("team-b", 1, 0, "新对话");
  team_b.team_id = "b";
  list.push_back(team_a);
  list.push_back(team_b);
  sort_and_dedup_index(list);
  EXPECT_EQ(ids(list), (std::vector<std::string>{"new", "other-root", "team-a", "team-b", "titled"}));
}

TEST_F(ConversationIndexTest, AnUnparsableIndexIsMovedAsideOnceAndTheNextSaveWritesAFreshOne) {
  write_file(conversation_index_path(), "{not json");
  write_snapshot_file(meta("a", 10));
  EXPECT_EQ(ids(load_conversation_index()), (std::vector<std::string>{"a"}));
  EXPECT_EQ(log_count("[ai.session_store] 会话索引解析失败（"), 1u);
  std::vector<std::filesystem::path> moved;
  for (const auto& e : std::filesystem::directory_iterator(conversations_dir()))
    if (e.path().filename().string().starts_with("index.corrupt-")) moved.push_back(e.path());
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(read(moved[0]), "{not json");

  // The listing's own save wrote a readable index of the snapshot files; later saves go on.
  EXPECT_TRUE(std::holds_alternative<std::vector<ConversationMeta>>(read_index_file()));
  merge_save({meta("b", 1)});
  EXPECT_EQ(ids(load_conversation_index()), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(log_count("会话索引解析失败（"), 1u);
}

TEST_F(ConversationIndexTest, WholeListWritesThatWouldLoseEntriesAreRefused) {
  merge_save({meta("a", 3), meta("b", 2), meta("c", 1)});
  save_index({meta("a", 3), meta("b", 2)});
  EXPECT_EQ(log_count("拒绝用 2 条索引覆盖磁盘上的 3 条（疑似陈旧副本；新增走 merge_save，删除走 remove_saved）"), 1u);
  save_index({});
  EXPECT_EQ(log_count("拒绝用空索引覆盖非空磁盘（疑似读失败；删除请走 remove_saved）"), 1u);
  EXPECT_EQ(ids(load_conversation_index()), (std::vector<std::string>{"a", "b", "c"}));

  std::vector<ConversationMeta> mine = load_conversation_index();
  remove_saved(mine, "b");
  EXPECT_EQ(ids(mine), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(ids(load_conversation_index()), (std::vector<std::string>{"a", "c"}));
  merge_save({meta("c", 9)});
  EXPECT_EQ(ids(load_conversation_index()), (std::vector<std::string>{"c", "a"}));
}

TEST_F(ConversationIndexTest, ConversationsOfAnAgentIncludeRootlessOnesEverywhere) {
  zelt::testing::ScopedTempDir project;
  const std::string root = normalize_project_root(project.path().string());
  const std::vector<ConversationMeta> list = {
      meta("mine", 5, 1, "t", "dev", root), meta("rootless", 9, 1, "t", "dev", ""),
      meta("elsewhere", 7, 1, "t", "dev", "/other"), meta("not-mine", 8, 1, "t", "ops", root)};
  std::vector<std::string> got;
  for (const auto* m : conversations_for_agent(list, "dev", project.path().string() + "/")) got.push_back(m->id);
  EXPECT_EQ(got, (std::vector<std::string>{"rootless", "mine"}));
  got.clear();
  for (const auto* m : conversations_for_agent(list, "dev", std::nullopt)) got.push_back(m->id);
  EXPECT_EQ(got, (std::vector<std::string>{"rootless"}));
}

TEST_F(ConversationIndexTest, AVanishedRootMovesToTheNewRootInIndexAndSnapshots) {
  zelt::testing::ScopedTempDir base;
  const auto old_root = base.path() / "old";
  std::filesystem::create_directories(old_root);
  const std::string old_text = normalize_project_root(old_root.string());
  std::vector<ConversationMeta> list = {meta("a", 1, 1, "t", "dev", old_text)};
  merge_save(list);
  write_snapshot_file(list[0]);
  EXPECT_TRUE(migrate_stale_project_root(list, old_text, (base.path() / "new").string()).empty());
  std::filesystem::remove_all(old_root);
  EXPECT_EQ(migrate_stale_project_root(list, old_text, (base.path() / "new").string()),
            (std::vector<std::string>{"a"}));
  const std::string new_text = normalize_project_root((base.path() / "new").string());
  EXPECT_EQ(load_conversation_index()[0].project_root, new_text);
  EXPECT_THAT(read(conversations_dir() / "a.json"), HasSubstr("\"project_root\":\"" + new_text + "\""));
  EXPECT_EQ(log_count("已将 1 个话题从失效路径"), 1u);
}

}  // namespace
}  // namespace zelt::conversation
