// Chatting from the IDE through the real server: `zelt-agent serve` with a scripted
// OpenAI-compatible model on loopback named in ai/config.json, and a WebSocket client that sends
// "chat.user" frames and reads what the turn streams back.
#include <poll.h>
#include <signal.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include <nlohmann/json.hpp>

#include "agent/server/testing/ide_test_client.hpp"
#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

using nlohmann::json;
using server::testing::IdeClient;
using server::testing::ide_state;
namespace scripted = http::testing;

class IdeChat : public Serve {
 protected:
  void SetUp() override {
    extra_env_ = {{"http_proxy", ""}, {"https_proxy", ""}, {"all_proxy", ""}, {"HTTP_PROXY", ""},
                  {"HTTPS_PROXY", ""}, {"ALL_PROXY", ""}, {"no_proxy", "127.0.0.1"}};
  }
  fs::path config_path() const { return data_dir() / "ai" / "config.json"; }
  // The configuration `config init` writes, switched on, with its profile pointed at the model.
  void configure(const std::function<void(json&)>& change = {}) {
    ASSERT_EQ(run({"config", "init"}).exit_code, 0);
    configure_scripted_model(data_dir(), model.url("/v1"), std::nullopt, change);
  }
  // The configuration with the IDE's application-control tools allowed.
  void configure_app_control() {
    configure([](json& c) {
      c["max_tier"] = "Extended";
      c["permissions"]["app"]["control"] = true;
    });
  }
  void write(const json& config) const { std::ofstream(config_path(), std::ios::binary) << config.dump(2); }
  void start_server() {
    port_ = free_loopback_port();
    const std::string bind = "127.0.0.1:" + std::to_string(port_);
    ASSERT_NO_FATAL_FAILURE(start({"--bind", bind}, "http://" + bind));
  }
  void open(IdeClient& client) {
    ASSERT_EQ(client.connect(port_, "/v1/ide/connect?client=pad"), 101);
    ASSERT_EQ(client.read()["type"], "session.ready");
  }
  // Frames until one of `type` (included); all of them when it never comes.
  static std::vector<json> read_until(IdeClient& client, std::string_view type) {
    std::vector<json> frames;
    while (true) {
      json frame = client.read();
      if (frame.is_null()) return frames;
      frames.push_back(frame);
      if (frame["type"] == type) return frames;
    }
  }
  // The server, and an IDE connected with the folder `project()` open and `capabilities`.
  void start_with_project(IdeClient& ide, const json& capabilities) {
    fs::create_directories(project());
    ASSERT_NO_FATAL_FAILURE(start_server());
    ASSERT_NO_FATAL_FAILURE(open(ide));
    ide.send(json{{"type", "state.push"}, {"payload", ide_state(project(), capabilities)}}.dump());
  }
  fs::path project() const { return data_dir() / "project"; }
  // The IDE's yes to the confirmation `request`.
  static void approve(IdeClient& ide, const json& request) {
    ide.send(json{{"type", "tool.confirm_response"}, {"id", request["id"]}, {"payload", {{"approved", true}}}}.dump());
  }
  // Reads the turn's frames to "chat.done", approving every confirmation the IDE is asked for.
  static void approve_until_done(IdeClient& ide) {
    std::vector<json> frames;
    for (;;) {
      json frame = ide.read();
      ASSERT_FALSE(frame.is_null()) << json(frames).dump();
      frames.push_back(frame);
      if (frame["type"] == "tool.confirm_request") approve(ide, frame);
      if (frame["type"] == "chat.done") break;
    }
  }
  std::string chat_log() const {
    for (const auto& entry : fs::recursive_directory_iterator(data_dir()))
      if (entry.path().filename() == "zelt-agent-chat.log") return read_all(entry.path());
    return "";
  }

  scripted::ScriptedHttpServer model;
  std::uint16_t port_ = 0;
};

// A reply that thinks, says "hel", waits for the gate, then says "lo".
scripted::ScriptedResponse held_reply(const std::shared_ptr<scripted::Gate>& gate) {
  using scripted::data_line;
  auto delta = [](json d) { return scripted::Chunk{data_line({{"choices", {{{"index", 0}, {"delta", std::move(d)}}}}})}; };
  return scripted::ScriptedResponse::event_stream({
      delta({{"reasoning_content", "hmm"}}),
      delta({{"content", "hel"}}),
      scripted::WaitFor{gate},
      delta({{"content", "lo"}}),
      scripted::Chunk{data_line({{"choices", {{{"index", 0}, {"delta", json::object()}, {"finish_reason", "stop"}}}}})},
      scripted::Chunk{data_line({{"choices", json::array()},
                                 {"usage", {{"prompt_tokens", 10}, {"completion_tokens", 2}, {"total_tokens", 12}}}})},
      scripted::Chunk{"data: [DONE]\n\n"},
  });
}

