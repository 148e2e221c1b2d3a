// The terminal's server commands through the real binary, against a `zelt-agent serve` the test
// starts on a free loopback port in a data folder and home of its own (the admin token of
// tokens.env sent by the commands): pairing, skills, tasks and conversations on the real routes;
// each with the server stopped (the hint under a zh-cn preference, exit 1); `open` starting the
// server and running the opener (a stand-in on the search path); and `env`, `keys show`, `update
// list` and `update switch` without a server.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/http/testing/closed_port.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class ServerCommands : public AdminServe {
 protected:
  json admin_post(const std::string& path, const json& posted) { return AdminServe::admin_post(path, posted.dump()); }
  // Runs a command that must succeed; its standard output.
  std::string ok(const std::vector<std::string>& args) {
    const RunResult r = run(args);
    EXPECT_EQ(r.exit_code, 0) << ::testing::PrintToString(args) << "\n" << r.out << r.err;
    return r.out;
  }
  // The JSON document a command printed after `skip` lines of its own.
  static json printed(const std::string& out, int skip = 0) {
    std::size_t at = 0;
    for (int i = 0; i < skip; ++i) at = out.find('\n', at) + 1;
    return json::parse(out.substr(at), nullptr, false);
  }
};

TEST_F(ServerCommands, PairingOnTheRealRoutes) {
  write_file(data_dir() / "ai" / "telegram_pairing.json",
             R"({"approved":[],"pending":["telegram:1","telegram:2","telegram:3"]})");
  ASSERT_NO_FATAL_FAILURE(start_serve());
  EXPECT_EQ(printed(ok({"pair"}))["pending"], json({"telegram:1", "telegram:2", "telegram:3"}));
  EXPECT_EQ(ok({"pair", "approve", "telegram:1, telegram:2 telegram:3"}),
            "✓ Approved: telegram:1, telegram:2, telegram:3\n");
  EXPECT_EQ(json::parse(read_all(data_dir() / "ai" / "telegram_pairing.json"))["approved"],
            json({"telegram:1", "telegram:2", "telegram:3"}));
  const std::string revoked = ok({"pair", "revoke", "telegram:2"});
  EXPECT_TRUE(revoked.starts_with("✓ Pairing revoked → telegram:2\n{\n")) << revoked;
  EXPECT_EQ(printed(revoked, 1)["approved"], json({"telegram:1", "telegram:3"}));
  const std::string all = ok({"pairing", "approve-all"});
  EXPECT_TRUE(all.starts_with("✓ Approved 0 pairing(s)\n")) << all;
  EXPECT_EQ(printed(all, 1)["approved_count"], 0);
  // A refused action ends the command with the route's error.
  const RunResult stranger = run({"pair", "reject", "telegram:9 x"});
  EXPECT_EQ(stranger.exit_code, 1);
  EXPECT_EQ(stranger.err, "Error: \"操作失败（id 无效或不存在）\"\n");
  const RunResult blank = run({"pair", "approve", " , "});
  EXPECT_EQ(blank.exit_code, 1);
  EXPECT_EQ(blank.err, "Error: \"Give a pairing id, e.g. zelt-agent pair approve telegram:12345\"\n");
}

