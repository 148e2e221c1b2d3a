// An organisation's shared memory on temporary projects: the write checks, the file's form, the
// lock between processes, recall with its order and visibility, the automatic recall and the
// rendering.
#include "ai/agent_org/org_memory_store.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ai/agent_org/org_folder.hpp"
#include "ai/agent_org/org_recall_log.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "base/utf8.hpp"

namespace zelt::agent_org {
namespace {

class OrgMemoryStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // lead coordinates; dev reports to lead; ops reports to lead.
    zelt::testing::write_file(root() / ".zelt-agent/org/acme/org.json",
                              R"({"id":"acme","name":"Acme","coordinator":"lead","workspace":"w","roles":[)"
                              R"({"id":"lead","name":"L","agent":"alice"},)"
                              R"({"id":"dev","name":"D","agent":"bob","reports_to":"lead"},)"
                              R"({"id":"ops","name":"O","agent":"carol","reports_to":"lead"}]})");
  }
  const std::filesystem::path& root() const { return project_.path(); }
  std::filesystem::path file() const { return root() / ".zelt-agent/org/acme/memory/records.json"; }
  std::expected<OrgMemoryRecord, std::string> add(std::string text, std::string scope = "org", std::string role = "",
                                                  double confidence = 0.6) {
    return add_org_memory(root(), "acme", NewOrgMemory{.scope = std::move(scope), .role = std::move(role),
                                                       .text = std::move(text), .confidence = confidence});
  }
  // Writes the records as given, for cases that need chosen times.
  void put(std::vector<OrgMemoryRecord> records) {
    ASSERT_TRUE(save_org_memory(file(), MemoryFile{.version = 1, .records = std::move(records)}));
  }
  std::vector<std::string> ids(const std::expected<std::vector<OrgMemoryRecord>, std::string>& records) {
    std::vector<std::string> out;
    if (!records) {
      ADD_FAILURE() << records.error();
      return out;
    }
    for (const auto& r : *records) out.push_back(r.id);
    return out;
  }

 private:
  zelt::testing::ScopedTempDir project_;
};

OrgMemoryRecord org_memory_test_record(std::string id, std::string scope, std::string role, std::string text,
                                       std::string created_at) {
  return OrgMemoryRecord{.id = std::move(id), .scope = std::move(scope), .role = std::move(role), .text = std::move(text),
                         .created_at = std::move(created_at)};
}

TEST_F(OrgMemoryStoreTest, AddingChecksScopeTextAndConfidence) {
  struct Case {
    const char* name;
    std::string scope;
    std::string text;
    double confidence;
    std::string error;  // empty: added
    std::string stored_scope;
  };
  const std::vector<Case> cases{
      {"upper case with blanks", "  ORG ", "a", 0.6, "", "org"},
      {"empty scope", "", "b", 0.6, "", "org"},
      {"role", "Role", "c", 0.6, "", "role"},
      {"unknown scope", "team", "d", 0.6, "未知记忆 scope `team`（可用 org / role / session）", ""},
      {"blank text", "org", "  \n ", 0.6, "记忆 text 不能为空", ""},
      {"16000 characters", "org", std::string(15999, 'x') + "é", 0.6, "", "org"},
      {"16001 characters", "org", std::string(16001, 'x'), 0.6, "记忆 text 超过 16000 字符上限", ""},
      {"confidence 1.0", "org", "e", 1.0, "", "org"},
      {"confidence 0.0", "org", "f", 0.0, "", "org"},
      {"confidence 1.01", "org", "g", 1.01, "confidence 必须在 0.0–1.0 之间", ""},
      {"confidence NaN", "org", "h", std::numeric_limits<double>::quiet_NaN(), "confidence 必须在 0.0–1.0 之间", ""},
  };
  std::size_t added = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto made = add(c.text, c.scope, "", c.confidence);
    if (!c.error.empty()) {
      EXPECT_EQ(made ? std::string() : made.error(), c.error);
      continue;
    }
    ASSERT_TRUE(made) << made.error();
    ++added;
    EXPECT_EQ(made->scope, c.stored_scope);
    EXPECT_EQ(made->source, "tool");
    EXPECT_TRUE(made->id.starts_with("mem-")) << made->id;
    EXPECT_EQ(made->id.size(), std::string("mem-20260101-120000-abcd").size()) << made->id;
  }
  EXPECT_EQ(list_org_memory(root(), "acme")->size(), added);
  EXPECT_EQ(add_org_memory(root(), "nope", NewOrgMemory{.text = "x"}).error(),
            resolve_current_org(root(), "nope").error());
}