TEST_F(IdeChat, StreamsTheTurnQueuesTheNextChatAndLogsBoth) {
  ASSERT_NO_FATAL_FAILURE(configure());
  // A usage ledger of the older form, without the saved-tokens count and the background tally.
  const fs::path usage = data_dir() / "ai" / "usage.json";
  const json zero = {{"prompt_tokens", 0}, {"completion_tokens", 0}, {"total_tokens", 0}};
  const json earlier = {{"prompt_tokens", 100}, {"completion_tokens", 5}, {"total_tokens", 105}};
  write_file(usage, json{{"session", earlier}, {"daily", earlier}, {"monthly", zero}, {"daily_date", "2000-01-01"},
                         {"monthly_key", ""}, {"estimated_cost_usd", 2.5}}
                        .dump(2));
  auto gate = std::make_shared<scripted::Gate>();
  model.push(held_reply(gate));
  model.push(scripted::text_reply("again"));
  ASSERT_NO_FATAL_FAILURE(start_server());
  IdeClient ide;
  ASSERT_NO_FATAL_FAILURE(open(ide));

  const std::string message = "hello\n" + std::string(130, 'x');
  ide.send(json{{"type", "chat.user"}, {"id", "job-1"}, {"payload", {{"message", message}}}}.dump());
  std::vector<json> frames;
  while (true) {
    json frame = ide.read();
    ASSERT_FALSE(frame.is_null()) << "the turn stopped before its first text";
    frames.push_back(frame);
    if (frame["type"] == "chat.delta" && frame["payload"]["reasoning"] == false) break;
  }
  EXPECT_EQ(frames.back()["payload"], (json{{"reasoning", false}, {"stream", true}, {"text", "hel"}}));

  // While the turn runs, the next chat waits.
  ide.send(R"({"type":"chat.user","id":"job-2","payload":{"message":"next"}})");
  auto rest = read_until(ide, "chat.queued");
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ(rest.back()["id"], "job-2");
  EXPECT_EQ(rest.back()["payload"], (json{{"message", "Queued (1)"}, {"position", 1}}));
  rest.pop_back();
  frames.insert(frames.end(), rest.begin(), rest.end());

  gate->open();
  auto tail = read_until(ide, "chat.done");
  frames.insert(frames.end(), tail.begin(), tail.end());
  ASSERT_EQ(frames.back()["type"], "chat.done") << json(frames).dump();

  std::string text, reasoning;
  std::vector<std::string> statuses;
  for (const json& f : frames) {
    SCOPED_TRACE(f.dump());
    if (f["type"] == "workflow.update") continue;  // the session's working state, not the chat's
    EXPECT_EQ(f["id"], "job-1");
    EXPECT_FALSE(f.contains("session_id"));
    EXPECT_FALSE(f.contains("ts"));
    if (f["type"] == "chat.delta") (f["payload"]["reasoning"] == true ? reasoning : text) += f["payload"]["text"];
    if (f["type"] == "chat.status") {
      EXPECT_TRUE(statuses.empty() || statuses.back() != f["payload"]["message"]) << "a status came twice in a row";
      statuses.push_back(f["payload"]["message"]);
    }
  }
  EXPECT_EQ(text, "hello");
  EXPECT_EQ(reasoning, "hmm");
  const json& done = frames.back()["payload"];
  EXPECT_EQ(done["usage"], (json{{"completion_tokens", 2}, {"prompt_tokens", 10}}));
  EXPECT_TRUE(done["cost_usd"].is_number());
  EXPECT_FALSE(done.contains("api_messages")) << "no lists for an IDE that did not ask";

  // The waiting chat runs next.
  const auto second = read_until(ide, "chat.done");
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(second.back()["type"], "chat.done");
  EXPECT_EQ(second.back()["id"], "job-2");

  const std::string log = chat_log();
  EXPECT_NE(log.find("event=chat.start agent=assistant msg=hello " + std::string(114, 'x') + "…\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("event=chat.done prompt=10 completion=2 cost_usd="), std::string::npos) << log;
  EXPECT_EQ(interrupt().first, 0);

  // The IDE session kept the older ledger and saved it with all eight keys; nothing was set aside.
  const json saved = json::parse(read_file(usage));
  std::vector<std::string> keys;
  for (const auto& [key, value] : saved.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"background", "daily", "daily_date", "estimated_cost_usd",
                                            "memory_tokens_saved", "monthly", "monthly_key", "session"}));
  EXPECT_GE(saved.at("estimated_cost_usd").get<double>(), 2.5);
  EXPECT_GE(saved.at("daily").at("prompt_tokens").get<int>(), 20) << "both turns counted: " << saved.dump();
  EXPECT_LT(saved.at("daily").at("prompt_tokens").get<int>(), 100) << "the day of 2000 was not carried over";
  EXPECT_GE(saved.at("session").at("prompt_tokens").get<int>(), 120) << "the session kept what it read";
  EXPECT_GE(saved.at("session").at("total_tokens").get<int>(), 105 + 24);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char today[16];
  std::strftime(today, sizeof today, "%Y-%m-%d", &local);
  EXPECT_EQ(saved.at("daily_date"), today);
  EXPECT_EQ(saved.at("monthly_key"), std::string(today, 7));
  for (const auto& entry : fs::directory_iterator(data_dir() / "ai")) {
    const std::string name = entry.path().filename().string();
    if (name != "usage.json.lock") {
      EXPECT_NE(name.rfind("usage.json.", 0), 0u) << entry.path();
    }
  }
}

