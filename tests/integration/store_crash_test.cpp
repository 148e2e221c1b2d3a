// The stores of `zelt-agent serve` under kill -9 and concurrent writers, through the real program:
// two servers on one data folder, eight clients writing through them at once (two of them through
// the command line where it writes the store), then one of the servers killed with SIGKILL at
// moments drawn from a seeded random schedule while the clients keep writing (200 kills). After
// every kill the store reads whole; at the end every change that a client saw acknowledged is
// there and no temporary file of the atomic writes is left.
#include <sys/types.h>

#include <array>
#include <atomic>
#include <cctype>
#include <ctime>
#include <csignal>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/agent_org/teams/team_admin.hpp"
#include "ai/remote/callback_checks.hpp"
#include "ai/remote/remote_cursors.hpp"
#include "ai/secret_guard/binary_text.hpp"
#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/testing/zip_bytes.hpp"
#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using http::testing::completion_reply;
using http::testing::text_reply;
using http::testing::tool_reply;
using nlohmann::json;

constexpr const char* kAdminToken = "crash-admin-token";
constexpr int kKills = 200;
constexpr int kWriters = 8;
constexpr int kWritesEach = 6;
constexpr const char* kHookToken = "crash-hook-token";

// Sets `stop` and joins the writer threads when the test's scope ends, also from a fatal failure.
struct StopWriters {
  std::atomic<bool>& stop;
  std::vector<std::thread>& writers;
  ~StopWriters() {
    stop = true;
    for (auto& t : writers)
      if (t.joinable()) t.join();
  }
};

// One store as the test drives it: a change made through a server, and what must hold of the
// store's files.
struct StoreRoad {
  // One change through the server on `port`, the `n`th; the key that names it when the server
  // acknowledged it.
  std::function<std::optional<std::string>(std::uint16_t port, int n)> write;
  // One change through the command line, the `n`th, when the command line writes the store; the
  // key that names it when the command succeeded.
  std::function<std::optional<std::string>(int n)> cli_write;
  // The keys of the changes that the store's files hold now; nothing when a file does not read.
  std::function<std::optional<std::set<std::string>>()> stored;
  // A journal whose lines carry no key of the change: `stored` gives a key a line, and what must
  // hold is that there are as many as changes acknowledged.
  bool counted = false;
  // The folders of the store's files, where no temporary file may stay.
  std::function<std::vector<fs::path>()> folders;
  // What the first server answers, once started, before the run goes on (a listener of its own).
  std::function<bool()> serving;
};

class StoreCrash : public Serve {
 protected:
  struct Server {
    std::uint16_t port = 0;
    std::optional<platform::ChildProcess> child;
  };

  void SetUp() override { extra_env_["ZELT_AGENT_ADMIN_TOKEN"] = kAdminToken; }

