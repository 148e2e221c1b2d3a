#include "ai/permissions/permission_hook.hpp"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "base/hash.hpp"
#include "base/record/record.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "log/log.hpp"
#include "log/test_support.hpp"

namespace zelt::permissions {
namespace {

using Json = nlohmann::json;
using K = HookVerdictKind;

const TenantScope kScope{"acme", "ws-1", "alice", "dev", 7};

class PermissionHookTest : public ::testing::Test {
 protected:
  PermissionHookTest() {
    log::ensure_log_initialized();
    log_start_ = log::testing::read_file(log::current_log_path()).size();
  }

  // A hook whose command runs the script `body` written to a file of the temporary folder.
  PermissionHookSettings script(const std::string& body, bool fail_closed = false) {
    const auto file = dir_.path() / ("hook" + std::to_string(++scripts_) + ".sh");
    log::testing::write_file(file, body);
    return PermissionHookSettings{.command = "sh '" + file.string() + "'", .fail_closed = fail_closed};
  }

  std::optional<HookVerdict> run(const PermissionHookSettings& settings, const Json& args = Json::object()) {
    return run_permission_hook(settings, "read_file", args, kScope);
  }

  std::string logged() const { return log::testing::read_file(log::current_log_path()).substr(log_start_); }

  zelt::testing::ScopedTempDir dir_;
  int scripts_ = 0;
  std::size_t log_start_ = 0;
};

TEST_F(PermissionHookTest, DecisionWordsAndReasons) {
  const struct {
    const char* name;
    const char* body;
    std::optional<HookVerdict> verdict;
  } cases[] = {
      {"capitals with blanks", R"(echo '{"decision":"  ALLOW  "}')", HookVerdict{K::Allow, ""}},
      {"Yes drops the reason", R"(echo '{"decision":"Yes","reason":"fine"}')", HookVerdict{K::Allow, ""}},
      {"approve", R"(echo '{"decision":"approve"}')", HookVerdict{K::Allow, ""}},
      {"deny without reason", R"(echo '{"decision":"deny"}')", HookVerdict{K::Deny, "租户权限 hook 拒绝"}},
      {"reject with reason", R"(echo '{"decision":"reject","reason":"no prod"}')", HookVerdict{K::Deny, "no prod"}},
      {"ask with trimmed reason", R"(echo '{"decision":"ask","reason":"  看一下  "}')",
       HookVerdict{K::Ask, "看一下"}},
      {"confirm without reason", R"(echo '{"decision":"confirm","reason":3}')",
       HookVerdict{K::Ask, "租户权限 hook 要求确认"}},
      {"two blank lines then no", "printf '\\n  \\r\\n{\"decision\":\"no\"}\\r\\n'", HookVerdict{K::Deny, "租户权限 hook 拒绝"}},
      {"later lines ignored", "echo '{\"decision\":\"allow\"}'; echo 'garbage'", HookVerdict{K::Allow, ""}},
      {"exit status decides nothing", "echo '{\"decision\":\"allow\"}'; exit 3", HookVerdict{K::Allow, ""}},
      {"decision true is unknown", R"(echo '{"decision":true}')", std::nullopt},
      {"array reply has no members", R"(echo '["allow"]')", std::nullopt},
      {"plain text first", "echo 'not JSON'; echo '{\"decision\":\"allow\"}'", std::nullopt},
      {"trailing text after the value", R"(echo '{"decision":"allow"} x')", std::nullopt},
      {"reply only on standard error", R"(echo '{"decision":"allow"}' >&2)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(script(c.body)), c.verdict);
  }
  const std::string log = logged();
  EXPECT_NE(log.find("hook decision 未知（tool=read_file）: ``"), std::string::npos);
  EXPECT_NE(log.find("hook 输出不是 JSON（tool=read_file）: "), std::string::npos);
  EXPECT_NE(log.find("hook 无输出（tool=read_file, status=exit code 0）"), std::string::npos);
}

TEST_F(PermissionHookTest, FailClosedTurnsFailuresIntoDenials) {
  const struct {
    const char* name;
    const char* body;
    const char* reason;
  } cases[] = {
      {"unknown decision", R"(echo '{"decision":true}')", "permission hook decision 未知: "},
      {"unknown word", R"(echo '{"decision":"Maybe"}')", "permission hook decision 未知: maybe"},
      {"not JSON", "echo 'not JSON'", "permission hook 输出不是 JSON"},
      {"no output", "echo '{\"decision\":\"allow\"}' >&2", "permission hook 无输出"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(script(c.body, true)), (HookVerdict{K::Deny, c.reason}));
  }
}

TEST_F(PermissionHookTest, BlankCommandStartsNothing) {
  const auto marker = dir_.path() / "ran";
  PermissionHookSettings settings{.command = "   \t "};
  EXPECT_EQ(run(settings), std::nullopt);
  settings.fail_closed = true;
  EXPECT_EQ(run(settings), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(PermissionHookTest, MissingShellFailsClosedAsASpawnFailure) {
  PermissionHookSettings settings{.command = "echo '{\"decision\":\"allow\"}'", .fail_closed = true};
  const auto missing = (dir_.path() / "no-such-shell").string();
  const auto verdict = run_permission_hook(settings, "read_file", Json::object(), kScope, HookRunOptions{missing});
  ASSERT_TRUE(verdict);
  EXPECT_EQ(verdict->kind, K::Deny);
  EXPECT_EQ(verdict->reason.rfind("hook spawn 失败: ", 0), 0u) << verdict->reason;
  settings.fail_closed = false;
  EXPECT_EQ(run_permission_hook(settings, "read_file", Json::object(), kScope, HookRunOptions{missing}),
            std::nullopt);
}

TEST_F(PermissionHookTest, ZeroTimeoutKillsASleeperAfterOneSecond) {
  auto settings = script("sleep 3; echo '{\"decision\":\"deny\"}'");
  settings.timeout_secs = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run(settings), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2800));
  EXPECT_NE(logged().find("hook 超时 1s（tool=read_file）"), std::string::npos);
  settings.fail_closed = true;
  EXPECT_EQ(run(settings), (HookVerdict{K::Deny, "permission hook 超时"}));
}

TEST_F(PermissionHookTest, OutputBeyondThePipeIsStillRead) {
  // 70 KB on standard error before the reply, and 70 KB on standard output after it: a hook
  // whose pipes were only read after it ended would block until its time limit.
  const std::string noise = "head -c 71680 /dev/zero | tr '\\0' x";
  auto before = script(noise + " >&2; echo; echo '{\"decision\":\"deny\",\"reason\":\"big\"}'");
  EXPECT_EQ(run(before), (HookVerdict{K::Deny, "big"}));
  auto after = script("echo '{\"decision\":\"ask\"}'; " + noise);
  EXPECT_EQ(run(after), (HookVerdict{K::Ask, "租户权限 hook 要求确认"}));
}

TEST_F(PermissionHookTest, PayloadAndEnvironment) {
  const auto in = dir_.path() / "stdin.txt";
  const auto env = dir_.path() / "env.txt";
  const auto settings = script("cat > '" + in.string() + "'; printf '%s\\n' \"$ZELT_TOOL\" \"$ZELT_PHASE\" "
                               "\"$ZELT_TENANT\" \"$ZELT_WORKSPACE\" \"$ZELT_ACTOR\" \"$ZELT_ROLE\" \"$ZELT_REVISION\" "
                               "\"$ZELT_TOOL_ARGS\" > '" + env.string() + "'; echo '{\"decision\":\"allow\"}'");
  const Json args = {{"z", 1}, {"a", {{"y", true}, {"b", "c"}}}};
  EXPECT_EQ(run(settings, args), (HookVerdict{K::Allow, ""}));
  EXPECT_EQ(log::testing::read_file(in),
            R"({"args":{"a":{"b":"c","y":true},"z":1},"scope":{"actor_id":"alice","permission_revision":7,)"
            R"("role":"dev","tenant_id":"acme","workspace_id":"ws-1"},"tool":"read_file"})");
  EXPECT_EQ(log::testing::read_file(env),
            "read_file\npermission\nacme\nws-1\nalice\ndev\n7\n" + std::string(R"({"a":{"b":"c","y":true},"z":1})") +
                "\n");
}

TEST_F(PermissionHookTest, LongArgumentsWholeOnStdinAndCutInTheEnvironment) {
  const auto in = dir_.path() / "stdin.txt";
  const auto env = dir_.path() / "env.txt";
  const auto settings = script("cat > '" + in.string() + "'; printf '%s' \"$ZELT_TOOL_ARGS\" > '" + env.string() +
                               "'; echo '{\"decision\":\"allow\"}'");
  // 20000 characters of two bytes each: the cut counts characters.
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "é";
  const Json args = text;
  EXPECT_EQ(run(settings, args), (HookVerdict{K::Allow, ""}));
  EXPECT_NE(log::testing::read_file(in).find("\"args\":\"" + text + "\""), std::string::npos);
  const std::string cut = log::testing::read_file(env);
  EXPECT_EQ(cut, ("\"" + text).substr(0, 1 + 15999 * 2));
}

TEST_F(PermissionHookTest, HookThatNeverReadsItsInput) {
  const std::string big(1 << 20, 'x');
  EXPECT_EQ(run(script("echo '{\"decision\":\"allow\"}'"), Json(big)), (HookVerdict{K::Allow, ""}));
  // The request that could not be written is no failure of its own: output and status alone
  // decide, here no output with status 3.
  EXPECT_EQ(run(script("exit 3", true), Json(big)), (HookVerdict{K::Deny, "permission hook 无输出"}));
  EXPECT_NE(logged().find("hook 无输出（tool=read_file, status=exit code 3）"), std::string::npos);
}

TEST_F(PermissionHookTest, ARequestLargerThanThePipeArrivesWholeWithNoLineBreakAdded) {
  const auto in = dir_.path() / "request.json";
  const auto settings = script("n=$(tee '" + in.string() + "' | wc -c | tr -d ' '); s=$(sha256sum '" + in.string() +
                               "' | cut -d ' ' -f 1); printf '{\"decision\":\"deny\",\"reason\":\"%s %s\"}\\n' "
                               "\"$n\" \"$s\"");
  const std::string big(1 << 20, 'q');  // a mebibyte, many times a pipe's buffer
  const Json args = {{"content", big}};
  const std::string request =
      Json{{"args", args},
           {"scope",
            {{"actor_id", "alice"}, {"permission_revision", 7}, {"role", "dev"}, {"tenant_id", "acme"}, {"workspace_id", "ws-1"}}},
           {"tool", "read_file"}}
          .dump();
  ASSERT_GT(request.size(), std::size_t{1} << 20);
  EXPECT_EQ(run(settings, args),
            (HookVerdict{K::Deny, std::to_string(request.size()) + " " + base::sha256_hex_full(request)}));
  const std::string got = log::testing::read_file(in);
  EXPECT_EQ(got.size(), request.size());
  EXPECT_EQ(got.back(), '}') << "the input ends right after the request's last byte";
}

TEST(PermissionHookSettingsReader, KeysDefaultsAndArrayForm) {
  EXPECT_EQ(record::from_text<PermissionHookSettings>("{}").value(), PermissionHookSettings{});
  EXPECT_EQ(record::from_text<PermissionHookSettings>(R"({"command":"x","allow_l3":true})").value(),
            (PermissionHookSettings{"x", 5, true, false}));
  EXPECT_EQ(record::from_text<PermissionHookSettings>(R"(["y",0,false,true])").value(),
            (PermissionHookSettings{"y", 0, false, true}));
}

}  // namespace
}  // namespace zelt::permissions