// The text of the tool message that answered `call_id` in the model request `body`.
std::string tool_answer(const std::string& body, const std::string& call_id) {
  const json request = json::parse(body);
  for (const json& m : request.at("messages"))
    if (m.value("role", "") == "tool" && m.value("tool_call_id", "") == call_id)
      return m["content"].is_string() ? m["content"].get<std::string>() : m["content"].dump();
  return "(none)";
}

// The serving process ends without its static teardown (threads it detached may still be running),
// so the usage the plan ledger keeps in memory must still reach its history on the way out.
TEST_F(IdeChat, AChatsUsageReachesThePlanLedgerHistoryWhenTheServerEnds) {
  std::string profile_id;
  ASSERT_NO_FATAL_FAILURE(configure([&](json& config) {
    json& profile = config.at("api_profiles").at(0);
    profile["plan"] = {{"enabled", true}, {"limit_tokens", 100000}, {"window_hours", 5}};
    profile_id = profile.at("id");
  }));
  model.push(scripted::text_reply("hi"));
  ASSERT_NO_FATAL_FAILURE(start_server());
  IdeClient ide;
  ASSERT_NO_FATAL_FAILURE(open(ide));
  ide.send(R"({"type":"chat.user","id":"job-1","payload":{"message":"hello"}})");
  const auto frames = read_until(ide, "chat.done");
  ASSERT_FALSE(frames.empty());
  ASSERT_EQ(frames.back()["type"], "chat.done") << json(frames).dump();
  ASSERT_EQ(interrupt().first, 0);

  const json plan = json::parse(read_file(data_dir() / "ai" / "plan_ledger.json"));
  ASSERT_EQ(plan.at("history").size(), 1u) << plan.dump();
  EXPECT_EQ(plan.at("history").at(0).at("profile_id"), profile_id) << plan.dump();
}

