// Saves of the global configuration from several processes at once, through the real binaries:
// `config set` runs beside terminal sessions and an IDE session of `serve`, each session making a
// save of its own kind against a scripted OpenAI-compatible model on loopback.
#include <poll.h>
#include <sys/wait.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/server/testing/ide_test_client.hpp"
#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "tests/integration/harness.hpp"
#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

using http::testing::ScriptedHttpServer;
using http::testing::text_reply;
using http::testing::tool_reply;
using nlohmann::json;
using server::testing::IdeClient;
using server::testing::ide_state;

bool holds(const json& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

class GlobalConfigSaves : public Serve {
 protected:
  // The server and the sessions talk to the scripted models directly, never through a proxy.
  void SetUp() override { extra_env_ = loopback_model_environment(data_dir()); }
  fs::path global() const { return data_dir() / "ai" / "config.json"; }
};

// Four `config set` of other keys, released together with three terminal sessions and a chat of
// an IDE session in `serve`, each session making a save of its own kind: every value set and
// every session's change land in the global file. Each terminal session works in a project whose
// overlay points the profiles at that session's own model and sets the IRC nick, and runs with a
// run-only model: none of these reaches the global file, where each save stores only its own keys.
TEST_F(GlobalConfigSaves, EverySessionSaveLandsBesideConcurrentConfigSetsAndStoresOnlyItsOwnKeys) {
  ASSERT_EQ(run({"config", "init"}).exit_code, 0);
  ScriptedHttpServer ide_model;
  // A second profile for the API switch; the file's profiles lead to the IDE session's model.
  configure_scripted_model(data_dir(), ide_model.url("/v1"), "zh", [](json& config) {
    json second = config.at("api_profiles").at(0);
    second["id"] = "second";
    second["name"] = "second";
    config["api_profiles"].push_back(second);
  });
  const json profiles = json::parse(read_file(global())).at("api_profiles");

  TempDir folders;
  const fs::path root = fs::canonical(folders.path());
  fs::create_directories(root / "switched-to");
  fs::create_directories(root / "ide-project");
  const std::string switched_to = (root / "switched-to").string();
  const std::string ide_project = (root / "ide-project").string();
  const struct {
    const char* kind;
    const char* tool;
    json arguments;
    std::function<void(const json& stored)> check;
  } saves[] = {
      {"project-root switch", "request_directory_access", {{"path", switched_to}, {"set_active", true}},
       [&](const json& stored) {
         EXPECT_TRUE(holds(stored.at("authorized_roots"), switched_to)) << stored.at("authorized_roots");
         EXPECT_EQ(stored.at("project_root"), switched_to);
       }},
      {"api switch", "switch_api", {{"profile_id", "second"}, {"persist", true}},
       [](const json& stored) { EXPECT_EQ(stored.at("active_api_id"), "second"); }},
      {"security permission", "request_security_permission", {{"policy", "curl_wget"}, {"persist", true}},
       [](const json& stored) { EXPECT_EQ(value_at_key_path(stored, "permissions.security.allow_curl_wget"), true); }},
  };

  const char* keys[] = {"max_tokens", "task.max_tool_rounds", "task.inbox_max_pending", "response_cache_max_entries"};
  std::vector<ReleasedRun> runs;
  for (int i = 0; i < 4; ++i)
    runs.push_back({{"config", "set", keys[i], std::to_string(100 + i)}, loopback_model_environment(data_dir()), root});
  std::deque<ScriptedHttpServer> models;  // one per terminal session, in the order of `saves`
  for (const auto& save : saves) {
    ScriptedHttpServer& model = models.emplace_back();
    model.push(tool_reply("call_1", save.tool, save.arguments.dump()));
    model.push(text_reply("好的"));
    json overlay_profiles = profiles;
    for (json& profile : overlay_profiles) {
      profile["base_url"] = model.url("/v1");
      profile["api_key"] = "sk-overlay";
    }
    const fs::path project = root / save.kind;
    write_file(project / ".zelt-agent" / "config.json",
               json{{"api_profiles", overlay_profiles}, {"remote", {{"irc_nick", "overlay-nick"}}}}.dump());
    runs.push_back({{"ai", "-y", "--model", "m2", "-m", std::string("make a ") + save.kind},
                    loopback_model_environment(data_dir()), project});
  }

  // The IDE has a folder open and no active project, so its sync stores only that folder.
  ide_model.push(text_reply("好的"));
  const std::uint16_t port = free_loopback_port();
  const std::string bind = "127.0.0.1:" + std::to_string(port);
  ASSERT_NO_FATAL_FAILURE(start({"--bind", bind}, "http://" + bind));
  IdeClient ide;
  ASSERT_EQ(ide.connect(port, "/v1/ide/connect?client=pad"), 101);
  ASSERT_EQ(ide.read()["type"], "session.ready");
  json state = ide_state(ide_project, json::array());
  state["project_root"] = nullptr;

  const std::string before = read_file(global());
  const std::vector<int> statuses = run_released_together(agent_binary(), runs, [&] {
    // The IDE pushes its state once another process's change has landed: a sync that stored the
    // session's whole view, loaded when the IDE connected, would take that change back.
    for (int i = 0; i < 2000 && read_file(global()) == before; ++i) ::poll(nullptr, 0, 5);
    ide.send(json{{"type", "state.push"}, {"payload", state}}.dump());
  });
  for (const int status : statuses) EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The chat syncs the same state before its turn: once it is done, so is the folder's save.
  ide.send(json{{"type", "chat.user"}, {"id", "job-1"}, {"payload", {{"message", "hi"}}}}.dump());
  json frame;
  do frame = ide.read();
  while (!frame.is_null() && frame["type"] != "chat.done");
  EXPECT_EQ(frame["type"], "chat.done");
  EXPECT_EQ(interrupt().first, 0);

  const std::string text = read_file(global());
  const json stored = json::parse(text);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(value_at_key_path(stored, keys[i]), 100 + i) << keys[i];
  for (std::size_t i = 0; i < std::size(saves); ++i) {
    SCOPED_TRACE(saves[i].kind);
    // Each session talked to its own model with the run-only name: the overlay and the option
    // applied to what it ran with.
    ASSERT_EQ(models[i].requests().size(), 2u);
    EXPECT_EQ(json::parse(models[i].requests()[0].body).at("model"), "m2");
    saves[i].check(stored);
    EXPECT_EQ(text.find(models[i].url()), std::string::npos);
  }
  EXPECT_EQ(ide_model.requests().size(), 1u);
  EXPECT_TRUE(holds(stored.at("authorized_roots"), ide_project)) << stored.at("authorized_roots");
  EXPECT_EQ(text.find("overlay-nick"), std::string::npos);
  for (const json& profile : stored.at("api_profiles")) EXPECT_NE(profile.at("model"), "m2");
}

}  // namespace
}  // namespace zelt::testing
