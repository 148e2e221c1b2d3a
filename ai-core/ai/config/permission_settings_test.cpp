// The permission set and its sub-records on both roads and through every writer: the required
// keys, the missing-key values that differ from the record default (sudo deliberately not among
// them), the positional forms' length texts, the tool modes, and the keys the writer leaves out.
#include "ai/config/permission_settings.hpp"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/feature_records_testing.hpp"

namespace zelt::config {
namespace {

using testing::error_both;
using testing::expect_round_trips;
using testing::read_both;

constexpr const char* kRequiredOnly =
    R"({"file": {"read": true, "write": false}, "project": {"read": true, "write": true}, "system": {"shell": false}})";

// kRequiredOnly with `extra` members appended inside the object.
std::string required_with(const std::string& extra) {
  std::string text = kRequiredOnly;
  text.insert(text.size() - 1, ", " + extra);
  return text;
}

// What a set holding only the required keys reads as.
PermissionSet required_only() {
  PermissionSet p;
  p.file = {.read = true, .write = false};
  p.project = {.read = true, .write = true};
  p.system = {.shell = false, .sudo = false, .sudo_password = ""};
  p.app = {.control = true};
  p.network = {.web_search = true};
  return p;
}

TEST(PermissionSet, MissingKeysDifferFromTheRecordDefaultExceptForSudo) {
  const PermissionSet p = read_both<PermissionSet>(kRequiredOnly);
  EXPECT_EQ(p, required_only());
  EXPECT_TRUE(p.app.control);
  EXPECT_TRUE(p.network.web_search);
  // A trimmed file must not switch sudo on: a missing `sudo` reads as false.
  EXPECT_FALSE(p.system.sudo);
  EXPECT_FALSE(p.memory.sensitive_read);
  EXPECT_EQ(p.security, SecurityPolicySettings{});
  EXPECT_TRUE(p.security.block_destructive);
  EXPECT_TRUE(p.tool_overrides.empty());
  EXPECT_TRUE(p.allowed_write_prefixes.empty());
  EXPECT_FALSE(p.user_customized);

  // An empty sub-record reads like the missing one.
  EXPECT_EQ(read_both<PermissionSet>(required_with(R"("app": {}, "network": {}, "memory": {}, "security": {})")),
            required_only());
  EXPECT_FALSE(read_both<PermissionSet>(required_with(R"("app": {"control": false})")).app.control);

  // The record default (a configuration without a file) holds all three off.
  const PermissionSet record_default;
  EXPECT_FALSE(record_default.app.control);
  EXPECT_FALSE(record_default.network.web_search);
  EXPECT_FALSE(record_default.system.sudo);
  EXPECT_FALSE(record_default.system.shell);
  EXPECT_TRUE(record_default.file.read);
  EXPECT_FALSE(record_default.file.write);
  EXPECT_TRUE(record_default.project.read);
  EXPECT_FALSE(record_default.project.write);
}

TEST(PermissionSet, ReadsSubRecordsOverridesAndPrefixes) {
  const PermissionSet p = read_both<PermissionSet>(
      R"({"file": {"read": false, "write": true, "execute": true}, "project": [true, false],)"
      R"( "system": {"shell": true, "sudo": true, "sudo_password": "zeltv0_enc$pw"}, "tool_overrides":)"
      R"( [{"tool_name": "shell", "mode": "Deny"}, {"tool_name": "shell", "mode": {"Allow": null}}, ["x", "Confirm"]],)"
      R"( "security": {"block_destructive": false}, "memory": [true], "allowed_write_prefixes": ["C:\\work", "/tmp/a"],)"
      R"( "user_customized": true})");
  EXPECT_EQ(p.file, (FilePermission{.read = false, .write = true}));  // `execute` is dropped
  EXPECT_EQ(p.project, (ProjectPermission{.read = true, .write = false}));
  EXPECT_EQ(p.system, (SystemPermission{.shell = true, .sudo = true, .sudo_password = "zeltv0_enc$pw"}));
  EXPECT_EQ(p.tool_overrides, (std::vector<ToolPermissionOverride>{{"shell", ToolPermissionMode::Deny},
                                                                    {"shell", ToolPermissionMode::Allow},
                                                                    {"x", ToolPermissionMode::Confirm}}));
  EXPECT_EQ(p.security, (SecurityPolicySettings{.allow_curl_wget = false,
                                                .allow_pipe_to_shell = false,
                                                .allow_base64_exec = false,
                                                .block_destructive = false}));
  EXPECT_TRUE(p.memory.sensitive_read);
  EXPECT_EQ(p.allowed_write_prefixes, (std::vector<std::string>{"C:\\work", "/tmp/a"}));  // stored as written
  EXPECT_TRUE(p.user_customized);
}

TEST(PermissionSet, PositionalFormsNeedTheirRequiredElements) {
  EXPECT_EQ(read_both<PermissionSet>(R"([{"read": true, "write": false}, [true, true], {"shell": false}])"),
            required_only());
  EXPECT_EQ(read_both<SystemPermission>("[true]"), (SystemPermission{.shell = true, .sudo = false, .sudo_password = ""}));
  EXPECT_EQ(read_both<SystemPermission>(R"({"shell": true})"), (SystemPermission{.shell = true, .sudo = false, .sudo_password = ""}));
  EXPECT_EQ(read_both<AppPermission>("[]"), AppPermission{.control = true});
  EXPECT_EQ(read_both<NetworkPermission>("[]"), NetworkPermission{.web_search = true});
  EXPECT_EQ(read_both<MemoryPermission>("[]"), MemoryPermission{.sensitive_read = false});
  EXPECT_EQ(read_both<SecurityPolicySettings>("[]"), SecurityPolicySettings{});
  EXPECT_EQ(read_both<SecurityPolicySettings>("[true, true]"),
            (SecurityPolicySettings{.allow_curl_wget = true, .allow_pipe_to_shell = true}));
  EXPECT_EQ(read_both<ToolPermissionOverride>(R"(["x", "Confirm"])"),
            (ToolPermissionOverride{"x", ToolPermissionMode::Confirm}));

  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"([{"read": true, "write": true}])", "invalid length 1, expected struct PermissionSet with 10 elements"},
      {R"([{"read": true, "write": true}, [true, true]])",
       "invalid length 2, expected struct PermissionSet with 10 elements"},
      {R"({"file": [true]})", "invalid length 1, expected struct FilePermission with 2 elements"},
      {R"({"file": [true, true], "project": []})", "invalid length 0, expected struct ProjectPermission with 2 elements"},
      {R"({"file": [true, true], "project": [true, true], "system": []})",
       "invalid length 0, expected struct SystemPermission with 3 elements"},
      {R"({"file": [true, true], "project": [true, true], "system": [true], "tool_overrides": [["x"]]})",
       "invalid length 1, expected struct ToolPermissionOverride with 2 elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_both<PermissionSet>(c.text), c.error);
  }
  const char* eleven = R"([[true,true],[true,true],[true],[],[],[],[],[],[],false,1])";
  EXPECT_EQ(testing::read_value<PermissionSet>(eleven).error().message,
            "invalid length 11, expected fewer elements in array");
  // The text road stops at the surplus element as a syntax error.
  auto eleven_text = testing::read_text<PermissionSet>(eleven);
  ASSERT_FALSE(eleven_text);
  EXPECT_EQ(eleven_text.error().message, "trailing characters at line 1 column 57");
  EXPECT_EQ(testing::read_value<NetworkPermission>("[true, true]").error().message,
            "invalid length 2, expected fewer elements in array");
}

TEST(PermissionSet, ErrorsNameTheFirstMissingKeyOrTheBadValue) {
  const struct {
    std::string text;
    const char* error;
  } cases[] = {
      {"{}", "missing field `file`"},
      {R"({"file": {"read": true, "write": true}})", "missing field `project`"},
      {R"({"file": {"read": true, "write": true}, "project": {"read": true, "write": true}})", "missing field `system`"},
      {R"({"file": {"read": true}, "project": {"read": true, "write": true}, "system": {"shell": true}})",
       "missing field `write`"},
      {R"({"file": {"read": true, "write": true}, "project": {"read": true, "write": true}, "system": {"sudo": true}})",
       "missing field `shell`"},
      {R"({"file": {"read": true, "write": true}, "project": {"read": true, "write": true}, "system": {"shell": true, "sudo_password": null}})",
       "invalid type: null, expected a string"},
      {required_with(R"("tool_overrides": [{"tool_name": "x", "mode": "deny"}])"),
       "unknown variant `deny`, expected one of `Allow`, `Confirm`, `Deny`"},
      {required_with(R"("tool_overrides": [{"tool_name": "x", "mode": "ALLOW"}])"),
       "unknown variant `ALLOW`, expected one of `Allow`, `Confirm`, `Deny`"},
      {required_with(R"("tool_overrides": [{"tool_name": "x"}])"), "missing field `mode`"},
      {required_with(R"("tool_overrides": [{"mode": "Deny"}])"), "missing field `tool_name`"},
      {required_with(R"("tool_overrides": null)"), "invalid type: null, expected a sequence"},
      {required_with(R"("allowed_write_prefixes": null)"), "invalid type: null, expected a sequence"},
      {required_with(R"("allowed_write_prefixes": [1])"), "invalid type: integer `1`, expected a string"},
      {required_with(R"("user_customized": null)"), "invalid type: null, expected a boolean"},
      {required_with(R"("app": null)"), "invalid type: null, expected struct AppPermission"},
      {required_with(R"("network": "on")"), "invalid type: string \"on\", expected struct NetworkPermission"},
      {required_with(R"("memory": 1)"), "invalid type: integer `1`, expected struct MemoryPermission"},
      {required_with(R"("security": {"block_destructive": 0})"), "invalid type: integer `0`, expected a boolean"},
      {required_with(R"("security": false)"), "invalid type: boolean `false`, expected struct SecurityPolicySettings"},
      {R"({"file": "rw", "project": {}, "system": {}})", "invalid type: string \"rw\", expected struct FilePermission"},
      {"null", "invalid type: null, expected struct PermissionSet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_both<PermissionSet>(c.text), c.error);
  }
}

TEST(PermissionSet, WriterLeavesOutEmptyListsAndAnEmptySudoPassword) {
  const PermissionSet defaults;
  const std::string compact = record::to_text_compact(defaults);
  EXPECT_EQ(compact,
            R"({"file":{"read":true,"write":false},"project":{"read":true,"write":false},)"
            R"("system":{"shell":false,"sudo":false},"app":{"control":false},"network":{"web_search":false},)"
            R"("security":{"allow_curl_wget":false,"allow_pipe_to_shell":false,"allow_base64_exec":false,)"
            R"("block_destructive":true},"memory":{"sensitive_read":false},"user_customized":false})");
  EXPECT_EQ(record::to_json(defaults).size(), 8u);
  // Written without `app.control` false would read back as true; the writer always writes it.
  EXPECT_EQ(read_both<PermissionSet>(compact), defaults);
  expect_round_trips(defaults);

  PermissionSet p = required_only();
  p.system = {.shell = true, .sudo = true, .sudo_password = "口令"};
  p.tool_overrides = {{"shell", ToolPermissionMode::Deny}, {"write_file", ToolPermissionMode::Confirm}};
  p.allowed_write_prefixes = {"/work/a", "/work/a"};
  p.security.allow_base64_exec = true;
  p.memory.sensitive_read = true;
  p.user_customized = true;
  expect_round_trips(p);
  const nlohmann::json value = record::to_json(p);
  EXPECT_EQ(value.size(), 10u);
  EXPECT_EQ(value["system"]["sudo_password"], "口令");
  EXPECT_EQ(value["tool_overrides"][0]["mode"], "Deny");
}

}  // namespace
}  // namespace zelt::config