TEST_F(IdeChat, CancelEndsTheRunningTurnAndTheWaitingChatsRunInOrder) {
  ASSERT_NO_FATAL_FAILURE(configure());
  auto gate = std::make_shared<scripted::Gate>();
  model.push(held_reply(gate));
  model.push(scripted::text_reply("second"));
  model.push(scripted::text_reply("third"));
  ASSERT_NO_FATAL_FAILURE(start_server());
  IdeClient ide;
  ASSERT_NO_FATAL_FAILURE(open(ide));
  ide.send(R"({"type":"chat.user","id":"job-1","payload":{"message":"one"}})");
  std::vector<json> frames;
  while (frames.empty() || frames.back()["type"] != "chat.delta" || frames.back()["payload"]["reasoning"] == true) {
    frames.push_back(ide.read());
    ASSERT_FALSE(frames.back().is_null()) << json(frames).dump();
  }
  ide.send(R"({"type":"chat.user","id":"job-2","payload":{"message":"two"}})");
  ide.send(R"({"type":"chat.user","id":"job-3","payload":{"message":"three"}})");
  ide.send(R"({"type":"chat.cancel","payload":null})");
  // The ends of the three chats, in the order they come.
  std::vector<std::string> ends;
  std::vector<int> positions;
  while (ends.size() < 3) {
    const json frame = ide.read();
    ASSERT_FALSE(frame.is_null()) << "ended so far: " << json(ends).dump();
    if (frame["type"] == "chat.queued") positions.push_back(frame["payload"]["position"]);
    if (frame["type"] == "chat.done" || frame["type"] == "chat.error") {
      ends.push_back(frame["id"].get<std::string>() + " " + frame["type"].get<std::string>());
      if (ends.size() == 1) gate->open();
    }
  }
  EXPECT_EQ(positions, (std::vector<int>{1, 2}));
  EXPECT_TRUE(ends[0].starts_with("job-1 ")) << json(ends).dump();
  EXPECT_EQ(ends[1], "job-2 chat.done");
  EXPECT_EQ(ends[2], "job-3 chat.done");
  EXPECT_EQ(interrupt().first, 0);
}

TEST_F(IdeChat, AToolCallThatNeedsTheUserIsConfirmedInTheIde) {
  ASSERT_NO_FATAL_FAILURE(configure([](json& c) { c["permissions"]["file"]["write"] = true; }));
  model.push(scripted::tool_reply("call_1", "write_file", R"({"path":"notes.txt","content":"milk"})"));
  model.push(scripted::text_reply("written"));
  IdeClient ide;
  // The IDE takes only tab actions: the write runs here.
  ASSERT_NO_FATAL_FAILURE(start_with_project(ide, {"tabs"}));
  const fs::path project = this->project();
  ide.send(R"({"type":"chat.user","id":"job-1","payload":{"message":"write it"}})");
  const auto asked = read_until(ide, "tool.confirm_request");
  ASSERT_FALSE(asked.empty());
  const json& request = asked.back();
  ASSERT_EQ(request["type"], "tool.confirm_request") << json(asked).dump();
  EXPECT_EQ(request["payload"]["name"], "write_file");
  EXPECT_EQ(request["payload"]["args"], (json{{"content", "milk"}, {"path", "notes.txt"}}));
  EXPECT_TRUE(request["payload"]["summary"].is_string());
  EXPECT_TRUE(request["payload"]["trust_uses"].is_number_unsigned());
  EXPECT_FALSE(fs::exists(project / "notes.txt")) << "the call ran before the answer";

  approve(ide, request);
  const auto rest = read_until(ide, "chat.done");
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ(rest.back()["type"], "chat.done") << json(rest).dump();
  EXPECT_EQ(read_all(project / "notes.txt"), "milk") << json(rest).dump();
  EXPECT_EQ(model.requests().size(), 2u);
  EXPECT_EQ(interrupt().first, 0);
}

