// The desktop remote mode: the switch starts its two threads once per runtime and writes the
// heartbeat at each switch-on; the heartbeat writer's rhythm while the mode is on and off; the
// pump calls its callback only while chat messages wait.
#include "ai/remote/http/desktop_remote.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/remote/bots/bot_start.hpp"
#include "ai/remote/http/remote_inbound_queue.hpp"

namespace zelt::remote_http {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string desktop_heartbeat_text() {
  std::ifstream in(remote::desktop_remote_heartbeat_path());
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The threads of this process named `name`.
std::size_t desktop_threads_named(const std::string& name) {
  std::size_t count = 0;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "comm");
    std::string comm;
    std::getline(in, comm);
    if (comm == name) ++count;
  }
  return count;
}

TEST(DesktopRemoteSwitch, SwitchingOffAFreshRuntimeStartsNothingAndWritesNothing) {
  fs::remove(remote::desktop_remote_heartbeat_path());
  const auto runtime = session::new_runtime_state();
  set_desktop_remote_active(runtime, false);
  EXPECT_FALSE(runtime->desktop_remote_active.load());
  EXPECT_FALSE(runtime->desktop_pump_started.load());
  EXPECT_FALSE(runtime->desktop_heartbeat_started.load());
  EXPECT_FALSE(fs::exists(remote::desktop_remote_heartbeat_path()));
}

TEST(DesktopRemoteSwitch, EachSwitchOnWritesTheHeartbeatAndTheThreadsStartOnce) {
  const auto runtime = session::new_runtime_state();
  const std::size_t pumps = desktop_threads_named("desktop-pump");
  const std::size_t beats = desktop_threads_named("desktop-beat");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    fs::remove(remote::desktop_remote_heartbeat_path());
    set_desktop_remote_active(runtime, true);
    EXPECT_TRUE(runtime->desktop_remote_active.load());
    EXPECT_TRUE(runtime->desktop_pump_started.load());
    EXPECT_TRUE(runtime->desktop_heartbeat_started.load());
    EXPECT_TRUE(remote::desktop_remote_heartbeat_fresh(20s)) << desktop_heartbeat_text();
  }
  // Switching off leaves both threads running (each named once it runs).
  set_desktop_remote_active(runtime, false);
  EXPECT_FALSE(runtime->desktop_remote_active.load());
  for (int i = 0; i < 400 && (desktop_threads_named("desktop-pump") == pumps ||
                              desktop_threads_named("desktop-beat") == beats); ++i)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(desktop_threads_named("desktop-pump"), pumps + 1);
  EXPECT_EQ(desktop_threads_named("desktop-beat"), beats + 1);
  EXPECT_TRUE(runtime->desktop_pump_started.load());
}

// Drives the writer with a scripted clock: each pause advances the clock by its length and runs
// the next step of the script (switch changes), and the last step ends the loop.
TEST(DesktopRemoteHeartbeat, RefreshesEveryFiveSecondsWhileOnAndStopsWhileOff) {
  fs::remove(remote::desktop_remote_heartbeat_path());
  const auto runtime = session::new_runtime_state();
  base::WallTime now = std::chrono::system_clock::time_point(std::chrono::seconds(1'000'000));
  std::vector<std::chrono::milliseconds> pauses;
  std::vector<std::string> files;  // the file's text at each pause
  const auto pause = [&](std::chrono::milliseconds d) {
    pauses.push_back(d);
    files.push_back(desktop_heartbeat_text());
    now += d;
    switch (pauses.size()) {
      case 1: runtime->desktop_remote_active = true; break;   // off: one 2 s pause, then on
      case 3: runtime->desktop_remote_active = false; break;  // two 5 s refreshes, then off
      case 5: runtime->desktop_remote_active = true; break;   // two idle pauses, then on again
      case 6: return false;
    }
    return true;
  };
  run_desktop_remote_heartbeat(runtime, [&] { return now; }, pause);
  EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{2s, 5s, 5s, 2s, 2s, 5s}));
  EXPECT_EQ(files, (std::vector<std::string>{"", "1000002", "1000007", "1000007", "1000007", "1000016"}));
}

TEST(DesktopRemotePump, TheCallbackRunsOnlyWhileMessagesWait) {
  (void)take_remote_inbound();
  const auto runtime = session::new_runtime_state();
  int calls = 0;
  std::vector<std::chrono::milliseconds> pauses;
  const auto pause = [&](std::chrono::milliseconds d) {
    pauses.push_back(d);
    switch (pauses.size()) {
      case 2:  // two idle passes, then a waiting message without a callback
        enqueue_remote_inbound(RemoteInbound{nullptr, "telegram:pump", "x", {}, std::nullopt});
        break;
      case 3: {  // then with one
        const std::lock_guard lock(runtime->desktop_pump_callback.mu);
        runtime->desktop_pump_callback.value = std::make_shared<std::function<void()>>([&] { ++calls; });
        break;
      }
      case 5:
        (void)take_remote_inbound();
        break;
      case 6:
        return false;
    }
    return true;
  };
  run_desktop_remote_pump(runtime, pause);
  EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{500ms, 500ms, 150ms, 150ms, 150ms, 500ms}));
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace zelt::remote_http
