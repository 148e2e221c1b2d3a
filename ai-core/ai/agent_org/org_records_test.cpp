// The organisation's files read and written in their exact forms: `org.json` and templates, the
// usage file, work items, the merge queue, the chat bindings and room events, and the memory file.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/agent_org/merge_queue.hpp"
#include "ai/agent_org/org_definition.hpp"
#include "ai/agent_org/org_memory.hpp"
#include "ai/agent_org/org_usage.hpp"
#include "ai/agent_org/team_room.hpp"
#include "ai/agent_org/work_item.hpp"
#include "base/record/record_keys.hpp"
#include "base/testing/record_reads.hpp"

namespace zelt::agent_org {
namespace {

using zelt::testing::read_both;
using zelt::testing::text_error;
using zelt::testing::value_error;

// The keys of a written object, in the order they stand.
std::vector<std::string> org_records_keys(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

template <class R>
std::vector<std::string> org_records_declared() {
  const auto keys = record::declared_keys<R>();
  return {keys.begin(), keys.end()};
}

std::vector<std::string> org_records_text_keys(const std::string& text) {
  return org_records_keys(nlohmann::ordered_json::parse(text));
}

constexpr std::string_view kOrgFiveKeys =
    R"({"id":"acme","name":"Acme","coordinator":"lead","workspace":"/w","roles":[]})";

TEST(OrgDefinitionRecord, FiveKeyDefinitionTakesDefaultsAndWritesOnlyWhatIsSet) {
  const OrgDefinition d = read_both<OrgDefinition>(kOrgFiveKeys);
  EXPECT_EQ(d.version, 1u);
  EXPECT_EQ(d.kind, OrgKind::Team);
  EXPECT_TRUE(d.teams.empty() && d.channels.empty() && d.allowed_channel_kinds.empty() && d.routines.empty() &&
              d.secondmates.empty());
  EXPECT_EQ(d.approval, OrgApproval{});
  EXPECT_EQ(d.approval.writes, "user");
  EXPECT_EQ(d.approval.merge, "user");
  EXPECT_TRUE(d.approval.ticket_required);
  EXPECT_FALSE(d.trading || d.budget);

  const std::vector<std::string> declared{"id",         "name",  "version",  "kind",    "coordinator",
                                          "workspace", "roles", "channels", "routines", "approval"};
  EXPECT_EQ(org_records_text_keys(record::to_text_compact(d)), declared);
  EXPECT_EQ(org_records_text_keys(record::to_text_pretty(d)), declared);
  EXPECT_EQ(org_records_keys(record::to_json<OrgDefinition, nlohmann::ordered_json>(d)), declared);
  const std::string file = org_definition_file_text(d);
  EXPECT_EQ(org_records_text_keys(file),
            (std::vector<std::string>{"approval", "channels", "coordinator", "id", "kind", "name", "roles", "routines",
                                      "version", "workspace"}));
  EXPECT_NE(file.find("\"channels\": []"), std::string::npos) << file;
  EXPECT_NE(file.find("\"routines\": []"), std::string::npos) << file;
  EXPECT_EQ(org_definition_from_json(file).value(), d);
  zelt::testing::expect_round_trip(d);
}

TEST(OrgDefinitionRecord, RefusesWhatTheFileMayNotHold) {
  const struct {
    const char* json;
    const char* text;   // the text-road message, without its position
    const char* value;  // the value-road message
  } cases[] = {
      {R"({"id":"a","name":"A","coordinator":"c","workspace":"w","version":1})", "missing field `roles`",
       "missing field `roles`"},
      {R"({"id":"a","name":"A","coordinator":"c","workspace":"w","roles":[],"kind":"Program"})",
       "unknown variant `Program`, expected `team` or `program`",
       "unknown variant `Program`, expected `team` or `program`"},
      {R"({"id":"a","name":"A","coordinator":"c","workspace":"w","roles":[],"kind":1})", "expected value",
       "invalid type: integer `1`, expected string or map"},
      {R"({"id":"a","name":"A","coordinator":"c","workspace":"w","roles":[],"version":-1})",
       "invalid value: integer `-1`, expected u32", "invalid value: integer `-1`, expected u32"},
      {R"({"id":"a","name":"A","coordinator":"c","workspace":"w","roles":[],"version":4294967296})",
       "invalid value: integer `4294967296`, expected u32", "invalid value: integer `4294967296`, expected u32"},
      {R"({"id":"a","name":"A","coordinator":"c","workspace":"w","roles":[],"channels":[[]]})",
       "invalid length 0, expected struct OrgChannel with 7 elements",
       "invalid length 0, expected struct OrgChannel with 7 elements"},
      {R"({"id":"a","name":"A","coordinator":"c","workspace":"w","roles":[],"secondmates":[["s"]]})",
       "invalid length 1, expected struct Secondmate with 8 elements",
       "invalid length 1, expected struct Secondmate with 8 elements"},
      {R"({"id":"a","name":"A","coordinator":"c","workspace":"w","roles":[],"budget":{"max_tokens":-5}})",
       "invalid value: integer `-5`, expected u64", "invalid value: integer `-5`, expected u64"},
      {R"({"id":"a","name":"A","coordinator":"c","workspace":"w","roles":[],"budget":{"max_tokens":2.5}})",
       "invalid type: floating point `2.5`, expected u64", "invalid type: floating point `2.5`, expected u64"},
      {R"({"id":"a","name":"A","coordinator":"c","workspace":"w","roles":[],"trading":{"max_order_notional":null}})",
       "invalid type: null, expected f64", "invalid type: null, expected f64"},
      {R"([])", "invalid length 0, expected struct OrgDefinition with 15 elements",
       "invalid length 0, expected struct OrgDefinition with 15 elements"},
      {R"("acme")", "invalid type: string \"acme\", expected struct OrgDefinition",
       "invalid type: string \"acme\", expected struct OrgDefinition"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(text_error<OrgDefinition>(c.json), c.text);
    EXPECT_EQ(value_error<OrgDefinition>(c.json), c.value);
  }
  // The number's own position is reported, so a hand editor finds it.
  const auto kind_number =
      org_definition_from_json(R"({"id":"a","name":"A","coordinator":"c","workspace":"w","roles":[],"kind":1})");
  ASSERT_FALSE(kind_number);
  EXPECT_EQ(kind_number.error().message, "expected value at line 1 column 74");
}

TEST(OrgDefinitionRecord, NestedRecordsReadTheirShortFormsAndWriteTheirFixedKeys) {
  const OrgDefinition d = read_both<OrgDefinition>(
      R"({"id":"a","name":"A","kind":"program","teams":["t1"],"coordinator":"lead","workspace":"w",
          "roles":[{"id":"lead","name":"Lead","agent":"coder","reports_to":null}],
          "channels":[["lobby"]],"approval":{"merge":"lead"},"trading":null,"budget":{},
          "secondmates":[{"id":"s1","agent":"coder"}]})");
  EXPECT_EQ(d.kind, OrgKind::Program);
  ASSERT_EQ(d.channels.size(), 1u);
  EXPECT_EQ(d.channels[0], (OrgChannel{.id = "lobby"}));
  EXPECT_EQ(d.channels[0].mode, "pairing");
  EXPECT_TRUE(d.channels[0].notify);
  EXPECT_EQ(d.approval, (OrgApproval{.writes = "user", .merge = "lead", .ticket_required = true}));
  EXPECT_FALSE(d.trading);
  ASSERT_TRUE(d.budget);
  EXPECT_EQ(*d.budget, OrgBudget{});
  ASSERT_EQ(d.secondmates.size(), 1u);
  EXPECT_EQ(d.secondmates[0], (Secondmate{.id = "s1", .agent = "coder"}));
  EXPECT_EQ(d.secondmates[0].mode, "report");
  EXPECT_EQ(read_both<TradingPolicy>("{}"), TradingPolicy{});
  EXPECT_EQ(read_both<TradingPolicy>(R"({"max_order_notional":5000})").max_order_notional, 5000.0);

  const nlohmann::json written = record::to_json(d);
  EXPECT_EQ(written["budget"], nlohmann::json::parse(R"({"max_tokens":null,"max_cost_usd":null,"enforce":true})"));
  EXPECT_EQ(written["roles"][0]["reports_to"], nullptr);
  EXPECT_EQ(written["roles"][0]["worktree"], nullptr);
  EXPECT_EQ(written["channels"][0],
            nlohmann::json::parse(R"({"id":"lobby","members":[],"mode":"pairing","default_role":"","notify":true})"));
  EXPECT_EQ(org_records_keys(record::to_json<Secondmate, nlohmann::ordered_json>(d.secondmates[0])),
            (std::vector<std::string>{"id", "agent", "host", "enabled", "mode"}));
  EXPECT_EQ(record::to_text_compact(OrgBudget{}), R"({"max_tokens":null,"max_cost_usd":null,"enforce":true})");
  EXPECT_EQ(record::to_text_compact(TradingPolicy{}),
            R"({"mode":"paper","allow_live":false,"max_order_notional":10000.0,"require_ticket":true})");
  zelt::testing::expect_round_trip(d);
}

TEST(OrgDefinitionRecord, HandWrittenFileWithUnknownKeysReadsAndWritesBackWithoutThem) {
  // A template or a hand edit: `owner` and `Kind` are not keys of the record, so they are skipped
  // (and `Kind` does not set the kind).
  const std::string hand = R"({
  "owner": "someone",
  "Kind": "program",
  "name": "Desk",
  "id": "desk",
  "workspace": ".",
  "coordinator": "lead",
  "roles": [{"id": "lead", "name": "Lead", "agent": "coder", "extra": [1, 2]}],
  "routines": [{"id": "daily", "role": "lead", "schedule": "0 9 * * *"}],
  "budget": {"max_tokens": 1000, "max_cost_usd": 2.5, "enforce": false}
})";
  const OrgDefinition d = read_both<OrgDefinition>(hand);
  EXPECT_EQ(d.kind, OrgKind::Team);
  ASSERT_EQ(d.routines.size(), 1u);
  EXPECT_EQ(d.routines[0].schedule, "0 9 * * *");
  const std::string file = org_definition_file_text(d);
  EXPECT_EQ(file.find("owner"), std::string::npos);
  EXPECT_EQ(file.find("Kind"), std::string::npos);
  EXPECT_EQ(file.find("extra"), std::string::npos);
  EXPECT_EQ(org_records_text_keys(file),
            (std::vector<std::string>{"approval", "budget", "channels", "coordinator", "id", "kind", "name", "roles",
                                      "routines", "version", "workspace"}));
  const auto role = nlohmann::ordered_json::parse(file)["roles"][0];
  EXPECT_EQ(org_records_keys(role), (std::vector<std::string>{"agent", "capabilities", "id", "instructions",
                                                              "memory_scope", "name", "reports_to", "skills", "tools",
                                                              "worktree"}));
  EXPECT_NE(file.find("\"max_cost_usd\": 2.5"), std::string::npos) << file;
  EXPECT_EQ(org_definition_from_json(file).value(), d);
}

TEST(OrgDefinitionRecord, DeclarationsTakeTheirKeysFromTheKeyTables) {
  // The array form of each record places its fields in declaration order, and the writer keeps it.
  const OrgChannel channel = read_both<OrgChannel>(R"(["c",["m"],["im"],"open",["r"],"dr",false])");
  EXPECT_EQ(channel, (OrgChannel{.id = "c", .members = {"m"}, .im_sources = {"im"}, .mode = "open",
                                 .allowed_roles = {"r"}, .default_role = "dr", .notify = false}));
  EXPECT_EQ(org_records_keys(record::to_json<OrgChannel, nlohmann::ordered_json>(channel)),
            org_records_declared<OrgChannel>());
  const Secondmate full{.id = "s", .agent = "a", .host = "h", .endpoint = "https://h", .token_env = "SM_TOKEN",
                        .enabled = false, .mode = "execute", .workspace_key = "k"};
  EXPECT_EQ(org_records_keys(record::to_json<Secondmate, nlohmann::ordered_json>(full)),
            org_records_declared<Secondmate>());
  const OrgRole role{.id = "r", .name = "R", .agent = "a"};
  EXPECT_EQ(org_records_keys(record::to_json<OrgRole, nlohmann::ordered_json>(role)),
            org_records_declared<OrgRole>());
  OrgDefinition all = read_both<OrgDefinition>(kOrgFiveKeys);
  all.teams = {"t"};
  all.allowed_channel_kinds = {"im"};
  all.trading = TradingPolicy{};
  all.budget = OrgBudget{};
  all.secondmates = {full};
  EXPECT_EQ(org_records_keys(record::to_json<OrgDefinition, nlohmann::ordered_json>(all)),
            org_records_declared<OrgDefinition>());
  zelt::testing::expect_round_trip(all);
}

TEST(OrgUsageRecord, PartialFileReadsWithDefaultsAndWritesAllFiveInOrder) {
  const OrgUsage u = read_both<OrgUsage>(R"({"tokens":10})");
  EXPECT_EQ(u, (OrgUsage{.tokens = 10}));
  EXPECT_EQ(record::to_text_pretty(u), R"({
  "tokens": 10,
  "cost_usd": 0.0,
  "secondmate_tokens": 0,
  "secondmate_cost_usd": 0.0,
  "updated_at": ""
})");
  EXPECT_EQ(read_both<OrgUsage>("[]"), OrgUsage{});
  EXPECT_EQ(text_error<OrgUsage>(R"({"cost_usd":null})"), "invalid type: null, expected f64");
}