// The server is killed while a turn waits for the model after an approved `write_file` ran: a
// terminal's `/resume` of that turn answers the same call in the next turn from the turn journal,
// so the file's change log keeps one entry.
TEST_F(IdeChat, AResumedTurnAnswersAWriteThatAlreadyRanFromTheJournal) {
  ASSERT_NO_FATAL_FAILURE(configure([](json& c) { c["permissions"]["file"]["write"] = true; }));
  const std::string write = R"({"path":"notes.txt","content":"milk"})";
  model.push(scripted::tool_reply("call_1", "write_file", write));
  auto never = std::make_shared<scripted::Gate>();
  scripted::ScriptedResponse hanging = scripted::text_reply("never sent");
  hanging.before_head = {scripted::WaitFor{never}};
  model.push(std::move(hanging));
  IdeClient ide;
  ASSERT_NO_FATAL_FAILURE(start_with_project(ide, {"tabs"}));
  ide.send(R"({"type":"chat.user","id":"job-1","payload":{"message":"write notes.txt"}})");
  const auto asked = read_until(ide, "tool.confirm_request");
  ASSERT_FALSE(asked.empty());
  ASSERT_EQ(asked.back()["type"], "tool.confirm_request") << json(asked).dump();
  approve(ide, asked.back());
  // The next request leaves only after the write's result was journalled.
  ASSERT_TRUE(model.wait_for_requests(2, std::chrono::seconds(60)));
  ASSERT_TRUE(server_->send_signal(SIGKILL));
  const auto ended = server_->wait(std::chrono::seconds(20));
  ASSERT_TRUE(ended && *ended);
  server_.reset();
  never->open();
  const auto change_records = [&] {
    std::vector<json> records;
    std::istringstream lines(read_all(project() / ".zelt-agent" / "changes.jsonl"));
    for (std::string line; std::getline(lines, line);) records.push_back(json::parse(line));
    return records;
  };
  ASSERT_EQ(change_records().size(), 1u);
  const json index = json::parse(read_all(data_dir() / "ai" / "conversations" / "index.json")).at("conversations");
  ASSERT_EQ(index.size(), 1u) << index.dump();
  const std::string id = index.at(0).at("id");

  // The model asks for the same write again; the journal answers it.
  model.push(scripted::tool_reply("call_2", "write_file", write));
  model.push(scripted::text_reply("已写好"));
  std::map<std::string, std::string> vars = loopback_model_environment(data_dir());
  for (const auto& [name, value] : env()) vars[name] = value;
  const RunResult resumed =
      run_program_with_input(agent_binary(), {"resume", id, "-y"}, vars, project(), "/resume last\n继续\n");
  ASSERT_EQ(resumed.exit_code, 0) << resumed.err;
  EXPECT_NE(resumed.out.find("⏪ 已准备恢复未完成回合 `"), std::string::npos) << resumed.out;
  EXPECT_NE(resumed.out.find("；工具 1 成功 / 0 失败 / 0 未回结果）。"), std::string::npos) << resumed.out;
  ASSERT_EQ(model.requests().size(), 4u);
  const json messages = json::parse(model.requests().at(3).body).at("messages");
  EXPECT_EQ(messages.back()["role"], "tool");
  EXPECT_EQ(messages.back()["tool_call_id"], "call_2");
  EXPECT_EQ(messages.back()["content"].get<std::string>().rfind("⚠️ 工具 `write_file` 在未完成回合中已经执行并有结果（回合 `", 0),
            0u)
      << messages.back().dump();
  // The brief of the interrupted turn went to the model with the next message.
  EXPECT_NE(model.requests().at(2).body.find("（系统 Resume 摘要："), std::string::npos);
  EXPECT_EQ(change_records().size(), 1u);
  EXPECT_EQ(read_all(project() / "notes.txt"), "milk");
}

TEST_F(IdeChat, ToolsTheIdeAnnouncesRunInTheIdeAndTheRestLocally) {
  ASSERT_NO_FATAL_FAILURE(configure([](json& c) { c["permissions"]["app"]["control"] = true; }));
  model.push(scripted::tool_reply("call_1", "open_file", R"({"path":"notes.txt"})"));
  model.push(scripted::text_reply("opened"));
  model.push(scripted::tool_reply("call_2", "read_file", R"({"path":"notes.txt"})"));
  model.push(scripted::text_reply("read"));
  IdeClient ide;
  ASSERT_NO_FATAL_FAILURE(start_with_project(ide, {"tabs"}));
  const fs::path project = this->project();
  std::ofstream(project / "notes.txt") << "milk\n";

  ide.send(R"({"type":"chat.user","id":"job-1","payload":{"message":"open it"}})");
  // Opening a file is confirmed first, then carried out by the IDE.
  const auto confirm = read_until(ide, "tool.confirm_request");
  ASSERT_FALSE(confirm.empty());
  ASSERT_EQ(confirm.back()["type"], "tool.confirm_request") << json(confirm).dump();
  approve(ide, confirm.back());
  const auto asked = read_until(ide, "tool.invoke");
  ASSERT_FALSE(asked.empty());
  const json& invoke = asked.back();
  ASSERT_EQ(invoke["type"], "tool.invoke") << json(asked).dump();
  EXPECT_TRUE(invoke["id"].get<std::string>().starts_with("tool-"));
  EXPECT_EQ(invoke["payload"]["name"], "open_file");
  EXPECT_EQ(invoke["payload"]["risk"], invoke["payload"]["needs_confirmation"] == true ? "medium" : "low");
  ide.send(json{{"type", "tool.result"}, {"id", invoke["id"]}, {"payload", {{"ok", true}, {"output", "shown in tab 2"}}}}
               .dump());
  const auto first = read_until(ide, "chat.done");
  ASSERT_FALSE(first.empty());
  ASSERT_EQ(first.back()["type"], "chat.done") << json(first).dump();
  ASSERT_EQ(model.requests().size(), 2u);
  EXPECT_EQ(tool_answer(model.requests()[1].body, "call_1"), "shown in tab 2");

  // "tabs" does not cover reading: the file is read here.
  ide.send(json{{"type", "state.push"}, {"payload", ide_state(project, {"tabs"})}}.dump());
  ide.send(R"({"type":"chat.user","id":"job-2","payload":{"message":"read it"}})");
  const auto second = read_until(ide, "chat.done");
  ASSERT_FALSE(second.empty());
  for (const json& f : second) EXPECT_NE(f["type"], "tool.invoke") << f.dump();
  ASSERT_EQ(model.requests().size(), 4u);
  EXPECT_NE(tool_answer(model.requests()[3].body, "call_2").find("milk"), std::string::npos)
      << tool_answer(model.requests()[3].body, "call_2");
  EXPECT_EQ(interrupt().first, 0);
}

