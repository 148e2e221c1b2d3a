#include "memory-store/status.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/testing/early_log_capture.hpp"

namespace zelt::memory_store {
namespace {

using ::testing::ElementsAre;

constexpr std::int64_t kNow = 1'800'000'000;
constexpr std::int64_t kDay = 86400;

class StoreUpkeepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ec;
    std::filesystem::remove_all(memory_db_path().parent_path(), ec);
    auto opened = open_memory_store(HashedEmbedder{});
    ASSERT_TRUE(opened) << opened.error().message;
    store_.emplace(std::move(*opened));
    zelt::testing::EarlyLogCapture::instance().clear();
  }
  void exec(const std::string& sql) { ASSERT_TRUE(store_->writer.exec(sql)) << sql; }
  std::vector<std::string> rows(const std::string& sql) {
    auto s = store_->writer.prepare(sql);
    EXPECT_TRUE(s) << s.error().message;
    std::vector<std::string> out;
    while (s->step().value_or(false)) {
      std::string line;
      for (int i = 0; i < s->column_count(); ++i) {
        if (i) line += '|';
        switch (s->column_type(i)) {
          case sqlite::ColumnType::Integer: line += std::to_string(s->int64(i).value()); break;
          case sqlite::ColumnType::Float: line += fmt::format("{}", s->real(i)); break;
          case sqlite::ColumnType::Null: line += "NULL"; break;
          default: line += s->text(i).value_or("?");
        }
      }
      out.push_back(line);
    }
    return out;
  }
  void add_note(std::int64_t id, double importance, std::int64_t last_accessed, std::string_view agent = "a") {
    exec(fmt::format("INSERT INTO notes (id, type, summary, embedding, agent_id, created_at, importance, "
                     "last_accessed, project_root, scope) VALUES ({}, 'fact', 'n{}', x'', '{}', 1, {}, {}, '/p', "
                     "'project')",
                     id, id, agent, importance, last_accessed));
  }
  static std::vector<std::string> logged() {
    std::vector<std::string> lines;
    for (const auto& e : zelt::testing::EarlyLogCapture::instance().entries()) lines.push_back(e.level + " " + e.message);
    zelt::testing::EarlyLogCapture::instance().clear();
    return lines;
  }
  std::optional<MemoryStore> store_;
};

TEST_F(StoreUpkeepTest, StatusCountsAndPath) {
  auto status = store_status(*store_);
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(*status, (MemoryStatus{0, 0, 0, memory_db_path().string()}));
  exec("INSERT INTO spills (agent_id, tool_name, summary, content, created_at) VALUES ('a', 't', 's', 'c', 1)");
  exec("DROP TABLE knowledge");
  status = store_status(*store_);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->spill_count, 1u);
  EXPECT_EQ(status->knowledge_count, 0u);
}

TEST_F(StoreUpkeepTest, OldSpillsGoAtTheirAgeOnly) {
  for (const auto& [id, created] : {std::pair{1, kNow - 604800}, std::pair{2, kNow - 604801}})
    exec(fmt::format("INSERT INTO spills (id, agent_id, tool_name, summary, content, created_at) VALUES ({}, 'a', 't', "
                     "'s', 'c', {})",
                     id, created));
  exec("INSERT INTO spills (id, agent_id, tool_name, summary, content, created_at) VALUES (3, 'b', 't', 's', 'c', 0)");
  auto_cleanup(*store_, "a", 604799);  // a clock this early deletes nothing
  EXPECT_EQ(rows("SELECT id FROM spills ORDER BY id").size(), 3u);
  auto_cleanup(*store_, "a", kNow);
  EXPECT_THAT(rows("SELECT id FROM spills ORDER BY id"), ElementsAre("1", "3"));
}

TEST_F(StoreUpkeepTest, TheWorkLogKeepsFiftyPerAgent) {
  for (int i = 1; i <= 60; ++i)
    exec(fmt::format("INSERT INTO worklog (agent_id, turn_start, turn_end, summary, created_at) VALUES ('{}', 1, 2, "
                     "'s', 1)",
                     i % 6 == 0 && i <= 12 ? "b" : "a"));
  auto_cleanup(*store_, "a", kNow);
  EXPECT_EQ(rows("SELECT id FROM worklog WHERE agent_id = 'a'").size(), 50u);
  // 58 rows of 'a' (ids 6 and 12 are b's): the 8 oldest go.
  EXPECT_EQ(rows("SELECT MIN(id) FROM worklog WHERE agent_id = 'a'"), std::vector<std::string>{"10"});
  EXPECT_THAT(rows("SELECT id FROM worklog WHERE agent_id = 'b' ORDER BY id"), ElementsAre("6", "12"));
}

TEST_F(StoreUpkeepTest, NotesDecayOncePerWeekToAFloorOnlyWhenUsed) {
  add_note(1, 0.5, kNow - 8 * kDay);
  add_note(2, 0.052, kNow - 8 * kDay);
  add_note(3, 0.5, 0);  // never accessed
  add_note(4, 0.5, kNow - 6 * kDay);
  add_note(5, 0.5, kNow - 8 * kDay, "other");
  EXPECT_EQ(decay_notes(*store_, "a", kDecayAge, kDecayFactor, kNow), 2);
  EXPECT_THAT(rows("SELECT id, importance, last_decayed_at FROM notes ORDER BY id"),
              ElementsAre(fmt::format("1|0.475|{}", kNow), fmt::format("2|0.05|{}", kNow), "3|0.5|0", "4|0.5|0",
                          "5|0.5|0"));
  EXPECT_EQ(decay_notes(*store_, "a", kDecayAge, kDecayFactor, kNow + 60), 0);
}

TEST_F(StoreUpkeepTest, ACleanupArchivesWhatItsDecayTookBelowTheThreshold) {
  add_note(4, 0.105, kNow - 8 * kDay);
  add_note(5, 0.1, kNow - kDay);
  add_note(6, 0.01, kNow - kDay, "other");
  auto_cleanup(*store_, "a", kNow);
  EXPECT_THAT(rows("SELECT id, importance FROM notes ORDER BY id"), ElementsAre("5|0.1", "6|0.01"));
  EXPECT_THAT(rows("SELECT orig_id, printf('%.5f', importance), archive_reason, archived_at, project_root, scope "
                   "FROM notes_archive"),
              ElementsAre(fmt::format("4|0.09975|重要性跌破 0.1|{}|/p|project", kNow)));
  EXPECT_THAT(logged(), ElementsAre("WARN 1 条笔记重要性跌破 0.1，已归档到 notes_archive（可查回，未删除）"));

  auto_cleanup(*store_, "a", kNow + 60);
  EXPECT_EQ(rows("SELECT id FROM notes_archive").size(), 1u);
  EXPECT_THAT(logged(), ElementsAre());
  EXPECT_EQ(archive_low_importance_notes(*store_, "a", 0.1, kNow), 0);
}

}  // namespace
}  // namespace zelt::memory_store