  std::string url(std::uint16_t port, const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port) + path;
  }

  // Starts a server on the server's port in the shared data folder and waits until it answers.
  void start_server(Server& server, const std::string& label) {
    const fs::path output = data_dir().parent_path() / (data_dir().filename().string() + "." + label + ".out");
    auto child = launch_serve({"--bind", "127.0.0.1:" + std::to_string(server.port)}, output);
    ASSERT_TRUE(child);
    server.child.emplace(std::move(*child));
    ASSERT_TRUE(eventually([&] {
      const auto r = get(url(server.port, "/health"));
      return (r && r->status == 200) || server.child->has_exited();
    }));
    ASSERT_FALSE(server.child->has_exited()) << read_all(output);
  }

  void kill_server(Server& server) {
    ASSERT_TRUE(server.child->send_signal(SIGKILL));
    const auto ended = server.child->wait(20s);
    ASSERT_TRUE(ended && *ended) << "a killed server did not end";
    server.child.reset();
  }

  // Temporary files of atomic writes (".<name>.<pid>.<n>.tmp", ".new", ".old") in `folder`,
  // copies of files that did not read ("<name>.corrupt.bak"), and the staging folders of plugin
  // installs (".tmp-<id>-<uuid>") and of skill installs and removals (".skill-…"), and the
  // rewrite siblings of a durable inbox journal ("<name>.jsonl.tmp", ".jsonl.bak").
  static std::vector<std::string> staging_files(const fs::path& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      const std::string name = entry.path().filename().string();
      if ((name.starts_with(".") && (name.ends_with(".tmp") || name.ends_with(".new") || name.ends_with(".old"))) ||
          name.ends_with(".corrupt.bak") || name.starts_with(".tmp-") || name.starts_with(".skill-") ||
          name.ends_with(".jsonl.tmp") || name.ends_with(".jsonl.bak"))
        found.push_back(name);
    }
    return found;
  }

  // Every key of `acked` among the keys stored now; the store must read.
  static void expect_stored(const StoreRoad& road, const std::set<std::string>& acked, const std::string& when) {
    const auto stored = road.stored();
    ASSERT_TRUE(stored) << "the store does not read " << when;
    if (road.counted) {
      EXPECT_GE(stored->size(), acked.size()) << "acknowledged changes lost " << when;
      return;
    }
    std::string missing;
    for (const std::string& key : acked)
      if (!stored->contains(key)) missing += key + " ";
    EXPECT_EQ(missing, "") << "acknowledged changes lost " << when;
  }

  // The whole run on `road`; `seed` fixes the kill schedule.
  void torture(const StoreRoad& road, unsigned seed) {
    Server first{free_loopback_port(), {}}, second{free_loopback_port(), {}};
    const auto start_first = [&] {
      ASSERT_NO_FATAL_FAILURE(start_server(first, "first"));
      if (road.serving) {
        ASSERT_TRUE(eventually(road.serving)) << "the first server does not serve the store's road";
      }
    };
    ASSERT_NO_FATAL_FAILURE(start_first());
    ASSERT_NO_FATAL_FAILURE(start_server(second, "second"));
    std::mutex mu;
    std::set<std::string> acked;  // guarded by mu
    std::atomic<int> next{0};
    const auto write_one = [&](std::optional<std::uint16_t> port) {
      if (auto key = port ? road.write(*port, next++) : road.cli_write(next++)) {
        std::lock_guard lock(mu);
        acked.insert(std::move(*key));
      }
    };
    const auto acked_now = [&] {
      std::lock_guard lock(mu);
      return acked;
    };

    // Eight writers at once, half through each server, or two of them through the command line.
    {
      std::vector<std::thread> writers;
      for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
          const bool cli = road.cli_write && w >= kWriters - 2;
          for (int i = 0; i < kWritesEach; ++i)
            write_one(cli ? std::nullopt : std::optional<std::uint16_t>(w % 2 == 0 ? first.port : second.port));
        });
      for (auto& t : writers) t.join();
    }
    ASSERT_EQ(acked_now().size(), static_cast<std::size_t>(kWriters * kWritesEach))
        << "a write through a running server was refused";
    ASSERT_NO_FATAL_FAILURE(expect_stored(road, acked_now(), "after the concurrent writers"));

    // The first server killed at random moments while two writers keep writing through both.
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    // The writers end before the test returns, also from a fatal failure.
    const StopWriters stop_writers{stop, writers};
    for (int w = 0; w < 2; ++w)
      writers.emplace_back([&] {
        while (!stop) {
          write_one(first.port);
          write_one(second.port);
        }
      });
    if (road.cli_write)
      writers.emplace_back([&] {
        while (!stop) write_one(std::nullopt);
      });
    std::mt19937 schedule(seed);
    std::uniform_int_distribution<int> delay_ms(0, 40);
    for (int kill = 0; kill < kKills && !HasFatalFailure(); ++kill) {
      if (!first.child) {
        ASSERT_NO_FATAL_FAILURE(start_first());
      }
      const auto before = acked_now();
      // The kill's moment: the schedule's, not a wait for anything.
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(schedule)));
      ASSERT_NO_FATAL_FAILURE(kill_server(first));
      ASSERT_NO_FATAL_FAILURE(expect_stored(road, before, "after kill " + std::to_string(kill + 1)));
    }
    stop = true;
    for (auto& t : writers) t.join();
    writers.clear();

    // The killed server started once more (its start-up recovery runs), and a last change through
    // the live one (asked as the change -1): together they clear what the killed ones left.
    ASSERT_NO_FATAL_FAILURE(start_first());
    ASSERT_NO_FATAL_FAILURE(expect_stored(road, acked_now(), "after the restart"));
    {
      auto last = road.write(second.port, -1);
      ASSERT_TRUE(last) << "the live server refused a write";
      std::lock_guard lock(mu);
      acked.insert(std::move(*last));
    }
    ASSERT_NO_FATAL_FAILURE(expect_stored(road, acked_now(), "at the end"));
    EXPECT_GT(acked_now().size(), static_cast<std::size_t>(kWriters * kWritesEach + kKills / 2))
        << "too few writes during the kills to say anything";
    for (Server* server : {&first, &second}) {
      ASSERT_TRUE(server->child->send_signal(SIGINT));
      (void)server->child->wait(20s);
    }
    for (const fs::path& folder : road.folders()) {
      SCOPED_TRACE(folder.string());
      EXPECT_EQ(staging_files(folder), std::vector<std::string>{});
    }
  }

  // The JSON reply of a request with the admin token and a JSON body, when it came with `status`
  // and parsed.
  std::optional<json> admin_call(http::Method method, std::uint16_t port, const std::string& path, const json& body,
                                 int status = 200) const {
    http::HttpRequest r;
    r.method = method;
    r.url = url(port, path);
    r.headers = {{"Content-Type", "application/json"}, {"x-auth", kAdminToken}};
    r.body = body.dump();
    r.timeout = 30s;
    r.max_redirects = 0;
    const auto reply = client_.send(r);
    if (!reply || reply->status != status) return std::nullopt;
    json value = json::parse(reply->body, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
  }
  std::optional<json> admin_post(std::uint16_t port, const std::string& path, const json& body) const {
    return admin_call(http::Method::Post, port, path, body);
  }

  // Settings of servers whose remote listener on `remote_port` takes Slack's signed callbacks,
  // answered through `slack` (Slack's Web API), and whose model is `model`; `more` adds settings.
  void configure_slack_listener(const ScriptedHttpServer& model, const ScriptedHttpServer& slack,
                                const std::string& remote_port,
                                const std::vector<std::pair<std::string, std::string>>& more = {}) {
    const json profiles = json::array({{{"id", "up"}, {"name", "Upstream"}, {"base_url", model.url("/v1")},
                                        {"context_window_tokens", kScriptedModelWindowTokens}, {"api_key", "sk-test"},
                                        {"model", "m-1"}, {"enabled", true}, {"priority", 0}}});
    std::vector<std::pair<std::string, std::string>> settings = {
        {"enabled", "true"}, {"api_profiles", profiles.dump()}, {"active_api_id", "up"},
        {"task.intent_classifier.mode", "off"}, {"remote_enabled", "true"}, {"http_enabled", "true"},
        {"remote_port", remote_port}, {"slack_bot_token", "xoxb-crash"}, {"slack_signing_secret", "slack-sec"}};
    settings.insert(settings.end(), more.begin(), more.end());
    for (const auto& [key, value] : settings) {
      const RunResult set = run({"config", "set", key, value});
      ASSERT_EQ(set.exit_code, 0) << key << ": " << set.err;
    }
    extra_env_["ZELT_SLACK_API_BASE"] = slack.url("/api");
    extra_env_["no_proxy"] = "127.0.0.1";
  }
  // One Slack message event `id` saying `text` in `channel`, signed, delivered to `listener`;
  // whether the listener acknowledged it.
  bool deliver_slack_event(const std::string& listener, const std::string& id, const std::string& text,
                           const std::string& channel) const {
    const std::string body = json{{"event_id", id}, {"event", {{"type", "message"}, {"text", text}, {"channel", channel}}}}.dump();
    const std::string stamp = std::to_string(remote::callback_clock_now());
    const std::string signature =
        "v0=" + secret_guard::hex_encode_lower(remote::hmac_sha256("slack-sec", "v0:" + stamp + ":" + body));
    const auto reply = post_json(listener + "/webhook/slack", body,
                                 {{"X-Slack-Request-Timestamp", stamp}, {"X-Slack-Signature", signature}});
    return reply && reply->status == 200;
  }

  // Whether the remote listener at `listener` answers (a callback without its signature refused).
  std::function<bool()> listener_serving(const std::string& listener) const {
    return [this, listener] {
      const auto r = get(listener + "/webhook/whatsapp");
      return r && r->status == 403;
    };
  }

  // The project the servers are configured with, where the organisations lie.
  fs::path project() const { return data_dir() / "project"; }
  fs::path org_folder(const std::string& id) const { return project() / ".zelt-agent" / "org" / id; }
  void configure_project() {
    fs::create_directories(project());
    const RunResult set = run({"config", "set", "project_root", project().string()});
    ASSERT_EQ(set.exit_code, 0) << set.err;
  }

  // The parsed lines of the JSON Lines file `file` (none when it is missing); nothing when a line
  // does not parse. A last line without its line feed is left out: a live writer may be amid its
  // append as the file is read. A killed writer's torn line shows once a later line follows it.
  static std::optional<std::vector<json>> journal_lines(const fs::path& file) {
    std::vector<json> lines;
    const std::string text = read_all(file);
    std::size_t from = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; from = end + 1, end = text.find('\n', from)) {
      json line = json::parse(text.substr(from, end - from), nullptr, false);
      if (line.is_discarded()) return std::nullopt;
      lines.push_back(std::move(line));
    }
    return lines;
  }
};