// The tools that read the IDE's state answer from what the IDE pushed and the document it named:
// the application state with the editor line, a notebook tab's summary, and a read of the open
// document's path that gives its unsaved text.
TEST_F(IdeChat, TheIdeStateToolsAnswerFromWhatTheIdePushed) {
  ASSERT_NO_FATAL_FAILURE(configure_app_control());
  // The IDE takes only its tab operations: the reading tools run here.
  IdeClient ide;
  ASSERT_NO_FATAL_FAILURE(start_with_project(ide, {"tabs"}));
  const std::string doc = (project() / "draft.md").string();
  json state = ide_state(project(), {"tabs"});
  state["tab_count"] = 2;
  state["tabs"] = json::array({{{"index", 0}, {"label", "draft.md"}, {"path", doc}, {"dirty", true}, {"kind", "text"},
                                {"encoding", "utf-8"}, {"view_mode", "edit"}, {"editable", true}},
                               {{"index", 1}, {"label", "nb.ipynb"}, {"dirty", false}, {"kind", "notebook"},
                                {"encoding", "utf-8"}, {"view_mode", "edit"}, {"editable", true},
                                {"notebook_summary", "2 个单元格：1 代码 · 1 文本"}}});
  ide.send(json{{"type", "state.push"}, {"payload", state}}.dump());
  ide.send(json{{"type", "context.doc"}, {"payload", {{"path", doc}, {"content", "未保存的草稿"}}}}.dump());
  model.push(scripted::tool_reply("call_1", "get_app_state", "{}"));
  model.push(scripted::tool_reply("call_2", "notebook", R"({"action":"summary","tab_index":1})"));
  model.push(scripted::tool_reply("call_3", "read_file", R"({"path":"draft.md"})"));
  model.push(scripted::text_reply("看完了"));

  ide.send(R"({"type":"chat.user","id":"job-1","payload":{"message":"what is open?"}})");
  // Application-control calls are confirmed in the IDE first.
  ASSERT_NO_FATAL_FAILURE(approve_until_done(ide));
  ASSERT_EQ(model.requests().size(), 4u);
  const std::string app_state = tool_answer(model.requests()[1].body, "call_1");
  EXPECT_NE(app_state.find("\"notebook_summary\": \"2 个单元格：1 代码 · 1 文本\""), std::string::npos) << app_state;
  EXPECT_NE(app_state.find("\n\n[编辑区] active_path=" + doc + " · 缓冲字符数=6\n"), std::string::npos) << app_state;
  EXPECT_EQ(tool_answer(model.requests()[2].body, "call_2"), "2 个单元格：1 代码 · 1 文本");
  const std::string buffer = tool_answer(model.requests()[3].body, "call_3");
  EXPECT_EQ(buffer.rfind("[编辑区缓冲 · " + doc + " · 6 字符 · 1 行 · 含未保存修改]\n\n未保存的草稿", 0), 0u) << buffer;
  EXPECT_EQ(interrupt().first, 0);
}