TEST_F(ServerCommands, SkillsTasksAndConversationsOnTheRealRoutes) {
  ASSERT_NO_FATAL_FAILURE(start_serve());
  const json custom = {{"id", "cli-notes"}, {"name", "Notes"}, {"description", "d"}, {"system_prompt", "P"}};
  ASSERT_EQ(admin_post("/api/skills", {{"action", "upsert"}, {"skill", custom}})["ok"], true);
  const auto enabled = [&] {
    const json customs = admin_get("/api/skills")["customs"];
    for (const json& skill : customs)
      if (skill["id"] == "cli-notes") return skill.value("enabled", true);
    ADD_FAILURE() << "the custom skill is gone: " << customs;
    return false;
  };
  const struct {
    std::vector<std::string> flags;
    bool enabled;
    const char* line;
  } toggles[] = {{{"--disable"}, false, "✓ Skill cli-notes disabled\n"},
                 {{}, true, "✓ Skill cli-notes enabled\n"},
                 {{"--disable"}, false, "✓ Skill cli-notes disabled\n"},
                 {{"--enable", "--disable"}, true, "✓ Skill cli-notes enabled\n"}};
  for (const auto& t : toggles) {
    std::vector<std::string> args = {"skills", "toggle", "cli-notes"};
    args.insert(args.end(), t.flags.begin(), t.flags.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_EQ(ok(args), t.line);
    EXPECT_EQ(enabled(), t.enabled);
  }
  EXPECT_TRUE(printed(ok({"skills", "list"}))["customs"].is_array());
  EXPECT_EQ(ok({"skills", "delete", "cli-notes"}), "✓ Skill cli-notes deleted\n");

  const json created = admin_post("/api/tasks", {{"action", "create"}, {"task", interval_task("cli-task", "report")}});
  ASSERT_EQ(created.value("ok", false), true) << created;
  const std::string id = created["id"];
  const json listed = printed(ok({"tasks", "list"}));
  ASSERT_TRUE(listed["tasks"].is_array()) << listed;
  EXPECT_EQ(listed["tasks"][0]["id"], id);
  EXPECT_EQ(printed(ok({"tasks", "run", id})), json({{"ok", true}, {"queued", true}}));
  EXPECT_EQ(printed(ok({"tasks", "toggle", id, "--disable"}))["ok"], true);
  EXPECT_EQ(admin_get("/api/tasks")["tasks"][0]["enabled"], false);
  EXPECT_EQ(printed(ok({"tasks", "history", id, "--limit", "5"}))["ok"], true);
  EXPECT_EQ(printed(ok({"tasks", "delete", id}))["ok"], true);
  EXPECT_TRUE(admin_get("/api/tasks")["tasks"].empty());

  const json made = admin_post("/api/conversation/new", {{"agent", "assistant"}, {"title", "From the test"}});
  ASSERT_TRUE(made.contains("id")) << made;
  const std::string conversation = made["id"];
  const json conversations = printed(ok({"conversations"}))["conversations"];
  ASSERT_EQ(conversations.size(), 1u) << conversations;
  EXPECT_EQ(conversations[0]["id"], conversation);
  EXPECT_EQ(printed(ok({"conversations", "--agent", "x", "--delete", conversation}))["ok"], true);
  EXPECT_TRUE(printed(ok({"conversations"}))["conversations"].empty());
}

TEST_F(ServerCommands, WithTheServerStoppedEachCommandGivesTheHint) {
  const std::string bind = "127.0.0.1:" + std::to_string(http::testing::closed_loopback_port());
  write_file(data_dir() / "zelt-agent.bind", bind);
  write_file(data_dir() / "app.json", R"({"locale":"zh-cn"})");
  const std::string hint = "zelt-agent serve 未运行（" + bind + "）。请先执行: zelt-agent serve --detach";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"pair"}, {"pair", "approve", "telegram:1"}, {"skills", "list"},
        {"skills", "toggle", "s", "--disable"}, {"tasks", "list"}, {"tasks", "run", "t"}, {"conversations"},
        {"conversations", "--delete", "c"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const RunResult r = run(args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "Error: \"" + hint + "\"\n");
    EXPECT_EQ(r.out, "");
  }
  const std::string channels = ok({"channels"});
  EXPECT_TRUE(channels.starts_with("=== 远程通道状态 ===\n\nTelegram:        未启用\n")) << channels;
  EXPECT_TRUE(channels.ends_with("\n\n○ " + hint + "\n")) << channels;
}