// tasks.json: tasks created through POST /api/tasks.
TEST_F(StoreCrash, TasksJson) {
  const fs::path file = data_dir() / "ai" / "tasks.json";
  StoreRoad road;
  road.folders = [file] { return std::vector<fs::path>{file.parent_path()}; };
  road.write = [&](std::uint16_t port, int n) -> std::optional<std::string> {
    const auto reply =
        admin_post(port, "/api/tasks", {{"action", "create"}, {"task", interval_task("crash-" + std::to_string(n), "p", 600)}});
    if (!reply || !reply->value("ok", false) || !(*reply)["id"].is_string()) return std::nullopt;
    return (*reply)["id"].get<std::string>();
  };
  road.stored = [file]() -> std::optional<std::set<std::string>> {
    std::set<std::string> ids;
    if (!fs::exists(file)) return ids;
    const json stored = json::parse(read_all(file), nullptr, false);
    if (!stored.is_object() || !stored["tasks"].is_array()) return std::nullopt;
    for (const json& task : stored["tasks"]) ids.insert(task.value("id", ""));
    return ids;
  };
  torture(road, 20261229);
}

// The notification outbox: notifications acknowledged through POST /api/tasks.
TEST_F(StoreCrash, NotificationOutbox) {
  const fs::path file = data_dir() / "ai" / "tasks" / "notification_outbox.json";
  // As many delivered notifications as the outbox keeps, each waiting for its reader.
  json entries = json::array();
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  for (int n = 0; n < 1000; ++n)
    entries.push_back({{"id", "n" + std::to_string(n)}, {"channel", "email"}, {"title", "t"}, {"body", "b"},
                       {"status", "sent"}, {"created_at", now}, {"updated_at", now}});
  write_file(file, json{{"version", 1}, {"entries", entries}}.dump());
  StoreRoad road;
  road.folders = [file] { return std::vector<fs::path>{file.parent_path()}; };
  road.write = [&](std::uint16_t port, int n) -> std::optional<std::string> {
    // The last one is kept for the last write.
    const std::string id = n < 0 ? "n999" : "n" + std::to_string(n % 999);
    const auto reply = admin_post(port, "/api/tasks", {{"action", "ack_notification"}, {"id", id}});
    if (!reply || *reply != json{{"acked", true}, {"ok", true}}) return std::nullopt;
    return id;
  };
  road.stored = [file]() -> std::optional<std::set<std::string>> {
    const json stored = json::parse(read_all(file), nullptr, false);
    if (!stored.is_object() || !stored["entries"].is_array() || stored["entries"].size() != 1000) return std::nullopt;
    std::set<std::string> acked;
    for (const json& entry : stored["entries"])
      if (entry.value("status", "") == "acked") acked.insert(entry.value("id", ""));
    return acked;
  };
  torture(road, 20261230);
}

// The skill registry (ai/skills.json): custom skills added through POST /api/skills.
TEST_F(StoreCrash, SkillRegistry) {
  const fs::path file = data_dir() / "ai" / "skills.json";
  StoreRoad road;
  road.folders = [file] { return std::vector<fs::path>{file.parent_path()}; };
  road.write = [&](std::uint16_t port, int n) -> std::optional<std::string> {
    const std::string id = "crash-skill-" + std::to_string(n);
    const json skill = {{"id", id}, {"name", id}, {"description", "d"}, {"system_prompt", "p"}};
    const auto reply = admin_post(port, "/api/skills", {{"action", "upsert"}, {"skill", skill}});
    if (!reply || *reply != json{{"ok", true}}) return std::nullopt;
    return id;
  };
  road.stored = [file]() -> std::optional<std::set<std::string>> {
    std::set<std::string> ids;
    if (!fs::exists(file)) return ids;
    const json stored = json::parse(read_all(file), nullptr, false);
    if (!stored.is_object()) return std::nullopt;
    for (const json& skill : stored.value("customs", json::array())) ids.insert(skill.value("id", ""));
    return ids;
  };
  torture(road, 20261231);
}

// Work items (the organisation's state/<id>.json and briefs/<id>.md): outside work handed over
// through POST /api/org/intake.
TEST_F(StoreCrash, WorkItems) {
  ASSERT_NO_FATAL_FAILURE(configure_project());
  const RunResult made = run({"org", "create", "factory", "", "--template", "software-factory", "--project", project().string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const fs::path org = org_folder("factory");
  StoreRoad road;
  road.folders = [org] { return std::vector<fs::path>{org, org / "state", org / "briefs"}; };
  road.write = [&](std::uint16_t port, int n) -> std::optional<std::string> {
    const auto reply = admin_post(port, "/api/org/intake",
                                  {{"title", "crash " + std::to_string(n)}, {"goal", "g"}, {"dry_run", false}});
    if (!reply || !reply->value("ok", false)) return std::nullopt;
    // "✅ 外部请求已入队：工作项 `{id}`（…）"
    const std::string message = reply->value("message", "");
    const auto open = message.find('`'), close = message.find('`', open + 1);
    if (open == std::string::npos || close == std::string::npos) return std::nullopt;
    return message.substr(open + 1, close - open - 1);
  };
  road.stored = [org]() -> std::optional<std::set<std::string>> {
    std::set<std::string> ids;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(org / "state", ec)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(".") || !name.ends_with(".json")) continue;
      const json item = json::parse(read_all(entry.path()), nullptr, false);
      if (!item.is_object() || !item["id"].is_string()) return std::nullopt;
      // An acknowledged item has its brief too.
      if (!fs::is_regular_file(org / item.value("brief_path", ""))) continue;
      ids.insert(item["id"].get<std::string>());
    }
    return ids;
  };
  torture(road, 20270101);
}

