#include "ai/agent_org/org_folder.hpp"

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::agent_org {
namespace {

std::vector<std::string> org_folder_journal_lines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::istringstream text(zelt::testing::read_file(file));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

// The decision line joins what the journal already holds, with its keys in their fixed order and
// the id as given; an id the folder check refuses writes nowhere, and a journal that cannot be
// written is not reported.
TEST(TicketDecisionJournal, AppendsOneLineInKeyOrderAndStaysSilentOnFailures) {
  zelt::testing::ScopedTempDir project;
  const auto journal = project / ".zelt-agent/org/team-a/journal.jsonl";
  zelt::testing::write_file(journal, "{\"event\":\"admin_action\"}\n");

  record_ticket_decision(project.path(), "team-a", "ticket-20260101-000000-abcdef", "approved", "web");
  record_ticket_decision(project.path(), "../escape", "t1", "approved", "web");
  record_ticket_decision(project.path(), "", "t1", "approved", "web");

  const auto lines = org_folder_journal_lines(journal);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(\{"event":"ticket_decision","org":"team-a","source":"web",)"
                                                    R"("status":"approved","ticket_id":"ticket-20260101-000000-abcdef",)"
                                                    R"("ts":"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d"\})")))
      << lines[1];
  EXPECT_FALSE(std::filesystem::exists(project / ".zelt-agent/escape"));

  // A folder where the journal should be: nothing is written, nothing thrown.
  std::filesystem::create_directories(project / ".zelt-agent/org/team-b/journal.jsonl");
  record_ticket_decision(project.path(), "team-b", "t1", "submitted", "web");
  EXPECT_TRUE(std::filesystem::is_directory(project / ".zelt-agent/org/team-b/journal.jsonl"));
}


TEST(OrgIds, TheIdRuleLooksAtTheTrimmedBytes) {
  constexpr const char* kLength = "org/work item id 不能为空且不能超过 64 字符";
  const std::string letters64(64, 'a');
  // 22 three-byte letters: 66 bytes; 21 of them: 63 bytes.
  std::string wide22;
  for (int i = 0; i < 22; ++i) wide22 += "团";
  const std::string wide21 = wide22.substr(3);
  const struct {
    std::string id;
    std::string error;  // empty: accepted
  } cases[] = {
      {letters64, ""},
      {letters64 + "a", kLength},
      {"", kLength},
      {"   ", kLength},
      {" team_1-x ", ""},
      {"a b", "非法 id `a b`（只允许字母/数字/-/_）"},
      {" a b ", "非法 id `a b`（只允许字母/数字/-/_）"},
      {"a/b", "非法 id `a/b`（只允许字母/数字/-/_）"},
      {wide21, "非法 id `" + wide21 + "`（只允许字母/数字/-/_）"},
      {wide22, kLength},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const auto checked = validate_org_id(c.id);
    EXPECT_EQ(checked ? std::string() : checked.error(), c.error);
  }
  // The folder joins the id as given: a padded id names no existing organisation.
  EXPECT_EQ(org_dir("/p", " a ").value(), std::filesystem::path("/p/.zelt-agent/org/ a "));
  EXPECT_EQ(org_dir("/p", "a").value(), std::filesystem::path("/p/.zelt-agent/org/a"));
}

class OrgProject : public ::testing::Test {
 protected:
  void add_org(const std::string& folder, const std::string& id) {
    zelt::testing::write_file(root() / ".zelt-agent/org" / folder / "org.json",
                              R"({"id":")" + id + R"(","name":"N","coordinator":"c","workspace":"w","roles":[]})");
  }
  const std::filesystem::path& root() const { return project_.path(); }
  std::string resolve_error(std::string_view id) const {
    const auto org = resolve_current_org(root(), id);
    return org ? std::string() : org.error();
  }

 private:
  zelt::testing::ScopedTempDir project_;
};

TEST_F(OrgProject, WithoutOrganisationsNothingResolves) {
  constexpr const char* kNone = "没有找到 org；请先 agent_org(action=init)";
  EXPECT_FALSE(first_org_id(root()));
  EXPECT_EQ(resolve_error(""), kNone);
  std::filesystem::create_directories(root() / ".zelt-agent/org/templates");
  std::filesystem::create_directories(root() / ".zelt-agent/org/.trash/old");
  zelt::testing::write_file(root() / ".zelt-agent/org/templates/x.json", "{}");
  std::filesystem::create_directories(root() / ".zelt-agent/org/dir/org.json");  // a folder is no file
  EXPECT_TRUE(list_project_org_dirs(root()).empty());
  EXPECT_EQ(resolve_error("  "), kNone);
}