TEST_F(ServerCommands, OpenStartsTheServerAndRunsTheOpener) {
  const ScopedTempDir tools;
  const fs::path opened = tools.path() / "opened.txt";
  write_file(tools.path() / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened.string() + ".part'\nmv '" +
                                           opened.string() + ".part' '" + opened.string() + "'\n");
  fs::permissions(tools.path() / "xdg-open", fs::perms::owner_all);
  extra_env_["PATH"] = tools.path().string() + ":" + std::string(std::getenv("PATH"));
  const std::string bind = "127.0.0.1:" + std::to_string(free_loopback_port());
  write_file(data_dir() / "zelt-agent.bind", bind);
  const RunResult r = run({"open"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "○ zelt-agent serve is not running; starting it in the background…\nOpening: http://" + bind + "/admin\n");
  EXPECT_TRUE(answers("http://" + bind)) << "open did not start the server";
  ASSERT_TRUE(eventually([&] { return fs::exists(opened); })) << "the opener never ran";
  EXPECT_EQ(read_all(opened), "http://" + bind + "/admin");
  // A running server is opened again without a start.
  EXPECT_EQ(ok({"open"}), "Opening: http://" + bind + "/admin\n");
  EXPECT_EQ(run({"stop"}).exit_code, 0);
}

TEST_F(ServerCommands, EnvKeysAndUpdatesWorkWithoutAServer) {
  const std::string bind = "127.0.0.1:" + std::to_string(http::testing::closed_loopback_port());
  write_file(data_dir() / "zelt-agent.bind", bind);
  // The variables of these names are not what the overview shows.
  extra_env_["ZELT_AGENT_BIND"] = "10.9.9.9:1";
  extra_env_["ZELT_AGENT_TLS_CERT"] = "/from/the/environment.pem";
  const std::string env = ok({"env"});
  EXPECT_TRUE(env.starts_with("=== Environment overview ===\n\nService URL:    http://" + bind + "/admin\n")) << env;
  EXPECT_NE(env.find("Data directory:    " + data_dir().string() + "\n"), std::string::npos) << env;
  EXPECT_NE(env.find("  ZELT_AGENT_BIND=" + bind + "\n"), std::string::npos) << env;
  EXPECT_NE(env.find("  ZELT_AGENT_ADMIN_TOKEN=" + admin_.substr(0, 4) + "…" + admin_.substr(admin_.size() - 4) +
                     " (length, " + std::to_string(admin_.size()) + ")\n"),
            std::string::npos)
      << env;
  EXPECT_EQ(env.find(admin_), std::string::npos) << "the token is shown masked only";
  EXPECT_NE(env.find("  ZELT_AGENT_TLS_CERT=(not set)\n"), std::string::npos) << env;
  EXPECT_TRUE(env.ends_with("  echo 'export ZELT_AGENT_BIND=" + bind + "' >> ~/.zshrc\n  source ~/.zshrc\n")) << env;

  const std::string keys = ok({"keys", "show"});
  const fs::path dir = data_dir() / "keys";
  EXPECT_TRUE(keys.starts_with("=== Keys and certificates ===\n\nKeys directory: " + dir.string() + "\n\n  API Token =")) << keys;
  EXPECT_NE(keys.find("  ○ ca.pem       missing\n"), std::string::npos) << keys;
  EXPECT_NE(keys.find("  ✓ tokens.env   " + (dir / "tokens.env").string() + "\n"), std::string::npos) << keys;
  EXPECT_EQ(keys.find(admin_), std::string::npos) << "the token is shown masked only";

  const std::string empty = ok({"update", "list"});
  const std::size_t from = empty.find("versions_dir: ") + 14;
  const fs::path versions = empty.substr(from, empty.find('\n', from) - from);
  EXPECT_TRUE(versions.string().starts_with(data_dir().string())) << empty;
  EXPECT_TRUE(empty.ends_with("current:      (not set)\n\nNo downloaded versions\n")) << empty;
  for (const char* name : {"1.9.0", "1.10.0"}) fs::create_directories(versions / name);
  const fs::path target = versions / "1.9.0";
  EXPECT_EQ(ok({"update", "switch", target.string()}),
            "✓ Switched to version: " + target.string() + "\n  Restart to apply: zelt-agent restart\n");
  const std::string listed = ok({"update", "list"});
  EXPECT_NE(listed.find("current:      " + target.string() + "\n\n  1.10.0\n  1.9.0\n"), std::string::npos) << listed;
  const RunResult missing = run({"update", "switch", (versions / "2.0.0").string()});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "Error: \"版本目录不存在: " + (versions / "2.0.0").string() + "\"\n");
}

}  // namespace
}  // namespace zelt::testing