// The team journal (the organisation's journal.jsonl): a team changed over PATCH /api/org/teams/:id
// and with `org update` on the command line, each change a team_updated line.
TEST_F(StoreCrash, TeamJournal) {
  ASSERT_NO_FATAL_FAILURE(configure_project());
  const RunResult made = run({"org", "create", "alpha", "Alpha", "--members", "developer reviewer", "--project", project().string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const fs::path journal = org_folder("alpha") / "journal.jsonl";
  StoreRoad road;
  road.counted = true;
  road.folders = [this] { return std::vector<fs::path>{org_folder("alpha"), org_folder("")}; };
  road.write = [&](std::uint16_t port, int n) -> std::optional<std::string> {
    const auto reply = admin_call(http::Method::Patch, port, "/api/org/teams/alpha", {{"name", "Alpha " + std::to_string(n)}});
    if (!reply) return std::nullopt;
    return "http-" + std::to_string(n);
  };
  road.cli_write = [&](int n) -> std::optional<std::string> {
    const RunResult changed = run({"org", "update", "alpha", "--name", "Alpha " + std::to_string(n), "--project", project().string()});
    if (changed.exit_code != 0) return std::nullopt;
    return "cli-" + std::to_string(n);
  };
  road.stored = [journal]() -> std::optional<std::set<std::string>> {
    const auto lines = journal_lines(journal);
    if (!lines) return std::nullopt;
    // The team's own file, which each change replaces, reads too.
    if (!json::parse(read_all(journal.parent_path() / "org.json"), nullptr, false).is_object()) return std::nullopt;
    std::set<std::string> updates;
    for (const json& line : *lines)
      if (line.value("event", "") == "team_updated") updates.insert("line-" + std::to_string(updates.size()));
    return updates;
  };
  torture(road, 20270102);
}

// The run records (the run's tasks/<id>/run.json and the shared tasks/run_history.jsonl): runs of
// the automation hook awaited through POST /api/hook/run against a scripted model.
TEST_F(StoreCrash, RunRecords) {
  ScriptedHttpServer model;
  model.answer_body("\"messages\"", text_reply("done"));
  ASSERT_EQ(run({"config", "init"}).exit_code, 0);
  configure_scripted_model(data_dir(), model.url("/v1"), "zh", [](json& config) {
    config["automation_hook"] = {{"enabled", true}, {"token", kHookToken}, {"default_allow_all_tools", false}};
  });
  extra_env_["no_proxy"] = "127.0.0.1";
  const fs::path tasks = data_dir() / "ai" / "tasks";
  // A history just past the size at which it is cut to its last 500 lines, in lines so long that
  // 500 of them stay past it: every run's end cuts it while these lines last, beside the appends
  // of the other server.
  {
    std::string old_runs;
    for (int n = 0; n < 500; ++n)
      old_runs += json{{"run_id", "old-" + std::to_string(n)}, {"task_id", "old"}, {"task_name", "old"},
                       {"status", "completed"}, {"trigger", std::string(4400, 'x')}, {"started_at", 1},
                       {"updated_at", 1}, {"ended_at", 1}, {"pid", 1}}
                      .dump() +
                  "\n";
    write_file(tasks / "run_history.jsonl", old_runs);
  }
  StoreRoad road;
  road.folders = [tasks] {
    std::vector<fs::path> folders{tasks};
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(tasks, ec))
      if (entry.is_directory()) folders.push_back(entry.path());
    return folders;
  };
  road.write = [&](std::uint16_t port, int n) -> std::optional<std::string> {
    const std::string prompt = "crash run " + std::to_string(n);
    const auto reply = post_json(url(port, "/api/hook/run"), json{{"prompt", prompt}, {"wait", true}}.dump(),
                                 {{"Authorization", std::string("Bearer ") + kHookToken}});
    if (!reply || reply->status != 200) return std::nullopt;
    if (!json::parse(reply->body, nullptr, false).value("success", false)) return std::nullopt;
    return prompt;
  };
  // A run is there when its run.json says it ended and the history holds its line. The history
  // keeps its last 500 lines once past 2 MiB: a run that ended before its oldest line was cut.
  road.stored = [tasks]() -> std::optional<std::set<std::string>> {
    const auto history = journal_lines(tasks / "run_history.jsonl");
    if (!history) return std::nullopt;
    std::set<std::string> ended_runs;
    std::int64_t oldest = 0;
    for (const json& line : *history) {
      ended_runs.insert(line.value("run_id", ""));
      const std::int64_t ended = line.value("ended_at", std::int64_t{0});
      if (oldest == 0 || ended < oldest) oldest = ended;
    }
    const bool cut = history->size() >= 500;
    std::set<std::string> prompts;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(tasks, ec)) {
      if (!entry.is_directory() || !fs::exists(entry.path() / "run.json")) continue;
      const json record = json::parse(read_all(entry.path() / "run.json"), nullptr, false);
      if (!record.is_object()) return std::nullopt;
      if (record.value("status", "") == "running") continue;
      const bool before_cut = cut && record.value("ended_at", std::int64_t{0}) <= oldest;
      if (!before_cut && !ended_runs.contains(record.value("run_id", ""))) continue;
      prompts.insert(record.value("task_snapshot", json::object()).value("prompt", ""));
    }
    return prompts;
  };
  torture(road, 20270103);
}

