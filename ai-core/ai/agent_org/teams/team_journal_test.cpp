#include "ai/agent_org/teams/team_journal.hpp"

#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/agent_org/teams/team_admin.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::agent_org {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

// The keys of each line of `journal`, in file order.
std::vector<std::vector<std::string>> team_journal_keys(const fs::path& journal) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(read_file(journal));
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> keys;
    const auto parsed = nlohmann::ordered_json::parse(line);
    for (const auto& [key, value] : parsed.items()) keys.push_back(key);
    lines.push_back(std::move(keys));
  }
  return lines;
}

std::string repeated_chars(std::string_view one, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += one;
  return out;
}

TEST(TeamJournal, SourcesActionsAndIds) {
  testing::ScopedTempDir dir;
  const struct {
    std::string source;
    std::string action;
    std::string error;  // empty: accepted
  } cases[] = {
      {" CLI ", " create ", ""},
      {"Http", "update", ""},
      {"slash", repeated_chars("删", 120), ""},
      {" Web ", "create", "未知管理入口 source `web`（可用 cli/http/slash）"},
      {"cli", repeated_chars("删", 121), "管理动作名不能为空且不超过 120 字符"},
      {"cli", "  ", "管理动作名不能为空且不超过 120 字符"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source + "/" + c.action.substr(0, 12));
    const auto done = team_journal_append(dir.path(), " t1 ", c.source, c.action);
    if (c.error.empty())
      EXPECT_TRUE(done) << done.error();
    else
      EXPECT_EQ(done.error(), c.error);
  }
  EXPECT_EQ(team_journal_append(dir.path(), "a/b", "cli", "x").error(), "非法 id `a/b`（只允许字母/数字/-/_）");

  // No org.json: the folder and its journal are made all the same.
  const fs::path journal = dir.path() / ".zelt-agent/org/t1/journal.jsonl";
  EXPECT_FALSE(fs::exists(journal.parent_path() / "org.json"));
  std::istringstream in(read_file(journal));
  std::vector<nlohmann::json> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].at("source"), "cli");
  EXPECT_EQ(lines[0].at("action"), "create");
  EXPECT_EQ(lines[0].at("org_id"), "t1");
  EXPECT_EQ(lines[1].at("source"), "http");
  EXPECT_EQ(lines[2].at("action").get<std::string>().size(), 360u);
}

TEST(TeamJournal, EveryLineListsItsKeysInByteOrder) {
  testing::ScopedTempDir dir;
  ASSERT_TRUE(create_team(dir.path(), {.id = "t1", .members = {{"", "", "dev"}}}));
  ASSERT_TRUE(update_team_members(dir.path(), "t1", "", std::vector<TeamMemberSpecInput>{{"", "", "ops"}}, "",
                                  OpenWorkItems::Refuse));
  ASSERT_TRUE(team_journal_append(dir.path(), "t1", "http", "delete_requested"));
  const fs::path journal = dir.path() / ".zelt-agent/org/t1/journal.jsonl";
  using Keys = std::vector<std::string>;
  EXPECT_EQ(team_journal_keys(journal),
            (std::vector<Keys>{Keys{"event", "members", "org_id", "template", "ts"},
                               Keys{"event", "members", "org_id", "ts"},
                               Keys{"action", "event", "org_id", "source", "ts"}}));
  // Compact lines, each ended by a line feed.
  const std::string text = read_file(journal);
  EXPECT_TRUE(text.ends_with("\"}\n"));
  EXPECT_EQ(text.find(": "), std::string::npos);
  EXPECT_NE(text.find(R"("members":["dev"],"org_id":"t1","template":"")"), std::string::npos) << text;
}

}  // namespace
}  // namespace zelt::agent_org
