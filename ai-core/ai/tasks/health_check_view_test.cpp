// The running-state views of health checks and watches: the form of a check that never ran, the
// fully set view, and the refusals of both, side by side since they differ in three members only.
#include "ai/tasks/health_check_view.hpp"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "ai/tasks/record_testing.hpp"
#include "ai/tasks/watch_spec.hpp"

namespace zelt::tasks {
namespace {

using testing::read_both;
using testing::text_error;

TEST(CheckViews, TextInValueAndTheThreeFormsOut) {
  const struct {
    std::string health_text;
    std::string health_compact;
    std::string watch_text;
    std::string watch_compact;
  } cases[] = {
      // Never ran: the optional members null, the count 0.
      {R"({"url":"https://x","next_run_at":100,"consecutive_failures":0})",
       R"({"url":"https://x","next_run_at":100,"last_run_at":null,"last_ok":null,"last_status":null,)"
       R"("last_error":null,"consecutive_failures":0,"last_fired_at":null})",
       R"({"id":"w1","next_run_at":100,"consecutive_issues":0,"other":true})",
       R"({"id":"w1","next_run_at":100,"last_run_at":null,"last_ok":null,"last_probe":null,)"
       R"("last_error":null,"consecutive_issues":0,"last_fired_at":null})"},
      {R"(["https://x",100,90,false,65535,"refused",4294967295,-1])",
       R"({"url":"https://x","next_run_at":100,"last_run_at":90,"last_ok":false,"last_status":65535,)"
       R"("last_error":"refused","consecutive_failures":4294967295,"last_fired_at":-1})",
       R"(["w1",100,90,true,"shell:df -h",null,0,null])",
       R"({"id":"w1","next_run_at":100,"last_run_at":90,"last_ok":true,"last_probe":"shell:df -h",)"
       R"("last_error":null,"consecutive_issues":0,"last_fired_at":null})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.health_text);
    const auto health = read_both<HealthCheckView>(c.health_text);
    EXPECT_EQ(record::to_text_compact(health), c.health_compact);
    EXPECT_EQ(nlohmann::ordered_json::parse(record::to_text_pretty(health)).dump(), c.health_compact);
    EXPECT_EQ(record::to_json(health).dump(), nlohmann::json::parse(c.health_compact).dump());
    testing::expect_round_trip(health);
    const auto watch = read_both<WatchView>(c.watch_text);
    EXPECT_EQ(record::to_text_compact(watch), c.watch_compact);
    EXPECT_EQ(nlohmann::ordered_json::parse(record::to_text_pretty(watch)).dump(), c.watch_compact);
    EXPECT_EQ(record::to_json(watch).dump(), nlohmann::json::parse(c.watch_compact).dump());
    testing::expect_round_trip(watch);
  }
  EXPECT_EQ(record::to_json(read_both<WatchView>(cases[0].watch_text)).dump(),
            R"({"consecutive_issues":0,"id":"w1","last_error":null,"last_fired_at":null,"last_ok":null,)"
            R"("last_probe":null,"last_run_at":null,"next_run_at":100})");
}

TEST(CheckViews, Refusals) {
  const struct {
    std::string text;
    std::string health;  // the HealthCheckView error
    std::string watch;   // the WatchView error
  } cases[] = {
      {R"({"url":"u","id":"w","next_run_at":1})", "missing field `consecutive_failures`",
       "missing field `consecutive_issues`"},
      // An optional member still takes its place in the array form.
      {R"(["u",1,null,null,null,null,0])", "invalid length 7, expected struct HealthCheckView with 8 elements",
       "invalid length 7, expected struct WatchView with 8 elements"},
      {R"([])", "invalid length 0, expected struct HealthCheckView with 8 elements",
       "invalid length 0, expected struct WatchView with 8 elements"},
      {R"({"last_status":65536})", "invalid value: integer `65536`, expected u16", "missing field `id`"},
      {R"({"last_ok":0})", "invalid type: integer `0`, expected a boolean", "invalid type: integer `0`, expected a boolean"},
      {R"({"consecutive_failures":4294967296,"consecutive_issues":-1})",
       "invalid value: integer `4294967296`, expected u32", "invalid value: integer `-1`, expected u32"},
      {R"({"id":"w","next_run_at":1,"consecutive_issues":0})", "missing field `url`", ""},
      {R"(null)", "invalid type: null, expected struct HealthCheckView", "invalid type: null, expected struct WatchView"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_error<HealthCheckView>(c.text), c.health);
    EXPECT_EQ(text_error<WatchView>(c.text), c.watch);
  }
}

}  // namespace
}  // namespace zelt::tasks
