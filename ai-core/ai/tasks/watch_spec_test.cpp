// A watch definition on its three roads: read straight from text, held inside a trigger of the
// task store file, and read from the scheduling tool's in-memory argument. The held roads take
// variant positions as tags and count surplus array elements; errors on the value roads carry no
// position, those in the store file the end of the trigger that holds the definition.
#include "ai/tasks/watch_spec.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "ai/tasks/ai_task_store.hpp"
#include "ai/tasks/record_testing.hpp"

namespace zelt::tasks {
namespace {

using testing::text_error;

// The error of the tool argument's reader for the parsed `json`; empty when it reads.
std::string watch_argument_error(const std::string& json) {
  auto r = watch_spec_from_value(nlohmann::json::parse(json));
  return r ? std::string() : r.error().message;
}

// The written on-issue record of a definition without `on_issue`.
const std::string kWatchDefaultOnIssue =
    R"("on_issue":{"notify":[],"severity":"warning","ack_required":false,"escalate_after_secs":0,)"
    R"("escalate_after_failures":0,"open_task":true,"auto_fix_enabled":false,"auto_fix":[]})";

TEST(WatchSpec, TextInValueAndTheThreeFormsOut) {
  const struct {
    std::string text;
    std::function<void(const WatchSpec&)> check;
    std::string compact;
  } cases[] = {
      {R"({"probe":{"kind":"http","url":"http://127.0.0.1:9/"}})",
       [](const WatchSpec& s) {
         EXPECT_EQ(s.probe, WatchProbe(watch_probe::Http{"http://127.0.0.1:9/", 10}));
         EXPECT_EQ(s.criterion, WatchCriterion(watch_criterion::ExitSuccess{}));
         EXPECT_EQ(s.interval_secs, 120u);
         EXPECT_EQ(s.cooldown_secs, 300u);
         EXPECT_EQ(s.on_issue, default_watch_on_issue());
         EXPECT_EQ(s.on_issue.severity, NotificationSeverity::Warning);
         EXPECT_TRUE(s.on_issue.open_task);
       },
       R"({"probe":{"kind":"http","url":"http://127.0.0.1:9/","timeout_secs":10},"criterion":{"kind":"exit_success"},)"
       R"("interval_secs":120,"cooldown_secs":300,)" +
           kWatchDefaultOnIssue + "}"},
      // An `on_issue` object settles its own missing keys: severity info, still opening a task.
      {R"({"comment":"x","probe":{"url":"u","comment":1,"kind":"http"},"on_issue":{"comment":[]}})",
       [](const WatchSpec& s) {
         EXPECT_EQ(s.on_issue.severity, NotificationSeverity::Info);
         EXPECT_TRUE(s.on_issue.open_task);
         EXPECT_EQ(s.probe, WatchProbe(watch_probe::Http{"u", 10})) << "the tag may stand after the other members";
       },
       R"({"probe":{"kind":"http","url":"u","timeout_secs":10},"criterion":{"kind":"exit_success"},)"
       R"("interval_secs":120,"cooldown_secs":300,"on_issue":{"notify":[],"severity":"info","ack_required":false,)"
       R"("escalate_after_secs":0,"escalate_after_failures":0,"open_task":true,"auto_fix_enabled":false,"auto_fix":[]}})"},
      // A shell probe without a working folder is written with `cwd` null; a file_exists criterion
      // skips the needle it does not have.
      {R"({"probe":{"kind":"shell","command":"df -h","cwd":null},"criterion":{"kind":"file_exists","needle":"n"},)"
       R"("interval_secs":0,"cooldown_secs":18446744073709551615,)"
       R"("on_issue":{"notify":["email",{"log":null}],"severity":"critical","escalate_after_failures":4294967295,)"
       R"("open_task":false,"auto_fix_enabled":true,"auto_fix":[{"command":"systemctl restart app","comment":0},)"
       R"(["true",5]]}})",
       [](const WatchSpec& s) {
         EXPECT_EQ(s.probe, WatchProbe(watch_probe::Shell{"df -h", std::nullopt, 10}));
         EXPECT_EQ(s.criterion, WatchCriterion(watch_criterion::FileExists{}));
         EXPECT_EQ(s.on_issue.notify, (std::vector<NotifyChannel>{NotifyChannel::Email, NotifyChannel::Log}));
         ASSERT_EQ(s.on_issue.auto_fix.size(), 2u);
         EXPECT_EQ(s.on_issue.auto_fix[0].timeout_secs, 10u);
         EXPECT_EQ(s.on_issue.auto_fix[1], (WatchFix{"true", 5}));
       },
       R"({"probe":{"kind":"shell","command":"df -h","cwd":null,"timeout_secs":10},"criterion":{"kind":"file_exists"},)"
       R"("interval_secs":0,"cooldown_secs":18446744073709551615,"on_issue":{"notify":["email","log"],)"
       R"("severity":"critical","ack_required":false,"escalate_after_secs":0,"escalate_after_failures":4294967295,)"
       R"("open_task":false,"auto_fix_enabled":true,"auto_fix":[{"command":"systemctl restart app","timeout_secs":10},)"
       R"({"command":"true","timeout_secs":5}]}})"},
      // The array forms: a watch of the probe alone, an on-issue record shorter than eight values.
      {R"([["read_file","/var/log/app.log"],["http_status",503],7,8,[["telegram"],"warning"]])",
       [](const WatchSpec& s) {
         EXPECT_EQ(s.probe, WatchProbe(watch_probe::ReadFile{"/var/log/app.log"}));
         EXPECT_EQ(s.criterion, WatchCriterion(watch_criterion::HttpStatus{503}));
         EXPECT_TRUE(s.on_issue.open_task);
       },
       R"({"probe":{"kind":"read_file","path":"/var/log/app.log"},"criterion":{"kind":"http_status","expected":503},)"
       R"("interval_secs":7,"cooldown_secs":8,"on_issue":{"notify":["telegram"],"severity":"warning",)"
       R"("ack_required":false,"escalate_after_secs":0,"escalate_after_failures":0,"open_task":true,)"
       R"("auto_fix_enabled":false,"auto_fix":[]}})"},
      {R"([{"kind":"shell","command":"c","cwd":"/srv"}])", [](const WatchSpec&) {},
       R"({"probe":{"kind":"shell","command":"c","cwd":"/srv","timeout_secs":10},"criterion":{"kind":"exit_success"},)"
       R"("interval_secs":120,"cooldown_secs":300,)" +
           kWatchDefaultOnIssue + "}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Straight from text, from a parsed value, and through the tool argument's held rules.
    const WatchSpec watch = testing::read_both<WatchSpec>(c.text);
    c.check(watch);
    const auto argument = watch_spec_from_value(nlohmann::json::parse(c.text));
    ASSERT_TRUE(argument) << argument.error().message;
    EXPECT_EQ(*argument, watch);
    EXPECT_EQ(record::to_text_compact(watch), c.compact);
    EXPECT_EQ(nlohmann::ordered_json::parse(record::to_text_pretty(watch)).dump(), c.compact);
    EXPECT_EQ(record::to_json(watch).dump(), nlohmann::json::parse(c.compact).dump());
    testing::expect_round_trip(watch);
  }
}

// The held roads name a variant by its position as well; text and parsed values only by its word.
TEST(WatchSpec, HeldDefinitionsTakeAVariantPosition) {
  const auto shell = watch_spec_from_value(nlohmann::json::parse(
      R"({"probe":{"kind":1,"command":"uptime"},"criterion":[6,204],"on_issue":[[],"critical",true]})"));
  ASSERT_TRUE(shell) << shell.error().message;
  EXPECT_EQ(shell->probe, WatchProbe(watch_probe::Shell{"uptime", std::nullopt, 10}));
  EXPECT_EQ(shell->criterion, WatchCriterion(watch_criterion::HttpStatus{204}));
  EXPECT_EQ(shell->on_issue.severity, NotificationSeverity::Critical);
  EXPECT_TRUE(shell->on_issue.ack_required);
  EXPECT_TRUE(shell->on_issue.open_task) << "the positions past the array's end take their defaults";
  // A word enumeration takes no position, on any road.
  EXPECT_EQ(watch_argument_error(R"({"probe":["read_file","p"],"on_issue":{"severity":2}})"),
            "invalid type: integer `2`, expected string or map");
  EXPECT_EQ(record::to_text_compact(shell->probe), R"({"kind":"shell","command":"uptime","cwd":null,"timeout_secs":10})");
  EXPECT_EQ(text_error<WatchSpec>(R"({"probe":{"kind":1,"command":"uptime"}})"),
            "invalid type: integer `1`, expected variant identifier");

  // Inside a task's trigger the definition is held, so the task store file takes the position too.
  const std::string store = std::string(R"({"tasks":[{"id":"t","name":"n","agent_id":"a","prompt":"p",)") +
                            R"("interval_minutes":1,"enabled":true,"triggers":[{"kind":"watch","id":"w",")" +
                            task_trigger::kWatchDefinitionKey + R"(":{"probe":[2,"/etc/hosts"]}}]}]})";
  const auto read = ai_task_store_from_json(store);
  ASSERT_TRUE(read) << read.error().message;
  const auto& watch = std::get<task_trigger::Watch>(read->tasks.at(0).triggers.at(0));
  EXPECT_EQ(watch.definition.probe, WatchProbe(watch_probe::ReadFile{"/etc/hosts"}));
}