// The seen-message record (ai/remote_cursors.json): Slack events delivered to the remote listener,
// each id recorded before the event is acknowledged, while the Matrix bots of both servers store
// their sync position in the same file at every sync.
TEST_F(StoreCrash, SeenMessageRecord) {
  ScriptedHttpServer model, slack, homeserver;
  model.answer_body("\"messages\"", text_reply("ok"));
  slack.answer_target("auth.test", ScriptedResponse::json(200, R"({"ok":false})"));
  slack.answer_target("chat.postMessage", ScriptedResponse::json(200, R"({"ok":true})"));
  ScriptedResponse sync = ScriptedResponse::json(200, R"({"next_batch":"s1","rooms":{"join":{}}})");
  sync.before_head.push_back(http::testing::Pause{20ms});
  homeserver.answer_target("/sync", sync);
  const std::string remote_port = std::to_string(free_loopback_port());
  ASSERT_NO_FATAL_FAILURE(configure_slack_listener(model, slack, remote_port,
                                                   {{"matrix_enabled", "true"},
                                                    {"matrix_homeserver", homeserver.url("")},
                                                    {"matrix_access_token", "syt-crash"},
                                                    {"matrix_user_id", "@zbot:hs"}}));
  const std::string listener = "http://127.0.0.1:" + remote_port;
  const fs::path file = data_dir() / "ai" / "remote_cursors.json";
  StoreRoad road;
  road.folders = [file] { return std::vector<fs::path>{file.parent_path()}; };
  // The first server holds the listener: the second finds its port taken and serves on without.
  road.serving = listener_serving(listener);
  // The record keeps a source's newest 2000 ids: the deliveries stay fewer, paced so that they
  // spread over the kills (the listener acknowledges thousands a second).
  road.write = [&](std::uint16_t, int n) -> std::optional<std::string> {
    if (n >= 1900) return std::nullopt;
    std::this_thread::sleep_for(20ms);
    const std::string id = "Ev" + std::to_string(n);
    if (!deliver_slack_event(listener, id, "hi", "C1")) return std::nullopt;
    return "event:" + id;
  };
  road.stored = [file]() -> std::optional<std::set<std::string>> {
    std::set<std::string> ids;
    if (!fs::exists(file)) return ids;
    const json stored = json::parse(read_all(file), nullptr, false);
    if (!stored.is_object()) return std::nullopt;
    const std::string key = remote::remote_cursor_key("slack", remote::kCallbackSeenAccount);
    for (const json& seen : stored.value("seen", json::object()).value(key, json::array())) ids.insert(seen.value("id", ""));
    return ids;
  };
  torture(road, 20270104);
}


// The plugin folders (ai/plugins/tools/<id>/plugin.toml): tool plugins installed through POST
// /api/plugins/install, from a loopback address as a manifest or a zip package and from the market
// as the built-in example under ids of the local index, each such id asked three times so that an
// install killed midway is followed by more; and with "/tools install" in the line chat. A killed
// install may leave nothing at the plugin's path that a later install takes for the plugin.
TEST_F(StoreCrash, PluginFolders) {
  const std::string manifest = "name = \"crash_tool\"\ndescription = \"d\"\ncommand_template = \"echo {{text}}\"\n";
  ScriptedHttpServer market;
  market.answer_target(".toml", ScriptedResponse::text(200, manifest));
  market.answer_target(".zip", ScriptedResponse::text(200, zip_archive_bytes({{"pkg/plugin.toml", manifest},
                                                                              {"pkg/run.sh", "echo crash\n"}}),
                                                      "application/zip"));
  // The line chat starts only with a model; the installs fetch from loopback, which the address
  // guard lets through once allow-listed.
  ScriptedHttpServer model;
  model.answer_body("\"messages\"", text_reply("ok"));
  ASSERT_EQ(run({"config", "init"}).exit_code, 0);
  configure_scripted_model(data_dir(), model.url("/v1"), "zh",
                           [](json& config) { config["web_search"]["fetch_ssrf_allowlist"] = {"127.0.0.1"}; });
  extra_env_["no_proxy"] = "127.0.0.1";
  const fs::path tools = data_dir() / "ai" / "plugins" / "tools";
  fs::create_directories(data_dir() / "work");
  // The change n: 0 a manifest, 1 a zip package, 2 the built-in example of market id n / 9.
  const auto form = [](int n) { return n < 0 ? 0 : n % 3; };
  const auto id = [&](int n) {
    if (form(n) == 2) return "crash-market-" + std::to_string(n / 9);
    return "crash-" + (n < 0 ? std::string("last") : std::to_string(n));
  };
  {
    json entries = json::array();
    for (int k = 0; k < 2000; ++k)
      entries.push_back(
          {{"id", id(9 * k + 2)}, {"name", id(9 * k + 2)}, {"description", "d"}, {"source", "builtin:echo-demo"}});
    write_file(data_dir() / "ai" / "plugins" / "marketplace" / "index.json", json{{"plugins", entries}}.dump());
  }
  StoreRoad road;
  road.folders = [tools] {
    std::vector<fs::path> folders{tools};
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(tools, ec))
      if (entry.is_directory()) folders.push_back(entry.path());
    return folders;
  };
  // The key of a market install is its id and its n: each of the three asks is a change of its own,
  // which the id's folder holds once it holds the plugin.
  const auto market_key = [](int k, int ask) {
    return "crash-market-" + std::to_string(k) + "@" + std::to_string(9 * k + 2 + 3 * ask);
  };
  road.write = [&](std::uint16_t port, int n) -> std::optional<std::string> {
    const json body = form(n) == 2 ? json{{"id", id(n)}}
                                   : json{{"url", market.url("/" + id(n) + (form(n) == 1 ? ".zip" : ".toml"))}};
    const auto reply = admin_post(port, "/api/plugins/install", body);
    if (!reply || !reply->value("ok", false)) return std::nullopt;
    return form(n) == 2 ? market_key(n / 9, (n % 9) / 3) : id(n);
  };
  // Always a manifest: it repairs a folder without one, which would hide what the market ids show.
  road.cli_write = [&](int n) -> std::optional<std::string> {
    const std::string plugin = "crash-" + std::to_string(n);
    std::map<std::string, std::string> vars = env();
    vars["ZELT_DATA_DIR"] = data_dir().string();
    vars["ZELT_AGENT_NO_REEXEC"] = "1";
    const RunResult chat = run_program_with_input(agent_binary(), {"ai"}, vars, data_dir() / "work",
                                                  "/tools install " + market.url("/" + plugin + ".toml") + "\n");
    if (chat.exit_code != 0 || chat.out.find("已从 URL 安装 `" + plugin + "`") == std::string::npos) return std::nullopt;
    return plugin;
  };
  // An acknowledged plugin is a folder with a whole manifest; a folder without one is no plugin.
  road.stored = [&]() -> std::optional<std::set<std::string>> {
    std::set<std::string> ids;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(tools, ec)) {
      const fs::path manifest = entry.path() / "plugin.toml";
      if (!entry.is_directory() || !fs::exists(manifest)) continue;
      if (read_all(manifest).find("command_template") == std::string::npos) return std::nullopt;
      const std::string name = entry.path().filename().string();
      ids.insert(name);
      if (name.starts_with("crash-market-"))
        for (int ask = 0; ask < 3; ++ask) ids.insert(market_key(std::stoi(name.substr(13)), ask));
    }
    return ids;
  };
  torture(road, 20270105);
}

