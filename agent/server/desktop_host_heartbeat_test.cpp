#include "agent/server/desktop_host_heartbeat.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "base/paths.hpp"

namespace zelt::server {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string heartbeat_text() {
  std::ifstream in(base::data_path("ai/desktop_remote.heartbeat"));
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Drives the loop with a scripted clock: each pause advances the clock by its length and runs the
// next step of the script (switch changes, checks), and the last step stops the loop.
TEST(DesktopHostHeartbeat, RefreshesEveryFiveSecondsWhileOnAndStopsWhileOff) {
  fs::remove(base::data_path("ai/desktop_remote.heartbeat"));
  std::atomic<bool> host{false};
  base::WallTime now = std::chrono::system_clock::time_point(std::chrono::seconds(1'000'000));
  std::stop_source stop;
  std::vector<std::chrono::milliseconds> pauses;
  std::vector<std::string> files;  // the file's text at each pause
  const auto pause = [&](std::chrono::milliseconds d, std::stop_token) {
    pauses.push_back(d);
    files.push_back(heartbeat_text());
    now += d;
    switch (pauses.size()) {
      case 1: host = true; break;   // off: one 2 s pause, then on
      case 3: host = false; break;  // two 5 s refreshes, then off
      case 5: host = true; break;   // two idle pauses, then on again
      case 6: stop.request_stop(); break;
    }
  };
  desktop_host_heartbeat_loop(host, stop.get_token(), [&] { return now; }, pause);
  EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{2s, 5s, 5s, 2s, 2s, 5s}));
  EXPECT_EQ(files, (std::vector<std::string>{"", "1000002", "1000007", "1000007", "1000007", "1000016"}));
}

}  // namespace
}  // namespace zelt::server