TEST_F(OrgMemoryStoreTest, TagsAreCleanedInInputOrder) {
  std::vector<std::string> tags;
  for (int i = 1; i <= 19; ++i) tags.push_back(fmt::format(" t{} ", i));
  tags[4] = "T1";                    // the fifth repeats the first in another case
  tags[5] = std::string(41, 'k');    // the sixth is too long
  const auto made = add_org_memory(root(), "", NewOrgMemory{.text = "tagged", .tags = tags});
  ASSERT_TRUE(made) << made.error();
  const std::vector<std::string> expected{"t1", "t2", "t3", "t4", "t7", "t8", "t9", "t10", "t11", "t12", "t13", "t14"};
  EXPECT_EQ(made->tags, expected);
}

TEST_F(OrgMemoryStoreTest, TheFileItsFormAndItsVersion) {
  EXPECT_EQ(list_org_memory(root(), "acme").value(), std::vector<OrgMemoryRecord>{});
  EXPECT_FALSE(std::filesystem::exists(file()));
  const auto made = add("use tabs");
  ASSERT_TRUE(made);
  const std::string text = zelt::testing::read_file(file());
  EXPECT_TRUE(text.starts_with("{\n  \"version\": 1,\n  \"records\": [\n    {\n      \"id\": \"" + made->id + "\",\n"
                               "      \"scope\": \"org\",\n      \"role\": \"\",\n      \"source\": \"tool\",\n"
                               "      \"text\": \"use tabs\",\n"))
      << text;
  EXPECT_NE(text.find("\"confidence\": 0.6,\n      \"tags\": [],\n      \"supersedes\": null,\n      \"withdrawn\": false,\n"
                      "      \"withdrawn_at\": null,\n      \"withdrawn_reason\": null\n    }\n  ]\n}"),
            std::string::npos)
      << text;
  zelt::testing::write_file(file(), R"({"version":2,"records":[]})");
  EXPECT_EQ(list_org_memory(root(), "acme").error(), "org 记忆版本 2 不兼容（期望 1）");
  EXPECT_EQ(add("x").error(), "org 记忆版本 2 不兼容（期望 1）");
  EXPECT_EQ(zelt::testing::read_file(file()), R"({"version":2,"records":[]})") << "a refused write leaves the file";
  zelt::testing::write_file(file(), R"({"version":1})");
  EXPECT_TRUE(list_org_memory(root(), "acme").error().starts_with("解析 org 记忆失败 " + file().string() + ": missing field `records`"))
      << list_org_memory(root(), "acme").error();
}

TEST_F(OrgMemoryStoreTest, CorrectingSupersedesAndWithdrawingWritesOnce) {
  const auto first = add("deploy with make release", "role", "dev");
  ASSERT_TRUE(first);
  const auto second = correct_org_memory(root(), "acme", " " + first->id + " ", "", "deploy with make ship", 0.9);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->supersedes, first->id);
  EXPECT_EQ(second->scope, "role");
  EXPECT_EQ(second->role, "dev");
  EXPECT_FLOAT_EQ(second->confidence, 0.9F);
  EXPECT_EQ(ids(recall_org_memory(root(), "acme", "deploy", "", 5, false)), std::vector<std::string>{second->id});
  EXPECT_EQ(ids(recall_org_memory(root(), "acme", "deploy", "", 5, true)).size(), 2u);
  EXPECT_EQ(correct_org_memory(root(), "acme", "mem-x", "", "t", std::nullopt).error(), "记忆 `mem-x` 不存在");

  const auto withdrawn = withdraw_org_memory(root(), "acme", second->id, "  outdated ");
  ASSERT_TRUE(withdrawn);
  EXPECT_TRUE(withdrawn->withdrawn);
  EXPECT_EQ(withdrawn->withdrawn_reason, "outdated");
  const std::string written = zelt::testing::read_file(file());
  const auto time = std::filesystem::last_write_time(file());
  const auto again = withdraw_org_memory(root(), "acme", second->id, "other");
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *withdrawn);
  EXPECT_EQ(zelt::testing::read_file(file()), written);
  EXPECT_EQ(std::filesystem::last_write_time(file()), time);
  EXPECT_EQ(correct_org_memory(root(), "acme", second->id, "", "t", std::nullopt).error(),
            "记忆 `" + second->id + "` 已撤回，不能再更正");
  EXPECT_EQ(add_org_memory(root(), "acme", NewOrgMemory{.text = "t", .supersedes = second->id}).error(),
            "要替代的记忆 `" + second->id + "` 已撤回");
  EXPECT_EQ(add_org_memory(root(), "acme", NewOrgMemory{.text = "t", .supersedes = "mem-none"}).error(),
            "要替代的记忆 `mem-none` 不存在");
  EXPECT_EQ(withdraw_org_memory(root(), "acme", "mem-none", "").error(), "记忆 `mem-none` 不存在");
}

