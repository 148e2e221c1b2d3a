// The running-state views of health checks and watches and the two state files that hold them: the
// form of a check that never ran, the fully set view, and the refusals of both, side by side since
// they differ in three members only.
#include "ai/tasks/health_check_view.hpp"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "ai/tasks/record_testing.hpp"
#include "ai/tasks/watch_state.hpp"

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
      {R"({"last_status":-1})", "invalid value: integer `-1`, expected u16", "missing field `id`"},
      {R"({"last_status":70000})", "invalid value: integer `70000`, expected u16", "missing field `id`"},
      {R"({"url":"u","id":"w","next_run_at":1.0})", "invalid type: floating point `1.0`, expected i64",
       "invalid type: floating point `1.0`, expected i64"},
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

namespace zelt::tasks {
namespace {

TEST(CheckStateFiles, ReadWholeOrFailWhole) {
  const std::string never_ran_health = R"({"url":"https://x","next_run_at":5,"consecutive_failures":0})";
  const std::string never_ran_watch = R"({"id":"w1","next_run_at":5,"consecutive_issues":3})";
  const struct {
    std::string text;
    std::size_t health_checks;  // the number of views read, when it reads
    std::string health_error;
    std::size_t watch_checks;
    std::string watch_error;
  } cases[] = {
      {"{}", 0, "", 0, ""},
      {"[]", 0, "", 0, ""},
      {" [1] \n", 0, "", 0, ""},
      {R"({"checks":[]})", 0, "", 0, ""},
      {R"({"version":1,"checks":[)" + never_ran_health + "]}", 1, "", 0, "missing field `id`"},
      {R"([1,[)" + never_ran_watch + "," + never_ran_watch + "]]", 0, "missing field `url`", 2, ""},
      {R"({"checks":null})", 0, "invalid type: null, expected a sequence", 0, "invalid type: null, expected a sequence"},
      {R"({"version":-1})", 0, "invalid value: integer `-1`, expected u32", 0, "invalid value: integer `-1`, expected u32"},
      {R"({"checks":[["u",1,null,null,null,null,0]]})", 0,
       "invalid length 7, expected struct HealthCheckView with 8 elements", 0,
       "invalid length 7, expected struct WatchView with 8 elements"},
      {"{} {}", 0, "trailing characters", 0, "trailing characters"},
      {"[1,[],2]", 0, "trailing characters", 0, "trailing characters"},
      {"null", 0, "invalid type: null, expected struct HealthStateFile", 0,
       "invalid type: null, expected struct WatchStateFile"},
  };
  const auto message = [](const Error& e) { return e.message.substr(0, e.message.rfind(" at line ")); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto health = health_state_file_from_json(c.text);
    if (c.health_error.empty()) {
      ASSERT_TRUE(health) << health.error().message;
      EXPECT_EQ(health->checks.size(), c.health_checks);
    } else {
      ASSERT_FALSE(health);
      EXPECT_EQ(message(health.error()), c.health_error);
    }
    const auto watch = watch_state_file_from_json(c.text);
    if (c.watch_error.empty()) {
      ASSERT_TRUE(watch) << watch.error().message;
      EXPECT_EQ(watch->checks.size(), c.watch_checks);
    } else {
      ASSERT_FALSE(watch);
      EXPECT_EQ(message(watch.error()), c.watch_error);
    }
  }
  // The version is the file's own: a file without one reads 0.
  EXPECT_EQ(health_state_file_from_json("{}")->version, 0u);
  EXPECT_EQ(watch_state_file_from_json("[7]")->version, 7u);
}

TEST(CheckStateFiles, WrittenFilesReadBackEqual) {
  HealthStateFile health{1, {HealthCheckView{"https://a", 10, 9, false, 503, "bad gateway", 2, 9},
                              HealthCheckView{"https://b", 20, std::nullopt, std::nullopt, std::nullopt,
                                              std::nullopt, 0, std::nullopt}}};
  const std::string health_text = health_state_file_to_json(health);
  EXPECT_EQ(health_state_file_from_json(health_text), health);
  EXPECT_EQ(health_text.rfind("{\n  \"version\": 1,\n  \"checks\": [\n    {\n      \"url\": \"https://a\",", 0), 0u);
  EXPECT_NE(health_text.find("\"last_ok\": null"), std::string::npos) << "an absent value is written as null";

  WatchStateFile watch{1, {WatchView{"w1", 10, 9, true, "file:/var/log/app.log", std::nullopt, 0, std::nullopt}}};
  EXPECT_EQ(watch_state_file_from_json(watch_state_file_to_json(watch)), watch);
  EXPECT_EQ(watch_state_file_from_json(watch_state_file_to_json(WatchStateFile{})), WatchStateFile{});
}

}  // namespace
}  // namespace zelt::tasks

namespace zelt::tasks {
namespace {

// An empty state file is written back with the codec's version 0 (the services' save sets 1);
// the run summaries are written with every count, in their order as text and sorted as a value.
TEST(CheckStateFiles, TheEmptyFileAndTheRunSummariesAsWritten) {
  const auto health = health_state_file_from_json("{}");
  ASSERT_TRUE(health) << health.error().message;
  EXPECT_EQ(record::to_text_compact(*health), R"({"version":0,"checks":[]})");
  EXPECT_EQ(health_state_file_to_json(*health), "{\n  \"version\": 0,\n  \"checks\": []\n}");
  const auto watch = watch_state_file_from_json("{}");
  ASSERT_TRUE(watch) << watch.error().message;
  EXPECT_EQ(watch_state_file_to_json(*watch), "{\n  \"version\": 0,\n  \"checks\": []\n}");

  EXPECT_EQ(record::to_text_compact(HealthCheckRunSummary{3, 1, 2, 1}), R"({"checked":3,"ok":1,"failed":2,"fired":1})");
  EXPECT_EQ(record::to_json(HealthCheckRunSummary{}).dump(), R"({"checked":0,"failed":0,"fired":0,"ok":0})");
  EXPECT_EQ(record::to_text_compact(WatchRunSummary{4, 2, 2, 1, 1}),
            R"({"checked":4,"ok":2,"failed":2,"fired":1,"fixed":1})");
  EXPECT_EQ(record::to_json(WatchRunSummary{4, 2, 2, 1, 1}).dump(),
            R"({"checked":4,"failed":2,"fired":1,"fixed":1,"ok":2})");
}

}  // namespace
}  // namespace zelt::tasks