// A tab label with a quotation mark, a tab, 0x01 and Chinese reaches the model in the indented
// text and the stored copy in the compact one; a push that names a key twice is refused whole.
TEST_F(IdeChat, TheAppStateReachesTheModelIndentedAndTheStoredCopyCompact) {
  ASSERT_NO_FATAL_FAILURE(configure_app_control());
  IdeClient ide;
  ASSERT_NO_FATAL_FAILURE(start_with_project(ide, {"tabs"}));
  const std::string root = project().string();
  const std::string tab_text =
      R"({"index":3,"label":"say \"hi\"\tnow\u0001 中文","dirty":false,"kind":"text","encoding":"utf-8",)"
      R"("view_mode":"edit","editable":true})";
  const auto push = [&](const std::string& tab) {
    ide.send(R"({"type":"state.push","payload":{"active_tab":0,"tab_count":1,"tabs":[)" + tab +
             R"(],"project_root":")" + root + R"(","open_project_roots":[],"word_wrap":false,"show_console":false,)"
             R"("show_database":false,"show_ai_panel":true,"recent_files":[],"capabilities":["tabs"],)"
             R"("has_agent_md":false}})");
  };
  push(tab_text);
  // The same tab with `label` twice: refused, the snapshot before stays.
  push(R"({"index":9,"label":"x","label":"y","dirty":false,"kind":"text","encoding":"utf-8","view_mode":"edit",)"
       R"("editable":true})");
  model.push(scripted::tool_reply("call_1", "get_app_state", "{}"));
  model.push(scripted::text_reply("ok"));
  ide.send(R"({"type":"chat.user","id":"job-1","payload":{"message":"what is open?"}})");
  ASSERT_NO_FATAL_FAILURE(approve_until_done(ide));
  ASSERT_EQ(model.requests().size(), 2u);
  const std::string indented =
      "{\n"
      "  \"active_tab\": 0,\n"
      "  \"tab_count\": 1,\n"
      "  \"tabs\": [\n"
      "    {\n"
      "      \"index\": 3,\n"
      "      \"label\": \"say \\\"hi\\\"\\tnow\\u0001 中文\",\n"
      "      \"path\": null,\n"
      "      \"dirty\": false,\n"
      "      \"kind\": \"text\",\n"
      "      \"encoding\": \"utf-8\",\n"
      "      \"view_mode\": \"edit\",\n"
      "      \"editable\": true\n"
      "    }\n"
      "  ],\n"
      "  \"project_root\": \"" + root + "\",\n"
      "  \"open_project_roots\": [],\n"
      "  \"word_wrap\": false,\n"
      "  \"show_console\": false,\n"
      "  \"show_database\": false,\n"
      "  \"show_ai_panel\": true,\n"
      "  \"recent_files\": [],\n"
      "  \"capabilities\": [\n"
      "    \"tabs\"\n"
      "  ],\n"
      "  \"has_agent_md\": false\n"
      "}";
  const std::string answer = tool_answer(model.requests()[1].body, "call_1");
  EXPECT_EQ(answer.rfind(indented, 0), 0u) << answer;
  EXPECT_EQ(read_all(data_dir() / "ai" / "ide_snapshot.json"),
            R"({"active_tab":0,"tab_count":1,"tabs":[{"index":3,"label":"say \"hi\"\tnow\u0001 中文","path":null,)"
            R"("dirty":false,"kind":"text","encoding":"utf-8","view_mode":"edit","editable":true}],"project_root":")" +
                root +
                R"(","open_project_roots":[],"word_wrap":false,"show_console":false,"show_database":false,)"
                R"("show_ai_panel":true,"recent_files":[],"capabilities":["tabs"],"has_agent_md":false})");
  EXPECT_EQ(interrupt().first, 0);
}

// The files the IDE sends are stored and reach the model as the message's content; one that
// does not decode is left out and the message still goes.
TEST_F(IdeChat, AttachmentsReachTheModelFromTheStoredFiles) {
  ASSERT_NO_FATAL_FAILURE(configure());
  model.push(scripted::text_reply("seen"));
  ASSERT_NO_FATAL_FAILURE(start_server());
  IdeClient ide;
  ASSERT_NO_FATAL_FAILURE(open(ide));
  const json attachments = json::array({{{"type", "document"}, {"mime", "text/plain"}, {"data_base64", "bWlsaw=="}},
                                        {{"type", "image"}, {"mime", "image/png"}, {"data_base64", "not base64"}}});
  json frame = json::object();
  frame["type"] = "chat.user";
  frame["id"] = "job-1";
  frame["payload"]["message"] = "read this";
  frame["payload"]["attachments"] = attachments;
  ide.send(frame.dump());
  const auto frames = read_until(ide, "chat.done");
  ASSERT_FALSE(frames.empty());
  ASSERT_EQ(frames.back()["type"], "chat.done") << json(frames).dump();
  ASSERT_EQ(model.requests().size(), 1u);
  const json request = json::parse(model.requests()[0].body);
  const json& last = request.at("messages").back();
  ASSERT_EQ(last["role"], "user");
  ASSERT_TRUE(last["content"].is_array()) << last.dump();
  // The message's two parts, then the turn's runtime context as a part of its own.
  ASSERT_EQ(last["content"].size(), 3u) << last.dump();
  EXPECT_EQ(last["content"][0], (json{{"type", "text"}, {"text", "read this"}}));
  const std::string document = last["content"][1].value("text", "");
  EXPECT_TRUE(document.starts_with("[附件 attachment-")) << document;
  EXPECT_TRUE(document.ends_with(".txt · 文档]\n```\nmilk\n```")) << document;
  EXPECT_EQ(interrupt().first, 0);
}