TEST_F(OrgProject, TheFirstOrganisationByNameIsTheCurrentOne) {
  add_org("b", "b");
  add_org("a", "a");
  std::filesystem::create_directories(root() / ".zelt-agent/org/0");
  EXPECT_EQ(list_project_org_dirs(root()), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(first_org_id(root()), "a");
  EXPECT_EQ(resolve_current_org(root(), "").value().id, "a");
  EXPECT_EQ(resolve_current_org(root(), "  ").value().id, "a");
  EXPECT_EQ(resolve_current_org(root(), " b ").value().id, "b");
  EXPECT_GT(load_current_org(root(), "b").value().org_time, 0);
  EXPECT_EQ(existing_org_id(root(), " b "), "b");
  EXPECT_FALSE(existing_org_id(root(), "0"));

  const struct {
    const char* id;
    const char* error_start;
  } refusals[] = {
      {"ghost", "读取 "},
      {"a/b", "非法 id `a/b`"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.id);
    EXPECT_TRUE(resolve_error(r.id).starts_with(r.error_start)) << resolve_error(r.id);
  }
  EXPECT_NE(resolve_error("ghost").find("ghost/org.json 失败: "), std::string::npos) << resolve_error("ghost");

  // A definition that does not read, and a folder with a blank in its name that sorts first.
  zelt::testing::write_file(root() / ".zelt-agent/org/b/org.json", "{\"id\":\"b\"}");
  EXPECT_EQ(resolve_error("b"), "解析 org.json 失败: missing field `name` at line 1 column 10");
  add_org("0 x", "x");
  EXPECT_EQ(first_org_id(root()), "0 x");
  EXPECT_EQ(resolve_error(""), "非法 id `0 x`（只允许字母/数字/-/_）");
}

TEST_F(OrgProject, FilesAndLinesListTheirKeysInByteOrder) {
  const auto file = root() / "deep/folder/value.json";
  const nlohmann::json value = {{"zeta", 1}, {"alpha", {{"y", true}, {"b", nullptr}}}, {"mid", "x"}};
  ASSERT_TRUE(write_json_file(file, value));
  EXPECT_EQ(zelt::testing::read_file(file),
            "{\n  \"alpha\": {\n    \"b\": null,\n    \"y\": true\n  },\n  \"mid\": \"x\",\n  \"zeta\": 1\n}");
  const auto lines = root() / "org/backlog.jsonl";
  ASSERT_TRUE(append_jsonl(lines, value));
  ASSERT_TRUE(append_jsonl(lines, {{"event", "b"}, {"a", 1}}));
  EXPECT_EQ(zelt::testing::read_file(lines),
            "{\"alpha\":{\"b\":null,\"y\":true},\"mid\":\"x\",\"zeta\":1}\n{\"a\":1,\"event\":\"b\"}\n");
  ASSERT_TRUE(write_org_file(root() / "org/briefs/x.md", "# x\n"));
  EXPECT_EQ(zelt::testing::read_file(root() / "org/briefs/x.md"), "# x\n");

  // A file where a folder must be: the folder text names it.
  zelt::testing::write_file(root() / "blocker", "");
  const auto refused = write_json_file(root() / "blocker/inner/v.json", value);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("创建目录失败 " + (root() / "blocker/inner").string() + ": ")) << refused.error();
  const auto refused_line = append_jsonl(root() / "blocker/l.jsonl", value);
  ASSERT_FALSE(refused_line);
  EXPECT_TRUE(refused_line.error().starts_with("创建目录失败 ")) << refused_line.error();
}

TEST(OrgIds, WorkItemIdsCarryTheLocalSecondAndFourHexDigits) {
  const std::regex form(R"(wi-\d{8}-\d{6}-[0-9a-f]{4})");
  const std::string first = new_work_item_id();
  const std::string second = new_work_item_id();
  EXPECT_TRUE(std::regex_match(first, form)) << first;
  EXPECT_TRUE(std::regex_match(second, form)) << second;
  EXPECT_TRUE(validate_org_id(first).has_value());
}

}  // namespace
}  // namespace zelt::agent_org