TEST_F(OrgMemoryStoreTest, RecallScoresOrdersAndCuts) {
  std::vector<OrgMemoryRecord> records{
      org_memory_test_record("m-old", "org", "", "Deploy on fridays", "2026-01-01 10:00:00"),
      org_memory_test_record("m-new", "org", "", "deploy on mondays", "2026-01-02 10:00:00"),
      org_memory_test_record("m-other", "org", "", "unrelated words", "2026-01-03 10:00:00"),
      org_memory_test_record("m-tag", "org", "", "tagged only", "2026-01-04 10:00:00"),
  };
  records[3].tags = {"DEPLOYMENT"};
  put(records);
  // Case is ignored; equal scores come out newest first; the tag alone scores 2.
  EXPECT_EQ(ids(recall_org_memory(root(), "acme", " DEPLOY ", "", 5, false)),
            (std::vector<std::string>{"m-new", "m-old", "m-tag"}));
  EXPECT_EQ(ids(recall_org_memory(root(), "acme", "", "", 5, false)),
            (std::vector<std::string>{"m-tag", "m-other", "m-new", "m-old"}));
  EXPECT_EQ(ids(recall_org_memory(root(), "acme", "deploy", "", 0, false)).size(), 1u);
  EXPECT_EQ(ids(recall_org_memory(root(), "acme", "", "role", 5, false)).size(), 0u);

  std::vector<OrgMemoryRecord> many;
  for (int i = 0; i < 25; ++i)
    many.push_back(org_memory_test_record(fmt::format("m{}", i), "org", "", "same", fmt::format("2026-01-01 10:00:{:02}", i)));
  put(many);
  EXPECT_EQ(ids(recall_org_memory(root(), "acme", "same", "", 50, false)).size(), 20u);
}

TEST_F(OrgMemoryStoreTest, MembersSeeTheirRolesRecords) {
  put({org_memory_test_record("o1", "org", "", "note org", "2026-01-01 10:00:01"),
       org_memory_test_record("d1", "role", "dev", "note dev role", "2026-01-01 10:00:02"),
       org_memory_test_record("p1", "role", "ops", "note ops role", "2026-01-01 10:00:03"),
       org_memory_test_record("s1", "session", "dev", "note dev session", "2026-01-01 10:00:04"),
       org_memory_test_record("x1", "team", "dev", "note odd scope", "2026-01-01 10:00:05")});
  const auto as = [&](std::string_view member, std::string_view scope) {
    return recall_org_memory_as_member(root(), "acme", member, "note", scope, 20, false);
  };
  EXPECT_EQ(ids(as("bob", "role")), std::vector<std::string>{"d1"});
  EXPECT_EQ(ids(as("dev", "")), (std::vector<std::string>{"s1", "d1", "o1"}));
  EXPECT_EQ(ids(as("alice", "")), (std::vector<std::string>{"s1", "p1", "d1", "o1"}));
  EXPECT_EQ(ids(as("stranger", "")), std::vector<std::string>{"o1"});
  EXPECT_EQ(ids(as("", "ORG")), std::vector<std::string>{"o1"});
  EXPECT_EQ(as("stranger", "Session").error(), "当前角色无权读取 scope=`session` 的 org 记忆");
  EXPECT_EQ(as("alice", "team").error(), "当前角色无权读取 scope=`team` 的 org 记忆");
}