constexpr std::string_view kWorkItemEight =
    R"({"id":"w1","title":"T","goal":"G","role":"dev","status":"planned","created_at":"c","updated_at":"u","brief_path":"briefs/w1.md"})";

TEST(WorkItemRecord, EightRequiredKeysReadWithDefaultsAndWriteTwentySix) {
  const WorkItem w = read_both<WorkItem>(kWorkItemEight);
  EXPECT_EQ(w.max_attempts, 3u);
  EXPECT_EQ(w.attempts, 0u);
  EXPECT_FALSE(w.last_test_passed || w.last_review_passed);
  EXPECT_FALSE(w.last_test_exit_code || w.parent_item || w.team_id);
  EXPECT_TRUE(w.depends_on.empty() && w.room_id.empty() && w.produces.empty());
  const nlohmann::json value = serialize_work_item(w);
  EXPECT_EQ(value.size(), 26u);
  for (const char* left_out : {"last_test_exit_code", "parent_item", "team_id", "produces", "consumes"})
    EXPECT_FALSE(value.contains(left_out)) << left_out;
  const std::string file = work_item_file_text(w);
  const auto keys = org_records_text_keys(file);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(keys.front(), "acceptance");
  EXPECT_EQ(org_records_text_keys(record::to_text_pretty(w)).front(), "id");
  EXPECT_EQ(file.find("null"), std::string::npos);
  EXPECT_EQ(work_item_from_json(file).value(), w);

  WorkItem full = w;
  full.last_test_exit_code = -1;
  full.parent_item = "w0";
  full.team_id = "t";
  full.produces = {"api"};
  full.consumes = {"db"};
  EXPECT_EQ(serialize_work_item(full).size(), 31u);
  EXPECT_EQ(serialize_work_item(full)["last_test_exit_code"], -1);
  zelt::testing::expect_round_trip(full);
}

