// The IDE channel through the real server: `zelt-agent serve` on a free loopback port and a
// WebSocket client (Beast) that connects with and without the token, from a foreign origin,
// pings, pushes its editor state, sends malformed frames (one whose payload repeats a key) and
// closes.
#include <nlohmann/json.hpp>

#include "agent/server/testing/ide_test_client.hpp"
#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

using server::testing::IdeClient;
using server::testing::IdeTlsClient;

class IdeConnect : public Serve {
 protected:
  void start_server(const std::vector<std::string>& extra = {}) {
    port_ = free_loopback_port();
    std::vector<std::string> args = {"--bind", "127.0.0.1:" + std::to_string(port_)};
    args.insert(args.end(), extra.begin(), extra.end());
    ASSERT_NO_FATAL_FAILURE(start(args, "http://127.0.0.1:" + std::to_string(port_)));
  }
  std::string chat_log() const {
    for (const auto& entry : fs::recursive_directory_iterator(data_dir()))
      if (entry.path().filename() == "zelt-agent-chat.log") return read_all(entry.path());
    return "";
  }
  // Waits until `done` holds, probing the other process's files.
  static bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 400; ++i) {
      if (done()) return true;
      ::poll(nullptr, 0, 25);
    }
    return false;
  }
  std::uint16_t port_ = 0;
};

TEST_F(IdeConnect, AdmitsByOriginThenTokenAndLogsOnlyWhatItShould) {
  ASSERT_NO_FATAL_FAILURE(start_server({"--token", "s3cret"}));
  const struct {
    const char* name;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
  } cases[] = {
      {"no token", "/v1/ide/connect", {}, 401},
      {"wrong bearer", "/v1/ide/connect", {{"Authorization", "Bearer nope"}}, 401},
      {"foreign origin with the token", "/v1/ide/connect",
       {{"Origin", "http://evil.example"}, {"Authorization", "Bearer s3cret"}}, 403},
      {"bearer", "/v1/ide/connect?client=pad&version=2.1", {{"Authorization", "Bearer s3cret"}}, 101},
      {"query token", "/v1/ide/connect?token=s3cret&client=querier", {{"Origin", "http://LOCALHOST:5173"}}, 101},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IdeClient client;
    EXPECT_EQ(client.connect(port_, c.target, c.headers), c.status);
    if (c.status == 101) {
      const nlohmann::json ready = client.read();
      EXPECT_EQ(ready["type"], "session.ready");
    }
  }
  const std::string log = chat_log();
  EXPECT_NE(log.find("client=pad conv=- event=connect version=2.1 capabilities="), std::string::npos) << log;
  EXPECT_NE(log.find("client=querier conv=- event=connect version=? capabilities="), std::string::npos) << log;
  EXPECT_EQ(log.find("client=unknown"), std::string::npos) << "a refused request left a line: " << log;
  const auto [code, out] = interrupt();
  EXPECT_EQ(code, 0);
  EXPECT_NE(out.find("拒绝跨站 WebSocket：Origin 不在 loopback 白名单"), std::string::npos) << out;
  EXPECT_NE(out.find("WebSocket token 通过 URL query 传递（已弃用），请改用 Authorization: Bearer"), std::string::npos) << out;
  EXPECT_EQ(out.find("s3cret"), std::string::npos) << "the token reached the log: " << out;
}