// The skill folders (ai/skills/<id>/ with SKILL.md and 40 more files): local folders installed
// through POST /api/skills and with "/skill install" in the line chat, and installed skills removed
// through POST /api/skills. A folder is there whole or not at all, whatever moment a kill hits.
TEST_F(StoreCrash, SkillFolders) {
  ScriptedHttpServer model;
  model.answer_body("\"messages\"", text_reply("ok"));
  ASSERT_EQ(run({"config", "init"}).exit_code, 0);
  configure_scripted_model(data_dir(), model.url("/v1"), "zh");
  extra_env_["no_proxy"] = "127.0.0.1";
  const fs::path global = data_dir() / "ai" / "skills";
  const fs::path sources = data_dir() / "sources";
  fs::create_directories(data_dir() / "work");
  const auto skill_md = [](const std::string& id) {
    return "---\nname: " + id + "\ndescription: Crash skill " + id + "\n---\nSay hello.\n";
  };
  // Each package has many files, so that a copy or a removal takes long enough for kills to hit.
  constexpr int kParts = 40;
  const auto part = [](const std::string& id, int p) { return "part " + std::to_string(p) + " of " + id + "\n"; };
  const auto write_package = [&](const fs::path& folder, const std::string& id) {
    for (int p = 0; p < kParts; ++p) write_file(folder / ("part-" + std::to_string(p) + ".md"), part(id, p));
    write_file(folder / "SKILL.md", skill_md(id));
  };
  const auto whole = [&](const fs::path& folder, const std::string& id) {
    if (read_all(folder / "SKILL.md") != skill_md(id)) return false;
    for (int p = 0; p < kParts; ++p)
      if (read_all(folder / ("part-" + std::to_string(p) + ".md")) != part(id, p)) return false;
    return true;
  };
  // The skills removed during the run, installed before it.
  constexpr int kOld = 300;
  for (int k = 0; k < kOld; ++k) write_package(global / ("old-" + std::to_string(k)), "old-" + std::to_string(k));
  StoreRoad road;
  road.folders = [&] { return std::vector<fs::path>{data_dir() / "ai", global}; };
  // The change n: an install of "new-n" when n is even (and the last one), a removal of the
  // installed skill "old-(n/2 mod 300)" when it is odd; a removal of one already removed fails.
  road.write = [&](std::uint16_t port, int n) -> std::optional<std::string> {
    if (n >= 0 && n % 2 == 1) {
      const std::string id = "old-" + std::to_string((n / 2) % kOld);
      const auto reply = admin_post(port, "/api/skills", {{"action", "uninstall"}, {"id", id}});
      if (!reply || !reply->value("ok", false)) return std::nullopt;
      return "removed:" + id;
    }
    const std::string id = "new-" + (n < 0 ? std::string("last") : std::to_string(n));
    write_package(sources / id, id);
    const auto reply = admin_post(port, "/api/skills", {{"action", "install"}, {"source", (sources / id).string()}});
    if (!reply || !reply->value("ok", false)) return std::nullopt;
    return "installed:" + id;
  };
  road.cli_write = [&](int n) -> std::optional<std::string> {
    const std::string id = "cli-" + std::to_string(n);
    write_package(sources / id, id);
    std::map<std::string, std::string> vars = env();
    vars["ZELT_DATA_DIR"] = data_dir().string();
    vars["ZELT_AGENT_NO_REEXEC"] = "1";
    const RunResult chat = run_program_with_input(agent_binary(), {"ai"}, vars, data_dir() / "work",
                                                  "/skill install " + (sources / id).string() + "\n");
    if (chat.exit_code != 0 || chat.out.find("已安装技能 `" + id + "`") == std::string::npos) return std::nullopt;
    return "installed:" + id;
  };
  // Every folder whole (both files as written); an installed skill is its folder, a removed one
  // the absence of its folder.
  road.stored = [&]() -> std::optional<std::set<std::string>> {
    std::set<std::string> keys;
    std::set<std::string> present;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(global, ec)) {
      const std::string id = entry.path().filename().string();
      if (id.starts_with(".")) continue;
      if (!whole(entry.path(), id)) {
        // A removal the live server made between the listing and the reads.
        if (!fs::exists(entry.path())) continue;
        ADD_FAILURE() << "the folder of " << id << " is not whole";
        return std::nullopt;
      }
      present.insert(id);
      keys.insert("installed:" + id);
    }
    for (int k = 0; k < kOld; ++k)
      if (!present.contains("old-" + std::to_string(k))) keys.insert("removed:old-" + std::to_string(k));
    return keys;
  };
  torture(road, 20270106);
}