TEST(WorkItemRecord, EdgeValuesOfTheItemFile) {
  const std::string base(kWorkItemEight.substr(0, kWorkItemEight.size() - 1));
  const std::string seven = R"(["w1","T","G","dev","planned","c","u"])";
  std::string thirty_two = R"(["w1","T","G","dev","planned","c","u","b","","","","","","",3,0,"",null,"","","",false,false,"","","",null,null,"",[],[],1])";
  const struct {
    std::string json;
    std::string error;  // empty: reads
  } cases[] = {
      {R"({"id":"w1","title":"T","goal":"G","role":"dev","status":"planned","created_at":"c","updated_at":"u"})",
       "missing field `brief_path`"},
      {R"({"id":"w1","title":"T","goal":"G","role":"dev","created_at":"c","brief_path":"b"})", "missing field `status`"},
      {base + R"(,"last_test_exit_code":-1})", ""},
      {base + R"(,"last_test_exit_code":2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {base + R"(,"last_test_exit_code":null,"parent_item":null,"team_id":null})", ""},
      {base + R"(,"max_attempts":0})", ""},
      {base + R"(,"max_attempts":1.0})", "invalid type: floating point `1.0`, expected u32"},
      {base + R"(,"note":null})", "invalid type: null, expected a string"},
      {base + R"(,"depends_on":["w0"]})", "invalid type: sequence, expected a string"},
      {R"({"ID":"w1","title":"T","goal":"G","role":"dev","status":"planned","created_at":"c","updated_at":"u","brief_path":"b"})",
       "missing field `id`"},
      {seven, "invalid length 7, expected struct WorkItem with 31 elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(text_error<WorkItem>(c.json), c.error);
    EXPECT_EQ(value_error<WorkItem>(c.json), c.error);
  }
  // One element too many: the text road stops at the element left over, the value road counts.
  EXPECT_EQ(text_error<WorkItem>(thirty_two), "trailing characters");
  EXPECT_EQ(value_error<WorkItem>(thirty_two), "invalid length 32, expected fewer elements in array");
  thirty_two.erase(thirty_two.size() - 3);
  WorkItem positional = read_both<WorkItem>(kWorkItemEight);
  positional.brief_path = "b";
  EXPECT_EQ(read_both<WorkItem>(thirty_two + "]"), positional);
  EXPECT_EQ(read_both<WorkItem>(base + R"(,"max_attempts":0})").max_attempts, 0u);
  const WorkItem exit_minus_one = read_both<WorkItem>(base + R"(,"last_test_exit_code":-1})");
  EXPECT_EQ(exit_minus_one.last_test_exit_code, -1);
  const WorkItem nulls = read_both<WorkItem>(base + R"(,"last_test_exit_code":null})");
  EXPECT_FALSE(serialize_work_item(nulls).contains("last_test_exit_code"));
  EXPECT_EQ(text_error<WorkItem>(std::string(kWorkItemEight) + " {}"), "trailing characters");
}

TEST(MergeQueueRecord, QueueFileReadsAsArrayAndWritesInQueueOrder) {
  EXPECT_TRUE(merge_queue_from_json(" [] ").value().empty());
  EXPECT_EQ(merge_queue_text({}), "[]");
  const auto object = merge_queue_from_json("{}");
  ASSERT_FALSE(object);
  EXPECT_EQ(object.error().message, "invalid type: map, expected a sequence at line 1 column 0");
  const auto no_team =
      merge_queue_from_json(R"([{"id":"m1","agent_id":"a","task":"t","created_at":"c","status":"queued"}])");
  ASSERT_FALSE(no_team);
  EXPECT_EQ(no_team.error().message.substr(0, 23), "missing field `team_id`");
  const MergeQueue queue{{.id = "m2", .agent_id = "a", .team_id = "t", .task = "x", .created_at = "c", .status = "queued"},
                         {.id = "m1", .agent_id = "b", .team_id = "t", .task = "y", .created_at = "d", .status = "merged",
                          .worktree_key = "k", .work_item_id = "w1", .produces = {"api"}}};
  const std::string text = merge_queue_text(queue);
  EXPECT_EQ(org_records_keys(nlohmann::ordered_json::parse(text)[0]),
            (std::vector<std::string>{"id", "agent_id", "team_id", "task", "created_at", "status"}));
  EXPECT_EQ(org_records_keys(nlohmann::ordered_json::parse(text)[1]),
            (std::vector<std::string>{"id", "agent_id", "team_id", "task", "created_at", "status", "worktree_key",
                                      "work_item_id", "produces"}));
  EXPECT_EQ(merge_queue_from_json(text).value(), queue);
  EXPECT_EQ(text_error<MergeQueueEntry>("[]"), "invalid length 0, expected struct MergeQueueEntry with 10 elements");
}

TEST(TeamRoomRecords, BindingsAndRoomEvents) {
  const struct {
    const char* json;
    const char* error;
  } bindings[] = {
      {R"({"bindings":[{}]})", "missing field `source`"},
      {R"({"bindings":[{"source":"s","room_id":"r"}]})", "missing field `org_id`"},
      {R"({"bindings":[{"source":"s","org_id":"o"}]})", "missing field `channel_id`"},
      {R"({"bindings":[{"source":"s","org_id":"o","channel_id":"c"}]})", "missing field `updated_at`"},
  };
  for (const auto& c : bindings) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(text_error<BindingFile>(c.json), c.error);
    EXPECT_EQ(value_error<BindingFile>(c.json), c.error);
  }
  EXPECT_EQ(read_both<BindingFile>("{}"), BindingFile{});
  const BindingFile lobby =
      read_both<BindingFile>(R"({"bindings":[{"source":"s","org_id":"o","channel_id":"c","updated_at":"u"}]})");
  ASSERT_EQ(lobby.bindings.size(), 1u);
  EXPECT_EQ(lobby.bindings[0].room_id, std::nullopt);
  // A null room reads as the lobby too; a given room, blank included, is kept as written.
  EXPECT_EQ(read_both<BindingFile>(
                R"({"bindings":[{"source":"s","org_id":"o","channel_id":"c","room_id":null,"updated_at":"u"}]})"),
            lobby);
  EXPECT_EQ(read_both<BindingFile>(R"({"bindings":[["s","o","c","","u"]]})").bindings[0].room_id, "");
  EXPECT_EQ(record::to_text_pretty(lobby), R"({
  "bindings": [
    {
      "source": "s",
      "org_id": "o",
      "channel_id": "c",
      "room_id": null,
      "updated_at": "u"
    }
  ]
})");

  EXPECT_EQ(room_event_line({.ts = "t", .kind = "message", .actor = "lead", .text = "hi"}),
            R"({"actor":"lead","kind":"message","text":"hi","ts":"t"})");
  const RoomEvent about{.ts = "t", .kind = "status", .actor = "dev", .text = "done", .work_item_id = "w1"};
  EXPECT_EQ(room_event_line(about), R"({"actor":"dev","kind":"status","text":"done","ts":"t","work_item_id":"w1"})");
  EXPECT_EQ(record::from_text<RoomEvent>(room_event_line(about)).value(), about);
  EXPECT_EQ(text_error<RoomEvent>(R"({"text":"x","actor":"a"})"), "missing field `ts`");
  EXPECT_EQ(text_error<RoomEvent>(R"({"ts":"t","text":"x"})"), "missing field `kind`");
}