TEST_F(OrgMemoryStoreTest, AutomaticRecallFitsTheBudgetAndSkipsWhatThePromptHolds) {
  put({org_memory_test_record("a1", "org", "", "release via make ship", "2026-01-01 10:00:03"),
       org_memory_test_record("a2", "org", "", "release notes go in CHANGES", "2026-01-01 10:00:02"),
       org_memory_test_record("a3", "role", "ops", "release keys live with ops", "2026-01-01 10:00:01")});
  const std::string header = "\n\n## 团队共享记忆（按当前任务自动召回）\n";
  const std::string line1 = "- [a1] scope=org role= confidence=0.6: release via make ship\n";
  const std::string line2 = "- [a2] scope=org role= confidence=0.6: release notes go in CHANGES\n";
  EXPECT_EQ(auto_recall_org_memory(root(), "acme", "bob", "release", 1500, "", false), header + line1 + line2);
  const std::size_t fits_one = base::count_code_points(header + line1);
  EXPECT_EQ(auto_recall_org_memory(root(), "acme", "bob", "release", fits_one - 1, "", false), std::nullopt);
  EXPECT_EQ(auto_recall_org_memory(root(), "acme", "bob", "release", fits_one, "", false), header + line1);
  EXPECT_EQ(auto_recall_org_memory(root(), "acme", "bob", "release", 1500, "we said: release via make ship", true),
            "\n\n## Team shared memory (auto-recalled for this task)\n" + line2);
  EXPECT_EQ(auto_recall_org_memory(root(), "acme", "bob", "  ", 1500, "", false), std::nullopt);
  EXPECT_EQ(auto_recall_org_memory(root(), "acme", "bob", "release", 0, "", false), std::nullopt);
  EXPECT_EQ(auto_recall_org_memory(root(), "ghost", "bob", "release", 1500, "", false), std::nullopt);
  const auto kept = recalled_items("bob", root().string());
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0], (RecalledItem{"org", "a1", "release via make ship", "org", "auto_recall", root().string(), 1, 0.6F, false}));
}

TEST(OrgMemoryRendering, HeaderTagsSupersessionAndWithdrawal) {
  OrgMemoryRecord r = org_memory_test_record("m1", "role", "dev", "body", "2026-01-01 10:00:00");
  EXPECT_EQ(format_org_memory_record(r), "[m1] scope=role role=dev source=tool confidence=0.6 created=2026-01-01 10:00:00\nbody");
  r.tags = {"a", "b"};
  r.supersedes = "m0";
  r.withdrawn = true;
  r.withdrawn_at = "2026-01-02 09:00:00";
  r.withdrawn_reason = "";
  EXPECT_EQ(format_org_memory_record(r), "[m1] scope=role role=dev source=tool confidence=0.6 created=2026-01-01 10:00:00"
                                         " tags=a,b supersedes=m0 withdrawn=true at=2026-01-02 09:00:00\nbody");
  r.withdrawn_reason = "old";
  EXPECT_TRUE(format_org_memory_record(r).ends_with(" at=2026-01-02 09:00:00 reason=old\nbody"));
}

TEST(OrgRecallLog, WindowDuplicatesAndTheBound) {
  const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  const RecalledItem a{"org", "a", "s", "org", "auto_recall", "", 1, 0.5F, false};
  RecalledItem b = a;
  b.id = "b";
  record_recalled_items_at("log-agent", std::nullopt, std::vector{a, a}, t0);
  record_recalled_items_at("log-agent", std::nullopt, std::vector{b}, t0 + std::chrono::seconds(300));
  EXPECT_EQ(recalled_items("log-agent", std::nullopt), (std::vector{a, b}));
  record_recalled_items_at("log-agent", std::nullopt, std::vector{b}, t0 + std::chrono::seconds(301));
  EXPECT_EQ(recalled_items("log-agent", std::nullopt), std::vector{b}) << "a list older than 300 s starts afresh";
  EXPECT_TRUE(recalled_items("log-agent", "/p").empty());
  for (int i = 0; i < 40; ++i) record_recalled_items_at(fmt::format("log-{:02}", i), "/p", std::vector{a}, t0);
  EXPECT_TRUE(recalled_items("log-00", "/p").empty()) << "the smallest keys are dropped past 32";
  EXPECT_EQ(recalled_items("log-39", "/p"), std::vector{a});
}

// Two processes add 50 records each to one organisation at the same time: every record stays.
TEST_F(OrgMemoryStoreTest, TwoProcessesAddingKeepEveryRecord) {
  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failures = 0;
      for (int i = 0; i < 50; ++i)
        if (!add(fmt::format("process {} record {}", p, i))) ++failures;
      ::_exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(list_org_memory(root(), "acme")->size(), 100u);
}

}  // namespace
}  // namespace zelt::agent_org