// The durable inbox journal (ai/inbox/*.jsonl): Slack messages delivered to the remote listener of
// the server that owns the inbox, each filed in its receipts journal before it is acknowledged and
// taken from there by the server's worker, which asks the model. An acknowledged message is in a
// journal or was delivered (the model received it), whatever moment a kill hits.
TEST_F(StoreCrash, InboxJournal) {
  ScriptedHttpServer model, slack;
  model.answer_body("\"messages\"", text_reply("ok"));
  slack.answer_target("auth.test", ScriptedResponse::json(200, R"({"ok":false})"));
  slack.answer_target("chat.postMessage", ScriptedResponse::json(200, R"({"ok":true})"));
  const std::string remote_port = std::to_string(free_loopback_port());
  ASSERT_NO_FATAL_FAILURE(configure_slack_listener(model, slack, remote_port));
  const std::string listener = "http://127.0.0.1:" + remote_port;
  const fs::path inbox = data_dir() / "ai" / "inbox";
  const auto text_of = [](int n) { return "crash message " + std::to_string(n); };
  StoreRoad road;
  road.folders = [inbox] { return std::vector<fs::path>{inbox}; };
  road.serving = listener_serving(listener);
  // Paced so that the deliveries spread over the kills; the messages of forty chats, none of
  // which the seen-message record (its newest 2000 ids) or a chat's inbox limits hold back.
  road.write = [&](std::uint16_t, int n) -> std::optional<std::string> {
    if (n >= 1900) return std::nullopt;
    std::this_thread::sleep_for(20ms);
    const int m = n < 0 ? 1900 : n;
    if (!deliver_slack_event(listener, "Ev" + std::to_string(m), text_of(m), "C" + std::to_string(m % 40)))
      return std::nullopt;
    return text_of(m);
  };
  // The texts the inbox journals hold (every journal reads) and those the model received.
  road.stored = [&]() -> std::optional<std::set<std::string>> {
    std::set<std::string> texts;
    const std::function<void(const json&)> collect = [&](const json& value) {
      if (value.is_string()) texts.insert(value.get<std::string>());
      if (value.is_structured())
        for (const auto& member : value) collect(member);
    };
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(inbox, ec)) {
      if (entry.path().extension() != ".jsonl") continue;
      const auto lines = journal_lines(entry.path());
      if (!lines) return std::nullopt;
      for (const json& line : *lines) collect(line);
    }
    for (const auto& request : model.requests()) {
      const json body = json::parse(request.body, nullptr, false);
      if (body.is_discarded()) continue;
      for (const json& message : body.value("messages", json::array()))
        if (message.value("role", "") == "user" && message["content"].is_string()) {
          const std::string content = message["content"];
          for (auto at = content.find("crash message "); at != std::string::npos; at = content.find("crash message ", at + 1)) {
            std::size_t end = at + 14;
            while (end < content.size() && std::isdigit(static_cast<unsigned char>(content[end]))) ++end;
            texts.insert(content.substr(at, end - at));
          }
        }
    }
    return texts;
  };
  torture(road, 20270107);
}

