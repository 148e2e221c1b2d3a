#include "ai/permissions/tool_grant_store.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/log_lines_testing.hpp"
#include "ai/permissions/tool_grants.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::permissions {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_text(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

json grant_json(std::string_view tool) {
  const auto fingerprint = tool_grant_fingerprint(tool);
  return {{"tool", tool},       {"origin", "builtin"},   {"fingerprint", fingerprint ? fingerprint->fingerprint : "x"},
          {"granted_at", 100},  {"source", "settings"}};
}

// A fresh data directory for each test; the process-wide store follows the change of directory.
class ToolGrantStoreTest : public ::testing::Test {
 protected:
  zelt::testing::ScopedTempDir dir_;
  zelt::testing::ScopedEnv data_{"ZELT_DATA_DIR", dir_.path().string()};

  std::vector<std::string> listed_tools() {
    std::vector<std::string> names;
    for (const auto& listing : list_tool_grants()) names.push_back(listing.grant.tool);
    return names;
  }
};

TEST_F(ToolGrantStoreTest, PathsLieInTheAiFolder) {
  EXPECT_EQ(tool_grants_path(), dir_ / "ai/tool_grants.json");
  EXPECT_EQ(tool_grants_lock_path(), dir_ / "ai/tool_grants.json.lock");
  EXPECT_EQ(tool_grants_backup_path(), dir_ / "ai/tool_grants.json.corrupt.bak");
  EXPECT_EQ(tool_grants_audit_path(), dir_ / "ai/tool_grants_audit.jsonl");
}

TEST_F(ToolGrantStoreTest, NoFileListsNothingAndTheFirstGrantWritesVersionOne) {
  EXPECT_TRUE(list_tool_grants().empty());
  EXPECT_FALSE(fs::exists(tool_grants_path()));

  ASSERT_TRUE(create_tool_grant("read_file", false, GrantSource::Cli, "", std::nullopt));
  const auto text = read_text(tool_grants_path());
  const auto file = json::parse(text);
  EXPECT_EQ(file["version"], 1);
  // Pretty with two spaces, nulls written out.
  EXPECT_NE(text.find("\n  \"grants\": {\n    \"read_file\": {\n      \"tool\": \"read_file\","), std::string::npos)
      << text;
  EXPECT_TRUE(file["grants"]["read_file"]["expires_at"].is_null());
  EXPECT_TRUE(file["grants"]["read_file"]["reviewed_at"].is_null());
  EXPECT_EQ(file["grants"]["read_file"]["note"], "");
}

TEST_F(ToolGrantStoreTest, AnAliasKeyIsReKeyedUnderTheCanonicalName) {
  json grant = grant_json("email");
  grant["tool"] = "send_email";
  write_text(tool_grants_path(), json{{"version", 1}, {"grants", {{"send_email", grant}}}}.dump());

  EXPECT_EQ(listed_tools(), std::vector<std::string>{"email"});
  ASSERT_TRUE(create_tool_grant("read_file", false, GrantSource::Cli, "", std::nullopt));
  const auto file = json::parse(read_text(tool_grants_path()));
  EXPECT_FALSE(file["grants"].contains("send_email"));
  EXPECT_EQ(file["grants"]["email"]["tool"], "email");
}

TEST_F(ToolGrantStoreTest, AnUnknownVersionIsReadOnlyAndLeavesTheFileAlone) {
  config::testing::LogLines log;
  const auto original = json{{"version", 2}, {"grants", {{"read_file", grant_json("read_file")}}}}.dump();
  write_text(tool_grants_path(), original);

  EXPECT_TRUE(list_tool_grants().empty());
  const auto created = create_tool_grant("web_search", false, GrantSource::Cli, "", std::nullopt);
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().message, "工具授权文件版本未知，只读；拒绝写入");
  EXPECT_EQ(read_text(tool_grants_path()), original);
  EXPECT_EQ(log.count("[ai.tool_grant] tool grants file version 2 is unknown (expected 1); read-only"), 1u);
  EXPECT_FALSE(fs::exists(tool_grants_audit_path()));
}

TEST_F(ToolGrantStoreTest, InvalidJsonIsBackedUpAndTheNextSaveReplacesIt) {
  config::testing::LogLines log;
  write_text(tool_grants_path(), "{not json");

  EXPECT_TRUE(list_tool_grants().empty());
  EXPECT_EQ(read_text(tool_grants_backup_path()), "{not json");
  EXPECT_EQ(log.count(fmt::format("[ai.tool_grant] failed to parse tool grants (backup at {}): ",
                                  tool_grants_backup_path().string())),
            1u);
  EXPECT_EQ(log.count("; running with an empty set"), 1u);

  ASSERT_TRUE(create_tool_grant("read_file", false, GrantSource::Cli, "", std::nullopt));
  EXPECT_EQ(json::parse(read_text(tool_grants_path()))["grants"].size(), 1u);
}

