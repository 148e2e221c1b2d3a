// The stores of `zelt-agent serve` under kill -9 and concurrent writers, through the real program:
// two servers on one data folder, eight clients writing through them at once, then one of the
// servers killed with SIGKILL at moments drawn from a seeded random schedule while the clients
// keep writing (200 kills). After every kill the store reads whole; at the end every change that
// a client saw acknowledged is there and no temporary file of the atomic writes is left.
#include <sys/types.h>

#include <atomic>
#include <ctime>
#include <csignal>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

using nlohmann::json;

constexpr const char* kAdminToken = "crash-admin-token";
constexpr int kKills = 200;
constexpr int kWriters = 8;
constexpr int kWritesEach = 6;

// One store as the test drives it: a change made through a server, and what must hold of the
// store's files.
struct StoreRoad {
  // One change through the server on `port`, the `n`th; the key that names it when the server
  // acknowledged it.
  std::function<std::optional<std::string>(std::uint16_t port, int n)> write;
  // The keys of the changes that the store's files hold now; nothing when a file does not read.
  std::function<std::optional<std::set<std::string>>()> stored;
  // The folder of the store's files, where no temporary file may stay.
  fs::path folder;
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

  // Temporary files of atomic writes (".<name>.<pid>.<n>.tmp", ".new", ".old") in `folder`, and
  // copies of files that did not read ("<name>.corrupt.bak").
  static std::vector<std::string> staging_files(const fs::path& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      const std::string name = entry.path().filename().string();
      if ((name.starts_with(".") && (name.ends_with(".tmp") || name.ends_with(".new") || name.ends_with(".old"))) ||
          name.ends_with(".corrupt.bak"))
        found.push_back(name);
    }
    return found;
  }

  // Every key of `acked` among the keys stored now; the store must read.
  static void expect_stored(const StoreRoad& road, const std::set<std::string>& acked, const std::string& when) {
    const auto stored = road.stored();
    ASSERT_TRUE(stored) << "the store does not read " << when;
    std::string missing;
    for (const std::string& key : acked)
      if (!stored->contains(key)) missing += key + " ";
    EXPECT_EQ(missing, "") << "acknowledged changes lost " << when;
  }

  // The whole run on `road`; `seed` fixes the kill schedule.
  void torture(const StoreRoad& road, unsigned seed) {
    Server first{free_loopback_port(), {}}, second{free_loopback_port(), {}};
    ASSERT_NO_FATAL_FAILURE(start_server(first, "first"));
    ASSERT_NO_FATAL_FAILURE(start_server(second, "second"));
    std::mutex mu;
    std::set<std::string> acked;  // guarded by mu
    std::atomic<int> next{0};
    const auto write_one = [&](std::uint16_t port) {
      if (auto key = road.write(port, next++)) {
        std::lock_guard lock(mu);
        acked.insert(std::move(*key));
      }
    };
    const auto acked_now = [&] {
      std::lock_guard lock(mu);
      return acked;
    };

    // Eight writers at once, half through each server.
    {
      std::vector<std::thread> writers;
      for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
          for (int i = 0; i < kWritesEach; ++i) write_one(w % 2 == 0 ? first.port : second.port);
        });
      for (auto& t : writers) t.join();
    }
    ASSERT_EQ(acked_now().size(), static_cast<std::size_t>(kWriters * kWritesEach))
        << "a write through a running server was refused";
    ASSERT_NO_FATAL_FAILURE(expect_stored(road, acked_now(), "after the concurrent writers"));

    // The first server killed at random moments while two writers keep writing through both.
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w)
      writers.emplace_back([&] {
        while (!stop) {
          write_one(first.port);
          write_one(second.port);
        }
      });
    std::mt19937 schedule(seed);
    std::uniform_int_distribution<int> delay_ms(0, 40);
    for (int kill = 0; kill < kKills && !HasFatalFailure(); ++kill) {
      if (!first.child) {
        ASSERT_NO_FATAL_FAILURE(start_server(first, "first"));
      }
      const auto before = acked_now();
      // The kill's moment: the schedule's, not a wait for anything.
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(schedule)));
      ASSERT_NO_FATAL_FAILURE(kill_server(first));
      ASSERT_NO_FATAL_FAILURE(expect_stored(road, before, "after kill " + std::to_string(kill + 1)));
    }
    stop = true;
    for (auto& t : writers) t.join();

    // A last change through the live server (asked as the change -1), which also clears what the
    // killed ones left.
    {
      auto last = road.write(second.port, -1);
      ASSERT_TRUE(last) << "the live server refused a write";
      std::lock_guard lock(mu);
      acked.insert(std::move(*last));
    }
    ASSERT_NO_FATAL_FAILURE(expect_stored(road, acked_now(), "at the end"));
    EXPECT_GT(acked_now().size(), static_cast<std::size_t>(kWriters * kWritesEach + kKills / 2))
        << "too few writes during the kills to say anything";
    ASSERT_TRUE(second.child->send_signal(SIGINT));
    (void)second.child->wait(20s);
    EXPECT_EQ(staging_files(road.folder), std::vector<std::string>{});
  }

  // The JSON reply of a POST with the admin token; nothing when none came or it did not parse.
  std::optional<json> admin_post(std::uint16_t port, const std::string& path, const json& body) const {
    const auto reply = post_json(url(port, path), body.dump(), {{"x-auth", kAdminToken}});
    if (!reply || reply->status != 200) return std::nullopt;
    json value = json::parse(reply->body, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
  }
};

// tasks.json: tasks created through POST /api/tasks.
TEST_F(StoreCrash, TasksJson) {
  const fs::path file = data_dir() / "ai" / "tasks.json";
  StoreRoad road;
  road.folder = file.parent_path();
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
  road.folder = file.parent_path();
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
  road.folder = file.parent_path();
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

}  // namespace
}  // namespace zelt::testing