// The merge queue (the program's merge_queue.json): delegations to the builders of the program's
// teams, whose finished work each run queues, through `ai --org p -y -m` on the command line and
// through the web chats of two servers bound to the program; eight writers at once (one team each,
// so that no two share a worktree), then 200 command-line runs of two of the teams killed with
// SIGKILL at moments of a seeded schedule while the six others keep queuing. A change is
// acknowledged once the writer has told the model that it is queued.
TEST_F(StoreCrash, MergeQueue) {
  constexpr int kTeams = 8;
  constexpr int kVictims = 2;
  constexpr int kQueueKills = 200;
  constexpr int kWebRuns = 50;
  ScriptedHttpServer model;
  fs::create_directories(project());
  test_git(project(), {"init", "-q", "-b", "main"});
  write_file(project() / "README.md", "项目\n");
  test_git(project(), {"add", "README.md"});
  test_git(project(), {"commit", "-q", "-m", "initial"});
  ASSERT_EQ(run({"config", "init"}).exit_code, 0);
  configure_scripted_model(data_dir(), model.url("/v1"), "zh", [this](json& config) {
    config.at("api_profiles").at(0)["context_window_tokens"] = 200000;
    config["task"]["parallel_delegation"] = false;
    config["task"]["intent_classifier"]["mode"] = "off";
    config["project_root"] = project().string();
  });
  extra_env_["no_proxy"] = "127.0.0.1";
  std::vector<std::string> teams;
  for (int t = 0; t < kTeams; ++t) {
    teams.push_back("t" + std::to_string(t));
    ASSERT_TRUE(agent_org::create_team(
        project(), {.id = teams.back(), .template_name = "software-factory", .members = {{"builder", "", "developer"}}}));
  }
  ASSERT_TRUE(agent_org::create_team(
      project(), {.id = "p", .members = {{"lead", "", "firstmate"}}, .kind = agent_org::OrgKind::Program, .teams = teams}));
  const fs::path queue_file = org_folder("p") / "merge_queue.json";

  // The parent's delegation is set aside for each run by its prompt; the builder writes notes.md
  // in its worktree and says it is done; the parent answers the queued result.
  model.answer_body("【program", text_reply("好"));
  model.answer_body("call_w", completion_reply("已写好 notes.md。"));
  const json write_call = {{"id", "call_w"},
                           {"type", "function"},
                           {"function", {{"name", "write_file"}, {"arguments", R"({"path":"notes.md","content":"# 笔记\n"})"}}}};
  model.answer_body(".zelt-agent/worktrees/",
                    ScriptedResponse::json(
                        200, json{{"choices",
                                   {{{"index", 0},
                                     {"message", {{"role", "assistant"}, {"content", nullptr}, {"tool_calls", {write_call}}}},
                                     {"finish_reason", "tool_calls"}}}}}
                                 .dump()));
  model.answer_body("\"stream\":true", text_reply("好"));
  model.answer_body("\"messages\"", completion_reply("好"));

  std::atomic<int> next{0};
  // A run of `team`, its output in `output`.
  const auto launch_run = [&](int team, fs::path& output) -> std::optional<platform::ChildProcess> {
    const int n = next++;
    const std::string mark = "MQ" + std::to_string(n) + "Q";
    model.push_for(mark, tool_reply("call_1", "delegate_to_agent",
                                    json{{"agent_id", teams[team] + "/builder"}, {"task", "任务" + mark}}.dump()));
    output = data_dir().parent_path() / (data_dir().filename().string() + ".run" + std::to_string(n) + ".out");
    return launch_program(agent_binary(), {"zelt-agent", "ai", "--org", "p", "-y", "-m", "让 developer 去做 " + mark}, output,
                          project());
  };
  // Whether a run of `team` ended by itself with success.
  const auto run_once = [&](int team) {
    fs::path output;
    auto child = launch_run(team, output);
    if (!child) return false;
    const auto ended = child->wait(120s);
    const bool done = ended && *ended && (*ended)->code == 0;
    if (!done) ADD_FAILURE() << "a run of " << teams[team] << " failed: " << read_all(output);
    fs::remove(output);
    return done;
  };
  // A run of `team` as a web chat of the server on `port`, bound to the program, its tool calls
  // confirmed as the chat asks; whether it ended done. Each team chats in one conversation, whose
  // first message allows delegations; a server takes 60 messages a minute from one address, so a
  // team sends at most kWebRuns.
  std::array<std::optional<std::string>, kTeams> conversations;
  std::array<int, kTeams> web_runs{};
  const auto web_run = [&](std::uint16_t port, int team) {
    ++web_runs[team];
    const int n = next++;
    const std::string mark = "MQ" + std::to_string(n) + "Q";
    model.push_for(mark, tool_reply("call_1", "delegate_to_agent",
                                    json{{"agent_id", teams[team] + "/builder"}, {"task", "任务" + mark}}.dump()));
    // The job of `message` in conversation `conversation` (none: a new one) followed to its end,
    // its tool calls confirmed; its last view.
    const auto status = [](const json& view) { return view.is_object() ? view.value("status", "") : std::string(); };
    const auto chat = [&](const std::string& message, const std::optional<std::string>& conversation) {
      json asked = {{"message", message}, {"org_id", "p"}};
      if (conversation) asked["conversation_id"] = *conversation;
      const auto started = admin_post(port, "/api/chat/web", asked);
      if (!started || !(*started)["job_id"].is_string()) return json{{"started", started.value_or(json())}};
      const std::string job = (*started)["job_id"];
      json view;
      (void)eventually([&] {
        const auto r = get(url(port, "/api/chat/job?id=" + job), {{"x-auth", kAdminToken}});
        view = r ? json::parse(r->body, nullptr, false) : json();
        if (status(view) == "needs_confirm")
          (void)admin_post(port, "/api/chat/confirm", {{"job_id", job}, {"command", "1"}});
        return status(view) == "done" || status(view) == "error";
      }, 4800);
      if (!view.is_object()) view = json::object();
      view["conversation_id"] = (*started)["conversation_id"];
      return view;
    };
    if (!conversations[team]) {
      const json allowed = chat("/delegate allow", std::nullopt);
      if (status(allowed) != "done" || !allowed["conversation_id"].is_string()) {
        ADD_FAILURE() << "a web chat of " << teams[team] << " did not allow delegations: " << allowed.dump();
        return false;
      }
      conversations[team] = allowed["conversation_id"].get<std::string>();
    }
    const json view = chat("让 developer 去做 " + mark, conversations[team]);
    const bool done = status(view) == "done";
    if (!done) ADD_FAILURE() << "a web chat of " << teams[team] << " ended so: " << view.dump();
    return done;
  };
  // The ids the model was told were queued.
  const auto acknowledged = [&] {
    std::set<std::string> ids;
    const std::string lead = "已入队 `";
    for (const auto& request : model.requests())
      for (auto at = request.body.find(lead); at != std::string::npos; at = request.body.find(lead, at + 1)) {
        const auto from = at + lead.size(), close = request.body.find('`', from);
        if (close != std::string::npos) ids.insert(request.body.substr(from, close - from));
      }
    return ids;
  };
  // The ids of the stored queue (none while it is missing); nothing when it does not read.
  const auto stored = [&]() -> std::optional<std::set<std::string>> {
    std::set<std::string> ids;
    if (!fs::exists(queue_file)) return ids;
    const json queue = json::parse(read_all(queue_file), nullptr, false);
    if (!queue.is_array()) return std::nullopt;
    for (const json& entry : queue) ids.insert(entry.value("id", ""));
    return ids;
  };
  const auto expect_all_stored = [&](const std::string& when) {
    const auto ids = stored();
    ASSERT_TRUE(ids) << "the merge queue does not read " << when;
    std::string missing;
    for (const std::string& id : acknowledged())
      if (!ids->contains(id)) missing += id + " ";
    EXPECT_EQ(missing, "") << "acknowledged merge requests lost " << when;
  };

  Server first{free_loopback_port(), {}}, second{free_loopback_port(), {}};
  ASSERT_NO_FATAL_FAILURE(start_server(first, "first"));
  ASSERT_NO_FATAL_FAILURE(start_server(second, "second"));
  // The writer of team `t`: the last two teams chat through one server each.
  const auto write_once = [&](int t) {
    if (t == kTeams - 2) return web_run(first.port, t);
    if (t == kTeams - 1) return web_run(second.port, t);
    return run_once(t);
  };

  // Eight runs at once, one of each team, twice over.
  for (int round = 0; round < 2; ++round) {
    std::vector<std::thread> writers;
    std::atomic<int> succeeded{0};
    for (int t = 0; t < kTeams; ++t)
      writers.emplace_back([&, t] {
        if (write_once(t)) ++succeeded;
      });
    for (auto& w : writers) w.join();
    ASSERT_EQ(succeeded.load(), kTeams) << "a run failed beside the others";
  }
  ASSERT_EQ(acknowledged().size(), static_cast<std::size_t>(2 * kTeams));
  ASSERT_NO_FATAL_FAILURE(expect_all_stored("after the concurrent runs"));

  // The runs of the first teams killed at the schedule's moments, the others' runs beside them.
  std::atomic<bool> stop{false};
  std::atomic<int> kills{0}, unreadable{0};
  std::vector<std::thread> writers;
  const StopWriters stop_writers{stop, writers};
  for (int t = kVictims; t < kTeams; ++t)
    writers.emplace_back([&, t] {
      while (!stop && web_runs[t] < kWebRuns) (void)write_once(t);
    });
  std::vector<std::thread> killers;
  for (int v = 0; v < kVictims; ++v)
    killers.emplace_back([&, v] {
      std::mt19937 schedule(20270108 + v);
      std::uniform_int_distribution<int> delay_ms(0, 300);
      while (kills < kQueueKills) {
        fs::path output;
        auto child = launch_run(v, output);
        if (!child) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(schedule)));
        // A run that ended before its moment does not count.
        const bool live = !child->has_exited();
        (void)child->send_signal(SIGKILL);
        (void)child->wait(120s);
        fs::remove(output);
        if (live) ++kills;
        if (!stored()) ++unreadable;
      }
    });
  for (auto& k : killers) k.join();
  stop = true;
  for (auto& w : writers) w.join();
  writers.clear();
  EXPECT_EQ(unreadable.load(), 0) << "the merge queue did not read after a kill";

  // A last run of each killed team, which a lock or worktree left by a killed run must not stop.
  for (int v = 0; v < kVictims; ++v) EXPECT_TRUE(run_once(v)) << "a run after the kills of its team failed";
  ASSERT_NO_FATAL_FAILURE(expect_all_stored("at the end"));
  EXPECT_GT(acknowledged().size(), static_cast<std::size_t>(2 * kTeams + kQueueKills / 2))
      << "too few merge requests queued during the kills to say anything";
  for (Server* server : {&first, &second}) {
    ASSERT_TRUE(server->child->send_signal(SIGINT));
    (void)server->child->wait(20s);
  }
  EXPECT_EQ(staging_files(org_folder("p")), std::vector<std::string>{});
}

}  // namespace
}  // namespace zelt::testing