TEST(WatchSpec, Refusals) {
  const std::string channels = "expected one of `status_bar`, `log`, `telegram`, `discord`, `email`";
  const struct {
    std::string text;
    std::string held;  // the tool argument's error (held rules, no position)
    std::string text_road;  // straight from text, without the position; "" when as `held`
  } cases[] = {
      {R"({})", "missing field `probe`", ""},
      {R"([])", "invalid length 0, expected struct WatchSpec with 5 elements", ""},
      {R"(null)", "invalid type: null, expected struct WatchSpec", ""},
      {R"("http")", "invalid type: string \"http\", expected struct WatchSpec", ""},
      {R"([{"kind":"http","url":"u"},{"kind":"exit_success"},1,2,{},3])", "invalid length 6, expected 5 elements in sequence",
       "trailing characters"},
      {R"({"probe":null})", "invalid type: null, expected internally tagged enum WatchProbe", ""},
      {R"({"probe":{"url":"u"}})", "missing field `kind`", ""},
      {R"({"probe":[]})", "missing field `kind`", ""},
      {R"({"probe":{"kind":"HTTP","url":"u"}})", "unknown variant `HTTP`, expected one of `http`, `shell`, `read_file`", ""},
      {R"({"probe":{"kind":"readFile","path":"p"}})",
       "unknown variant `readFile`, expected one of `http`, `shell`, `read_file`", ""},
      {R"({"probe":{"kind":3,"path":"p"}})", "invalid value: integer `3`, expected variant index 0 <= i < 3",
       "invalid type: integer `3`, expected variant identifier"},
      {R"({"probe":{"kind":-1,"path":"p"}})", "invalid type: integer `-1`, expected variant identifier", ""},
      {R"({"probe":{"kind":true,"path":"p"}})", "invalid type: boolean `true`, expected variant identifier", ""},
      {R"({"probe":["http"]})", "invalid length 0, expected struct variant WatchProbe::Http with 2 elements", ""},
      {R"({"probe":["shell"]})", "invalid length 0, expected struct variant WatchProbe::Shell with 3 elements", ""},
      {R"({"probe":["read_file"]})", "invalid length 0, expected struct variant WatchProbe::ReadFile with 1 element", ""},
      {R"({"probe":{"kind":"http"}})", "missing field `url`", ""},
      {R"({"probe":{"kind":"shell","cwd":"/"}})", "missing field `command`", ""},
      {R"({"probe":{"kind":"read_file","url":"u"}})", "missing field `path`", ""},
      {R"({"probe":["read_file","p"],"criterion":{"kind":"http_status"}})", "missing field `expected`", ""},
      {R"({"probe":["read_file","p"],"criterion":{"kind":"http_status","expected":-1}})",
       "invalid value: integer `-1`, expected u16", ""},
      {R"({"probe":["read_file","p"],"criterion":{"kind":"http_status","expected":70000}})",
       "invalid value: integer `70000`, expected u16", ""},
      {R"({"probe":["read_file","p"],"criterion":["file_exists","n"]})", "invalid length 1, expected 0 elements in sequence",
       ""},
      {R"({"probe":["read_file","p"],"criterion":[7]})", "invalid value: integer `7`, expected variant index 0 <= i < 7",
       "invalid type: integer `7`, expected variant identifier"},
      {R"({"probe":["read_file","p"],"criterion":{"kind":"output_contains"}})", "missing field `needle`", ""},
      {R"({"probe":["read_file","p"],"criterion":null})",
       "invalid type: null, expected internally tagged enum WatchCriterion", ""},
      {R"({"probe":["read_file","p"],"interval_secs":-5})", "invalid value: integer `-5`, expected u64", ""},
      {R"({"probe":["read_file","p"],"interval_secs":2.5})", "invalid type: floating point `2.5`, expected u64", ""},
      {R"({"probe":["read_file","p"],"interval_secs":"120"})", "invalid type: string \"120\", expected u64", ""},
      {R"({"probe":["read_file","p"],"interval_secs":null})", "invalid type: null, expected u64", ""},
      {R"({"probe":["read_file","p"],"on_issue":null})", "invalid type: null, expected struct WatchOnIssue", ""},
      {R"({"probe":["read_file","p"],"on_issue":{"escalate_after_failures":4294967296}})",
       "invalid value: integer `4294967296`, expected u32", ""},
      {R"({"probe":["read_file","p"],"on_issue":{"severity":"Warning"}})",
       "unknown variant `Warning`, expected one of `info`, `warning`, `critical`", ""},
      {R"({"probe":["read_file","p"],"on_issue":{"notify":["Email"]}})", "unknown variant `Email`, " + channels, ""},
      {R"({"probe":["read_file","p"],"on_issue":{"notify":null}})", "invalid type: null, expected a sequence", ""},
      {R"({"probe":["read_file","p"],"on_issue":{"open_task":"yes"}})",
       "invalid type: string \"yes\", expected a boolean", ""},
      {R"({"probe":["read_file","p"],"on_issue":[[],"info",false,0,0,true,false,[],null]})",
       "invalid length 9, expected 8 elements in sequence", "trailing characters"},
      {R"({"probe":["read_file","p"],"on_issue":{"auto_fix":[{"timeout_secs":5}]}})", "missing field `command`", ""},
      {R"({"probe":["read_file","p"],"on_issue":{"auto_fix":[[]]}})",
       "invalid length 0, expected struct WatchFix with 2 elements", ""},
      {R"({"probe":["read_file","p"],"on_issue":{"auto_fix":[["c",1,2]]}})",
       "invalid length 3, expected 2 elements in sequence", "trailing characters"},
      {R"({"probe":["read_file","p"],"on_issue":{"auto_fix":null}})", "invalid type: null, expected a sequence", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(watch_argument_error(c.text), c.held);
    EXPECT_EQ(text_error<WatchSpec>(c.text), c.text_road.empty() ? c.held : c.text_road);
  }
  // Only text can repeat a key; equal values do not make it acceptable.
  EXPECT_EQ(text_error<WatchSpec>(R"({"probe":["read_file","p"],"interval_secs":5,"interval_secs":5})"),
            "duplicate field `interval_secs`");
}

// The issue policy and a repair command read on their own from a parsed value, as the scheduling
// tool hands them over: an object by key, an array by position with trailing defaults left out.
TEST(WatchSpec, IssuePolicyAndRepairFromAValue) {
  const struct {
    std::string json;
    std::string error;  // "" when it reads
    WatchFix fix;
  } fixes[] = {
      {R"(["systemctl restart app"])", "", WatchFix{"systemctl restart app", 10}},
      {R"({"command":"true","timeout_secs":3,"note":1})", "", WatchFix{"true", 3}},
      {R"(["c",1,2])", "invalid length 3, expected 2 elements in sequence", {}},
      {R"([])", "invalid length 0, expected struct WatchFix with 2 elements", {}},
      {R"({"timeout_secs":1})", "missing field `command`", {}},
      {R"("true")", "invalid type: string \"true\", expected struct WatchFix", {}},
      {R"({"command":"c","timeout_secs":-1})", "invalid value: integer `-1`, expected u64", {}},
  };
  for (const auto& c : fixes) {
    SCOPED_TRACE(c.json);
    const auto read = watch_fix_from_value(nlohmann::json::parse(c.json));
    if (!c.error.empty()) {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, c.fix);
  }

  const auto empty = watch_on_issue_from_value(nlohmann::json::object());
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_EQ(*empty, WatchOnIssue{}) << "an object settles its own missing keys: severity info";
  const auto short_array = watch_on_issue_from_value(nlohmann::json::parse(R"([["log","email"],"critical"])"));
  ASSERT_TRUE(short_array) << short_array.error().message;
  EXPECT_EQ(short_array->notify, (std::vector<NotifyChannel>{NotifyChannel::Log, NotifyChannel::Email}));
  EXPECT_EQ(short_array->severity, NotificationSeverity::Critical);
  EXPECT_TRUE(short_array->open_task);
  EXPECT_EQ(record::to_text_compact(*short_array),
            R"({"notify":["log","email"],"severity":"critical","ack_required":false,"escalate_after_secs":0,)"
            R"("escalate_after_failures":0,"open_task":true,"auto_fix_enabled":false,"auto_fix":[]})");
  for (const char* refused : {"null", "7", R"("info")"}) {
    SCOPED_TRACE(refused);
    const auto read = watch_on_issue_from_value(nlohmann::json::parse(refused));
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().message.ends_with("expected struct WatchOnIssue")) << read.error().message;
  }
  const auto nine = watch_on_issue_from_value(nlohmann::json::parse(R"([[],"info",false,0,0,true,false,[],null])"));
  ASSERT_FALSE(nine);
  EXPECT_EQ(nine.error().message, "invalid length 9, expected 8 elements in sequence");
}

// A definition that does not read fails the whole store file, placed at the end of the trigger
// object that holds it; the tool argument's error has no position.
TEST(WatchSpec, AnErrorInTheStoreFileStandsAtTheEndOfItsTrigger) {
  const std::string trigger = std::string(R"({"kind":"watch","id":"w",")") + task_trigger::kWatchDefinitionKey +
                              R"(":{"probe":{"kind":"http"},"interval_secs":1}})";
  const std::string store = std::string(R"({"tasks":[{"id":"t","name":"n","agent_id":"a","prompt":"p",)") +
                            R"("interval_minutes":1,"enabled":true,"triggers":[)" + trigger + "]}]}";
  const auto read = ai_task_store_from_json(store);
  ASSERT_FALSE(read);
  const std::size_t close = store.find(trigger) + trigger.size();  // 1-based column of the trigger's brace
  EXPECT_EQ(read.error().message, "missing field `url` at line 1 column " + std::to_string(close));
  EXPECT_EQ(watch_argument_error(R"({"probe":{"kind":"http"},"interval_secs":1})"), "missing field `url`");
}

}  // namespace
}  // namespace zelt::tasks