TEST_F(ToolGrantStoreTest, OptionalKeysDefaultAndAMissingSourceMakesTheFileUnparsable) {
  write_text(tool_grants_path(), json{{"grants", {{"read_file", grant_json("read_file")}}}}.dump());
  const auto listing = list_tool_grants();
  ASSERT_EQ(listing.size(), 1u);
  EXPECT_FALSE(listing[0].grant.skip_confirm);
  EXPECT_EQ(listing[0].grant.note, std::nullopt);
  EXPECT_EQ(listing[0].grant.expires_at, std::nullopt);
  EXPECT_EQ(listing[0].grant.reviewed_at, std::nullopt);
  EXPECT_EQ(listing[0].status, ToolGrantStatus::Active);

  config::testing::LogLines log;
  json without_source = grant_json("web_search");
  without_source.erase("source");
  write_text(tool_grants_path(),
             json{{"grants", {{"read_file", grant_json("read_file")}, {"web_search", without_source}}}}.dump());
  EXPECT_TRUE(list_tool_grants().empty());
  EXPECT_EQ(log.count("missing field `source`"), 1u);
}

TEST_F(ToolGrantStoreTest, TwoProcessesGrantingDifferentToolsBothLand) {
  ASSERT_TRUE(list_tool_grants().empty());
  const char* tools[] = {"read_file", "web_search"};
  std::vector<pid_t> children;
  for (const char* tool : tools) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      bool ok = true;
      for (int i = 0; i < 5 && ok; ++i) ok = create_tool_grant(tool, false, GrantSource::Cli, "", std::nullopt).has_value();
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(listed_tools(), (std::vector<std::string>{"read_file", "web_search"}));
}

TEST_F(ToolGrantStoreTest, AHandEditIsSeenAndTheOwnSaveDoesNotReload) {
  ASSERT_TRUE(create_tool_grant("read_file", false, GrantSource::Cli, "", std::nullopt));
  // The own save recorded the file's stamp: a listing now works on the store as it is.
  const auto stamp_before = with_grant_lock([](ToolGrantStore& store) { return store.modified; });
  ASSERT_TRUE(stamp_before);
  EXPECT_EQ(listed_tools(), std::vector<std::string>{"read_file"});
  EXPECT_EQ(with_grant_lock([](ToolGrantStore& store) { return store.modified; }), stamp_before);

  auto file = json::parse(read_text(tool_grants_path()));
  file["grants"]["web_search"] = grant_json("web_search");
  write_text(tool_grants_path(), file.dump(2));
  EXPECT_EQ(listed_tools(), (std::vector<std::string>{"read_file", "web_search"}));
}

TEST_F(ToolGrantStoreTest, AFailedSaveRollsTheChangeBack) {
  ASSERT_TRUE(create_tool_grant("read_file", false, GrantSource::Cli, "", std::nullopt));
  // A folder in place of the file makes the atomic write fail.
  fs::remove(tool_grants_path());
  fs::create_directories(tool_grants_path() / "blocker");
  const auto created = create_tool_grant("web_search", false, GrantSource::Cli, "", std::nullopt);
  EXPECT_FALSE(created);
  const auto in_memory = with_grant_lock([](ToolGrantStore& store) { return store.grants.size(); });
  EXPECT_EQ(in_memory, 0u);  // the file vanished (reload: empty) and the failed grant is not in force
}

TEST_F(ToolGrantStoreTest, AuditLinesAreCompactWithSortedKeysAndNoNote) {
  ASSERT_TRUE(create_tool_grant("read_file", false, GrantSource::Card, "my note", std::nullopt));
  ASSERT_TRUE(revoke_tool_grant("read_file"));
  const auto text = read_text(tool_grants_audit_path());
  std::istringstream lines(text);
  std::string line;
  std::vector<json> entries;
  while (std::getline(lines, line)) {
    EXPECT_EQ(line.find(' '), std::string::npos) << line;
    entries.push_back(json::parse(line));
  }
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]["event"], "created");
  EXPECT_EQ(entries[1]["event"], "revoked");
  EXPECT_EQ(entries[0]["source"], "card");
  EXPECT_TRUE(entries[0]["old_fingerprint"].is_null());
  EXPECT_FALSE(entries[0].contains("note"));
  EXPECT_EQ(text.substr(0, 24), "{\"event\":\"created\",\"expi");
}

}  // namespace
}  // namespace zelt::permissions