TEST_F(IdeChat, ATurnThatCannotStartIsAnsweredWithOneError) {
  ASSERT_NO_FATAL_FAILURE(configure());
  json config = json::parse(read_all(config_path()));
  const struct {
    const char* name;
    std::function<void(json&)> change;
    std::string message_part;
  } cases[] = {
      {"AI switched off", [](json& c) { c["enabled"] = false; }, "AI is disabled: " + config_path().string()},
      {"no usable profile", [](json& c) { c["api_profiles"] = json::array(); },
       "AI configuration is incomplete; configure an API first"},
  };
  ASSERT_NO_FATAL_FAILURE(start_server());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json changed = config;
    c.change(changed);
    write(changed);
    IdeClient ide;
    ASSERT_NO_FATAL_FAILURE(open(ide));
    ide.send(R"({"type":"chat.user","payload":{"message":"hi"}})");
    const json error = ide.read();
    EXPECT_EQ(error["type"], "chat.error");
    EXPECT_EQ(std::string(error["id"]).size(), 36u);
    EXPECT_EQ(error["payload"]["code"], "config_error");
    EXPECT_EQ(error["payload"]["message"], c.message_part);
  }
  EXPECT_TRUE(model.requests().empty());
  EXPECT_EQ(interrupt().first, 0);
}

// SIGINT while a turn's command runs: the server cancels the turn, waits for the session to save
// its conversation whole and exits 0, saying so. Run with --gtest_repeat to shake the exit out.
TEST_F(IdeChat, AnInterruptDuringARunningToolSavesTheConversationAndExitsCleanly) {
  ASSERT_NO_FATAL_FAILURE(configure([](json& c) {
    c["permissions"]["system"]["shell"] = true;
    c["task"]["terminal"]["backend"] = "local";
    c["task"]["terminal"]["os_sandbox"] = "off";
  }));
  model.push(scripted::tool_reply("call_1", "run_shell_command", R"({"command":"touch started && sleep 3"})"));
  model.push(scripted::text_reply("done"));
  IdeClient ide;
  ASSERT_NO_FATAL_FAILURE(start_with_project(ide, {"tabs"}));
  ide.send(R"({"type":"chat.user","id":"job-1","payload":{"message":"run the slow command"}})");
  const auto asked = read_until(ide, "tool.confirm_request");
  ASSERT_FALSE(asked.empty());
  ASSERT_EQ(asked.back()["type"], "tool.confirm_request") << json(asked).dump();
  approve(ide, asked.back());
  // The command has started once its marker exists (another process: only observable by probing).
  for (int i = 0; i < 400 && !fs::exists(project() / "started"); ++i) ::poll(nullptr, 0, 25);
  ASSERT_TRUE(fs::exists(project() / "started"));

  const auto [code, output] = interrupt();
  EXPECT_EQ(code, 0) << output;
  EXPECT_NE(output.find("zelt-agent serve 已退出（会话已保存）"), std::string::npos) << output;
  // The conversation with the question was saved and reads back as JSON.
  bool saved = false;
  for (const auto& entry : fs::directory_iterator(data_dir() / "ai" / "conversations")) {
    if (entry.path().filename() == "index.json" || entry.path().extension() != ".json") continue;
    const json snapshot = json::parse(read_all(entry.path()), nullptr, false);
    ASSERT_FALSE(snapshot.is_discarded()) << entry.path();
    saved = saved || snapshot.dump().find("run the slow command") != std::string::npos;
  }
  EXPECT_TRUE(saved);
}

}  // namespace
}  // namespace zelt::testing