TEST_F(IdeConnect, GreetsAnswersFramesStoresStateAndTearsDownOnClose) {
  ASSERT_NO_FATAL_FAILURE(start_server());
  IdeClient first;
  ASSERT_EQ(first.connect(port_, "/v1/ide/connect?client=pad&capabilities=done.payload.v1"), 101);
  // A chat sent at once still comes after the greeting.
  first.send(R"({"type":"chat.user","id":"job-1","payload":{"message":"hi"}})");
  const nlohmann::json ready = first.read();
  ASSERT_EQ(ready["type"], "session.ready") << ready.dump();
  EXPECT_FALSE(ready.contains("id"));
  EXPECT_FALSE(ready.contains("ts"));
  const std::string sid = ready["payload"]["session_id"];
  EXPECT_TRUE(sid.starts_with("sid-") && sid.size() == 4 + 36) << sid;
  EXPECT_EQ(ready["payload"]["agent_version"], "1.0.20");
  EXPECT_EQ(ready["payload"]["capabilities"], nlohmann::json({"stream", "tools", "attachments", "orchestrator"}));
  EXPECT_FALSE(ready["payload"].contains("config_digest"));

  // AI is not switched on in a fresh data folder: the chat is refused, naming the file.
  const nlohmann::json refused = first.read();
  EXPECT_EQ(refused["type"], "chat.error");
  EXPECT_EQ(refused["id"], "job-1");
  EXPECT_EQ(refused["payload"]["code"], "config_error");
  EXPECT_NE(std::string(refused["payload"]["message"]).find("config.json"), std::string::npos) << refused.dump();

  IdeClient second;
  ASSERT_EQ(second.connect(port_, "/v1/ide/connect"), 101);
  const nlohmann::json other = second.read();
  EXPECT_NE(other["payload"]["session_id"], sid);

  // A ping, a binary frame, malformed and unknown frames and tool answers nobody waits for: the
  // connection answers the ping and carries on.
  first.ping("abc");
  first.send("\x01\x02", true);
  first.send("not json");
  first.send(R"({"type":"a","type":"b","payload":1})");
  first.send(R"({"type":"tool.result","id":"nobody","payload":{"ok":true}})");
  first.send(R"({"type":"tool.confirm_response","id":"nobody","payload":[true,1]})");
  first.send(R"({"type":"context.doc","payload":{"path":"a.txt","content":"x","selection":null}})");
  first.send(R"({"type":"context.doc","payload":{"path":"b.txt","path":"c.txt","content":"y"}})");
  first.send(R"({"type":"something.else","payload":null})");
  const fs::path root = data_dir() / "project";
  fs::create_directories(root);
  const nlohmann::json state = {{"active_tab", 0},         {"tab_count", 0},        {"tabs", nlohmann::json::array()},
                                {"project_root", root.string()}, {"open_project_roots", {root.string()}},
                                {"word_wrap", true},        {"show_console", false}, {"show_database", false},
                                {"show_ai_panel", true},    {"recent_files", nlohmann::json::array()},
                                {"capabilities", {"notebook"}}, {"has_agent_md", false}};
  first.send(nlohmann::json{{"type", "state.push"}, {"payload", state}}.dump());
  first.send(R"({"type":"chat.user","payload":{"message":"again"}})");
  const nlohmann::json after = first.read();
  EXPECT_EQ(after["type"], "chat.error") << "the connection did not carry on";
  EXPECT_EQ(std::string(after["id"]).size(), 36u) << "a chat without an id gets one";
  EXPECT_EQ(first.pongs(), std::vector<std::string>{"abc"});
  EXPECT_GE(first.pings(), 1) << "the writer's first keep-alive ping is due at once";

  const fs::path snapshot = data_dir() / "ai" / "ide_snapshot.json";
  ASSERT_TRUE(eventually([&] { return fs::exists(snapshot); }));
  const nlohmann::json stored = nlohmann::json::parse(read_all(snapshot));
  EXPECT_EQ(stored["project_root"], root.string());
  EXPECT_EQ(stored["capabilities"], nlohmann::json({"notebook"}));

  first.close();
  ASSERT_TRUE(eventually([&] { return chat_log().find("event=disconnect " + sid) != std::string::npos; })) << chat_log();
  const auto [code, out] = interrupt();
  EXPECT_EQ(code, 0);
  EXPECT_NE(out.find("dispatch error: JSON: "), std::string::npos) << out;
  // The payload is read from the frame's text, where its repeated key is still seen.
  EXPECT_NE(out.find("dispatch error: duplicate field `path` at line 1 column 54"), std::string::npos) << out;
}

TEST_F(IdeConnect, TheChannelRunsOverTheServersTls) {
  const RunResult keys = run({"keys", "generate", "--host", "127.0.0.1"});
  ASSERT_EQ(keys.exit_code, 0) << keys.err;
  const fs::path dir = data_dir() / "keys";
  ASSERT_NO_FATAL_FAILURE(start_server({"--tls-cert", (dir / "server.pem").string(), "--tls-key", (dir / "server.key").string()}));
  const std::string ca = (fs::exists(dir / "ca.pem") ? dir / "ca.pem" : dir / "server.pem").string();
  // The generated API token is the server's from now on.
  const std::string tokens = read_all(dir / "tokens.env");
  const std::size_t at = tokens.find("ZELT_AGENT_TOKEN=") + std::string_view("ZELT_AGENT_TOKEN=").size();
  const std::vector<std::pair<std::string, std::string>> bearer = {
      {"Authorization", "Bearer " + tokens.substr(at, tokens.find('\n', at) - at)}};
  IdeTlsClient first(ca), second(ca);
  ASSERT_EQ(first.connect(port_, "/v1/ide/connect?client=pad", bearer), 101);
  ASSERT_EQ(second.connect(port_, "/v1/ide/connect", bearer), 101);
  const nlohmann::json one = first.read(), two = second.read();
  ASSERT_EQ(one["type"], "session.ready") << one.dump();
  ASSERT_EQ(two["type"], "session.ready") << two.dump();
  EXPECT_FALSE(one.contains("id"));
  EXPECT_EQ(one["payload"]["capabilities"], nlohmann::json({"stream", "tools", "attachments", "orchestrator"}));
  EXPECT_NE(one["payload"]["session_id"], two["payload"]["session_id"]);
  first.ping("abc");
  first.send(R"({"type":"chat.user","id":"j","payload":{"message":"hi"}})");
  const nlohmann::json refused = first.read();
  EXPECT_EQ(refused["payload"]["code"], "config_error") << refused.dump();
  EXPECT_EQ(first.pongs(), std::vector<std::string>{"abc"});
  first.close();
  second.close();
  EXPECT_EQ(interrupt().first, 0);
}

}  // namespace
}  // namespace zelt::testing