TEST(OrgMemoryRecords, FourKeyRecordWritesAllTwelveWithShortConfidence) {
  const MemoryFile file =
      read_both<MemoryFile>(R"({"version":1,"records":[{"id":"m1","scope":"org","text":"use tabs","created_at":"c"}]})");
  ASSERT_EQ(file.records.size(), 1u);
  const OrgMemoryRecord& r = file.records[0];
  EXPECT_EQ(r.source, "tool");
  EXPECT_EQ(r.confidence, 0.6F);
  EXPECT_FALSE(r.withdrawn || r.supersedes || r.withdrawn_at || r.withdrawn_reason);
  EXPECT_EQ(record::to_text_pretty(file), R"({
  "version": 1,
  "records": [
    {
      "id": "m1",
      "scope": "org",
      "role": "",
      "source": "tool",
      "text": "use tabs",
      "created_at": "c",
      "confidence": 0.6,
      "tags": [],
      "supersedes": null,
      "withdrawn": false,
      "withdrawn_at": null,
      "withdrawn_reason": null
    }
  ]
})");
  const struct {
    const char* json;
    const char* error;
  } cases[] = {
      {"{}", "missing field `version`"},
      {R"({"records":[]})", "missing field `version`"},
      {R"({"version":1})", "missing field `records`"},
      {R"({"version":1,"records":[{"id":"m","scope":"s","text":"t","created_at":"c","confidence":null}]})",
       "invalid type: null, expected f32"},
      {R"({"version":1,"records":[{"id":"m","text":"t"}]})", "missing field `scope`"},
      {R"({"version":1,"records":[{"id":"m","scope":"s","role":"r"}]})", "missing field `text`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(text_error<MemoryFile>(c.json), c.error);
    EXPECT_EQ(value_error<MemoryFile>(c.json), c.error);
  }
}

}  // namespace
}  // namespace zelt::agent_org
