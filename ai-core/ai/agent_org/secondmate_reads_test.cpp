// The secondmate records read from parsed values: an object by key, an array by position, and
// every other value refused with the record's name.
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/agent_org/secondmate_job.hpp"

namespace zelt::agent_org {
namespace {

// The error of reading `json` through one of the `..._from_value` readers; empty when it reads.
template <class T>
std::string secondmate_read_error(Result<T> (*read)(const nlohmann::json&), const char* json) {
  const auto r = read(nlohmann::json::parse(json));
  return r ? std::string() : r.error().message;
}

TEST(SecondmateReads, ArraysByPositionAndOtherValuesRefused) {
  using Read = std::function<std::string(const char*)>;
  const Read entry = [](const char* j) { return secondmate_read_error(&secondmate_from_value, j); };
  const Read health = [](const char* j) { return secondmate_read_error(&secondmate_health_from_value, j); };
  const Read status = [](const char* j) { return secondmate_read_error(&secondmate_job_status_from_value, j); };
  const Read result = [](const char* j) { return secondmate_read_error(&secondmate_job_result_from_value, j); };
  const Read usage = [](const char* j) { return secondmate_read_error(&secondmate_usage_from_value, j); };
  const struct {
    const char* name;
    const Read& read;
    const char* json;
    const char* error;  // empty: the value reads
  } cases[] = {
      {"entry of one element", entry, R"(["a"])", "invalid length 1, expected struct Secondmate with 8 elements"},
      {"entry of two elements", entry, R"(["a","coder"])", ""},
      {"entry of nine elements", entry, R"(["a","b","h",null,null,true,"report",null,1])",
       "invalid length 9, expected fewer elements in array"},
      {"entry with a number for enabled", entry, R"(["a","b","h",null,null,1])",
       "invalid type: integer `1`, expected a boolean"},
      {"entry as text", entry, R"("a")", "invalid type: string \"a\", expected struct Secondmate"},
      {"health empty", health, "[]", "invalid length 0, expected struct SecondmateHealth with 4 elements"},
      {"health ok alone", health, "[true]", ""},
      {"health with a number in capabilities", health, R"([true,"1",["report",2]])",
       "invalid type: integer `2`, expected a string"},
      {"health without ok", health, R"({"version":"1"})", "missing field `ok`"},
      {"health as number", health, "3", "invalid type: integer `3`, expected struct SecondmateHealth"},
      {"status empty", status, "[]", ""},
      {"status with null usage", status, R"(["j","done",null,null])",
       "invalid type: null, expected struct SecondmateUsage"},
      {"status with null result", status, R"(["j","done",null,[1,0.5],null])", ""},
      {"status with a result array", status, R"(["j","done","p",{"tokens":1},["s","# r",["w"]],"e","c","u"])", ""},
      {"status of nine elements", status, R"(["j","done",null,[0,0],null,null,"c","u",1])",
       "invalid length 9, expected fewer elements in array"},
      {"status as bool", status, "true", "invalid type: boolean `true`, expected struct SecondmateJobStatus"},
      {"result empty", result, "[]", ""},
      {"result as text", result, R"("x")", "invalid type: string \"x\", expected struct SecondmateJobResult"},
      {"usage of three", usage, "[1,2.0,3]", "invalid length 3, expected fewer elements in array"},
      {"usage with an integer cost", usage, "[1,2]", ""},
      {"usage with negative tokens", usage, "[-1]", "invalid value: integer `-1`, expected u64"},
      {"usage with fractional tokens", usage, "[1.5]", "invalid type: floating point `1.5`, expected u64"},
      {"usage with a text cost", usage, R"([1,"2"])", "invalid type: string \"2\", expected f64"},
      {"usage as null", usage, "null", "invalid type: null, expected struct SecondmateUsage"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.read(c.json), c.error);
  }
}

TEST(SecondmateReads, ShortArraysLeaveTheRestAtTheirDefaults) {
  const auto entry = secondmate_from_value(nlohmann::json::parse(R"(["a","coder"])"));
  ASSERT_TRUE(entry) << entry.error().message;
  EXPECT_EQ(*entry, (Secondmate{.id = "a", .agent = "coder"}));
  EXPECT_EQ(entry->mode, "report");
  EXPECT_TRUE(entry->enabled);

  const auto empty = secondmate_job_status_from_value(nlohmann::json::array());
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, SecondmateJobStatus{});

  const auto full = secondmate_job_status_from_value(
      nlohmann::json::parse(R"(["j","done","p",[3,1],["s","# r",["w"]],"e","c","u"])"));
  ASSERT_TRUE(full) << full.error().message;
  EXPECT_EQ(*full, (SecondmateJobStatus{.job_id = "j", .status = "done", .progress = "p",
                                        .usage = {.tokens = 3, .cost_usd = 1.0},
                                        .result = SecondmateJobResult{.summary = "s", .report_markdown = "# r",
                                                                      .warnings = {"w"}},
                                        .error = "e", .created_at = "c", .updated_at = "u"}));

  const auto health = secondmate_health_from_value(nlohmann::json::parse(R"({"ok":true})"));
  ASSERT_TRUE(health);
  EXPECT_EQ(*health, SecondmateHealth{.ok = true});
}

}  // namespace
}  // namespace zelt::agent_org
