// The edges of an organisation's files, one table per file family: each row a text and what it
// reads as (a check of the record) or the exact refusal, on the text road and the value road.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/agent_org/merge_queue.hpp"
#include "ai/agent_org/org_definition.hpp"
#include "ai/agent_org/org_memory.hpp"
#include "ai/agent_org/org_usage.hpp"
#include "ai/agent_org/secondmate_job.hpp"
#include "ai/agent_org/team_room.hpp"
#include "ai/agent_org/work_item.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/record_reads.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::agent_org {
namespace {

using zelt::testing::read_both;
using zelt::testing::text_error;
using zelt::testing::value_error;

// One row: `check` runs on the record when `error` is empty; otherwise both roads must refuse the
// text with `error`.
template <class T>
struct OrgEdgeRow {
  std::string text;
  std::string error;
  std::function<void(const T&)> check;
};

template <class T>
void org_edge_rows(const std::vector<OrgEdgeRow<T>>& rows) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    if (row.error.empty()) {
      const T value = read_both<T>(row.text);
      if (row.check) row.check(value);
      zelt::testing::expect_round_trip(value);
    } else {
      EXPECT_EQ(text_error<T>(row.text), row.error);
      if (row.error.rfind("duplicate", 0) != 0) {
        EXPECT_EQ(value_error<T>(row.text), row.error);
      }
    }
  }
}

// A definition with the five keys it needs and `extra` before the closing brace.
std::string org_edge_definition(const std::string& extra) {
  return R"({"id":"acme","name":"Acme","coordinator":"lead","workspace":".zelt-agent/org/acme","roles":[])" + extra + "}";
}

TEST(OrgFileEdges, Definitions) {
  org_edge_rows<OrgDefinition>({
      {org_edge_definition(R"(,"trading":null)"), "", [](const OrgDefinition& d) { EXPECT_FALSE(d.trading); }},
      {org_edge_definition(""), "", [](const OrgDefinition& d) { EXPECT_FALSE(d.trading || d.budget); }},
      {org_edge_definition(R"(,"trading":{})"), "",
       [](const OrgDefinition& d) {
         ASSERT_TRUE(d.trading);
         EXPECT_EQ(*d.trading, (TradingPolicy{"paper", false, 10000.0, true}));
       }},
      {org_edge_definition(R"(,"approval":null)"), "invalid type: null, expected struct OrgApproval", {}},
      {org_edge_definition(R"(,"approval":[])"), "", [](const OrgDefinition& d) { EXPECT_EQ(d.approval, OrgApproval{}); }},
      {org_edge_definition(R"(,"budget":{})"), "",
       [](const OrgDefinition& d) {
         ASSERT_TRUE(d.budget);
         EXPECT_FALSE(d.budget->max_tokens || d.budget->max_cost_usd);
         EXPECT_TRUE(d.budget->enforce);
       }},
      {org_edge_definition(R"(,"budget":{"max_tokens":null,"max_cost_usd":2.5})"), "",
       [](const OrgDefinition& d) {
         ASSERT_TRUE(d.budget);
         EXPECT_FALSE(d.budget->max_tokens);
         EXPECT_EQ(d.budget->max_cost_usd, 2.5);
       }},
      {org_edge_definition(R"(,"version":4294967296)"), "invalid value: integer `4294967296`, expected u32", {}},
      {org_edge_definition(R"(,"version":-1)"), "invalid value: integer `-1`, expected u32", {}},
      {org_edge_definition(R"(,"version":1.0)"), "invalid type: floating point `1.0`, expected u32", {}},
      {org_edge_definition(R"(,"version":4294967295)"), "",
       [](const OrgDefinition& d) { EXPECT_EQ(d.version, 4294967295u); }},
      {org_edge_definition(R"(,"kind":"Program")"), "unknown variant `Program`, expected `team` or `program`", {}},
      {org_edge_definition(R"(,"kind":{"program":null})"), "", [](const OrgDefinition& d) { EXPECT_EQ(d.kind, OrgKind::Program); }},
      {org_edge_definition(R"(,"channels":[{"id":"lobby"}])"), "",
       [](const OrgDefinition& d) {
         ASSERT_EQ(d.channels.size(), 1u);
         EXPECT_EQ(d.channels[0].mode, default_pairing());
         EXPECT_TRUE(d.channels[0].notify);
         EXPECT_TRUE(d.channels[0].default_role.empty() && d.channels[0].members.empty() &&
                     d.channels[0].im_sources.empty() && d.channels[0].allowed_roles.empty());
       }},
      {org_edge_definition(R"(,"channels":[{"id":"c","mode":"open","mode":"open"}])"), "duplicate field `mode`", {}},
      {R"({"id":"a","name":"A","coordinator":"lead","workspace":"w","roles":[{"id":"lead","name":"Lead"}]})",
       "missing field `agent`", {}},
      {R"({"id":"a","name":"A","coordinator":"lead","workspace":"w",)"
       R"("roles":[{"id":"lead","name":"Lead","agent":"coder","reports_to":null,"worktree":null}]})",
       "",
       [](const OrgDefinition& d) {
         ASSERT_EQ(d.roles.size(), 1u);
         EXPECT_FALSE(d.roles[0].reports_to || d.roles[0].worktree);
         EXPECT_EQ(d.roles[0].memory_scope, "");
       }},
      {org_edge_definition(R"(,"routines":[{"id":"daily","role":"lead"}])"), "",
       [](const OrgDefinition& d) {
         ASSERT_EQ(d.routines.size(), 1u);
         EXPECT_TRUE(d.routines[0].schedule.empty() && d.routines[0].description.empty());
       }},
      {org_edge_definition(R"(,"extra":[1,2])"), "", {}},
      {R"(["acme","Acme"])", "invalid length 5, expected struct OrgDefinition with 15 elements", {}},
      {"{}", "missing field `id`", {}},
      {R"({"id":"a"})", "missing field `name`", {}},
      {R"({"id":"a","name":"A","coordinator":"c","workspace":"w"})", "missing field `roles`", {}},
      {org_edge_definition(R"(,"teams":null)"), "invalid type: null, expected a sequence", {}},
      {org_edge_definition(R"(,"budget":{"enforce":null})"), "invalid type: null, expected a boolean", {}},
      {org_edge_definition(R"(,"budget":null)"), "", [](const OrgDefinition& d) { EXPECT_FALSE(d.budget); }},
      {org_edge_definition(R"(,"trading":{"max_order_notional":500})"), "",
       [](const OrgDefinition& d) { EXPECT_EQ(d.trading->max_order_notional, 500.0); }},
      {org_edge_definition(R"(,"name":"again")"), "duplicate field `name`", {}},
      {R"(["acme","Acme",1,"team",[],"lead","w",[],[],[],[],{},null,null,[]])", "",
       [](const OrgDefinition& d) { EXPECT_EQ(d.coordinator, "lead"); EXPECT_EQ(d.workspace, "w"); }},
      {R"(["acme","Acme",1,"team",[],"lead","w",[]])", "", [](const OrgDefinition& d) { EXPECT_TRUE(d.roles.empty()); }},
      {R"(["acme","Acme",1,"team",[]])", "invalid length 5, expected struct OrgDefinition with 15 elements", {}},
  });
  // Sixteen values: one more than the record has fields.
  const std::string sixteen = R"(["acme","Acme",1,"team",[],"lead","w",[],[],[],[],{},null,null,[],1])";
  EXPECT_EQ(value_error<OrgDefinition>(sixteen), "invalid length 16, expected fewer elements in array");
  EXPECT_EQ(text_error<OrgDefinition>(sixteen), "trailing characters");
  org_edge_rows<OrgUsage>({
      {"{}", "", [](const OrgUsage& u) { EXPECT_EQ(u, OrgUsage{}); }},
      {R"({"cost_usd":3})", "", [](const OrgUsage& u) { EXPECT_EQ(u.cost_usd, 3.0); }},
      {R"({"tokens":-5})", "invalid value: integer `-5`, expected u64", {}},
      {R"({"secondmate_tokens":1.5})", "invalid type: floating point `1.5`, expected u64", {}},
  });
  const auto usage = org_usage_from_json(" {\"tokens\":3,\"updated_at\":\"2026-01-02 03:04:05\"}\n");
  ASSERT_TRUE(usage) << usage.error().message;
  EXPECT_EQ(usage->tokens, 3u);
  EXPECT_EQ(org_usage_from_json("{} x").error().message, "trailing characters at line 1 column 4");
}

TEST(OrgFileEdges, SecondmatesAndTheirJobs) {
  org_edge_rows<SecondmateLimits>({
      {"{}", "", [](const SecondmateLimits& l) { EXPECT_EQ(l, (SecondmateLimits{12, 200000, 1.0, 1800})); }},
      {"[]", "", [](const SecondmateLimits& l) { EXPECT_EQ(l, SecondmateLimits{}); }},
      {R"({"max_cost_usd":2})", "", [](const SecondmateLimits& l) { EXPECT_EQ(l, (SecondmateLimits{12, 200000, 2.0, 1800})); }},
      {R"({"max_rounds":3.5})", "invalid type: floating point `3.5`, expected u32", {}},
      {R"({"max_rounds":4294967296})", "invalid value: integer `4294967296`, expected u32", {}},
      {R"({"timeout_secs":-1})", "invalid value: integer `-1`, expected u64", {}},
  });
  const std::string ten = R"([1,"j","o","w","s","report","r","a","t","g"])";
  org_edge_rows<SecondmateJobRequest>({
      {ten, "",
       [](const SecondmateJobRequest& r) {
         EXPECT_FALSE(r.workspace_key);
         EXPECT_EQ(r.limits, SecondmateLimits{});
         EXPECT_TRUE(r.instructions.empty() && r.idempotency_key.empty() && r.context_paths.empty());
       }},
      {R"([1,"j","o","w","s","report","r","a","t"])", "invalid length 9, expected struct SecondmateJobRequest with 17 elements",
       {}},
      {R"({"schema":1,"job_id":"j","org_id":"o","work_item_id":"w","secondmate_id":"s","mode":"report","role":"r",)"
       R"("agent":"a","title":"t","goal":"g","workspace_key":null})",
       "", [](const SecondmateJobRequest& r) { EXPECT_FALSE(r.workspace_key); }},
      {R"({"schema":1,"job_id":"j","org_id":"o","work_item_id":"w","secondmate_id":"s","mode":"report","role":"r",)"
       R"("agent":"a","title":"t","goal":"g","limits":null})",
       "invalid type: null, expected struct SecondmateLimits", {}},
      {R"({"schema":1,"job_id":"j","org_id":"o","work_item_id":"w","secondmate_id":"s","mode":"report","role":"r",)"
       R"("agent":"a","title":"t","goal":"g","context_paths":null})",
       "invalid type: null, expected a sequence", {}},
  });
  const std::string request = R"({"schema":1,"job_id":"j1","org_id":"o","work_item_id":"w","secondmate_id":"s",)"
                              R"("mode":"report","role":"r","agent":"a","title":"t","goal":"g"})";
  org_edge_rows<LocalSecondmateJob>({
      {R"({"request":)" + request + R"(,"endpoint":"https://sm:7777","created_at":"2026-01-02 03:04:05"})", "",
       [](const LocalSecondmateJob& j) {
         EXPECT_FALSE(j.token_env || j.workspace_key);
         EXPECT_FALSE(j.ingested);
         EXPECT_TRUE(j.last_status.empty() && j.last_error.empty());
         EXPECT_EQ(j.request.job_id, "j1");
       }},
      {"[" + request + R"(,"https://sm",null,"ws","c"])", "", [](const LocalSecondmateJob& j) { EXPECT_EQ(j.workspace_key, "ws"); }},
      {"[" + request + R"(,"https://sm"])", "invalid length 2, expected struct LocalSecondmateJob with 8 elements", {}},
      {"[" + request + R"(,"https://sm","SM_TOKEN",null])",
       "invalid length 4, expected struct LocalSecondmateJob with 8 elements", {}},
      {R"({"request":)" + request + R"(,"endpoint":"https://sm"})", "missing field `created_at`", {}},
      {R"({"endpoint":"https://sm","created_at":"c"})", "missing field `request`", {}},
  });
  org_edge_rows<Secondmate>({
      {R"({"id":"s1","agent":"coder"})", "",
       [](const Secondmate& s) {
         EXPECT_EQ(s, (Secondmate{.id = "s1", .agent = "coder"}));
         EXPECT_TRUE(s.host.empty());
         EXPECT_FALSE(s.endpoint || s.token_env || s.workspace_key);
         EXPECT_TRUE(s.enabled);
         EXPECT_EQ(s.mode, "report");
       }},
      {R"(["s1","coder"])", "", [](const Secondmate& s) { EXPECT_EQ(s, (Secondmate{.id = "s1", .agent = "coder"})); }},
      {R"({"id":"s1","agent":"coder","mode":"execute"})", "", [](const Secondmate& s) { EXPECT_EQ(s.mode, "execute"); }},
      {R"({"id":"s1","agent":"coder","enabled":null})", "invalid type: null, expected a boolean", {}},
      {R"({"id":"s1","agent":"coder","enabled":true,"enabled":false})", "duplicate field `enabled`", {}},
  });

  // A job file as the dispatcher writes it reads back equal; the token itself is nowhere in it.
  LocalSecondmateJob job = *record::from_text<LocalSecondmateJob>(
      R"({"request":)" + request + R"(,"endpoint":"https://sm","created_at":"c"})");
  job.token_env = "SM_TOKEN";
  job.last_status = "timeout";
  EXPECT_EQ(local_secondmate_job_from_json(record::to_text_pretty(job)).value(), job);
  EXPECT_EQ(record::to_json(job).size(), 8u);
  EXPECT_EQ(record::to_json(job)["workspace_key"], nullptr);
}

TEST(OrgFileEdges, WorkItemsAndTheMergeQueue) {
  const std::string eight = R"(["w1","T","G","dev","planned","c","u","b"])";
  const std::string base = R"({"id":"w1","title":"T","goal":"G","role":"dev","status":"someday","created_at":"c",)"
                           R"("updated_at":"u","brief_path":"briefs/w1.md")";
  org_edge_rows<WorkItem>({
      {eight, "",
       [](const WorkItem& w) {
         EXPECT_EQ(w.max_attempts, 3u);
         EXPECT_TRUE(w.room_id.empty() && w.depends_on.empty() && w.acceptance.empty() && w.note.empty());
         EXPECT_FALSE(w.last_test_exit_code || w.parent_item || w.team_id);
       }},
      {base + "}", "", [](const WorkItem& w) { EXPECT_EQ(w.status, "someday"); }},
      {base + R"(,"max_attempts":0})", "", [](const WorkItem& w) { EXPECT_EQ(w.max_attempts, 0u); }},
      {base + R"(,"max_attempts":-1})", "invalid value: integer `-1`, expected u32", {}},
      {base + R"(,"last_test_exit_code":-1})", "", [](const WorkItem& w) { EXPECT_EQ(w.last_test_exit_code, -1); }},
      {base + R"(,"last_test_exit_code":2147483648})", "invalid value: integer `2147483648`, expected i32", {}},
      {base + R"(,"last_test_exit_code":null})", "", [](const WorkItem& w) { EXPECT_FALSE(w.last_test_exit_code); }},
      {base + R"(,"depends_on":["w0"]})", "invalid type: sequence, expected a string", {}},
      {base + R"(,"acceptance":["ok"]})", "invalid type: sequence, expected a string", {}},
      {base + R"(,"room_id":null})", "invalid type: null, expected a string", {}},
      {base + R"(,"produces":null})", "invalid type: null, expected a sequence", {}},
      {base + R"(,"status":"done"})", "duplicate field `status`", {}},
      {R"(["w1","T","G","dev","planned","c","u"])", "invalid length 7, expected struct WorkItem with 31 elements", {}},
  });
  org_edge_rows<MergeQueueEntry>({
      {R"({"id":"m","agent_id":"a","team_id":"t","task":"x","created_at":"c","status":"pending"})", "",
       [](const MergeQueueEntry& e) {
         EXPECT_FALSE(e.worktree_key || e.work_item_id);
         EXPECT_TRUE(e.produces.empty() && e.consumes.empty());
       }},
      {R"(["m","a","t","x","c"])", "invalid length 5, expected struct MergeQueueEntry with 10 elements", {}},
      {R"({"id":"m","agent_id":"a","team_id":"t","task":"x","created_at":"c"})", "missing field `status`", {}},
  });
  // One entry without `status` fails the whole queue.
  const auto queue = merge_queue_from_json(
      R"([{"id":"m1","agent_id":"a","team_id":"t","task":"x","created_at":"c","status":"merged"},)"
      R"({"id":"m2","agent_id":"a","team_id":"t","task":"y","created_at":"c"}])");
  ASSERT_FALSE(queue);
  EXPECT_EQ(queue.error().message.substr(0, 22), "missing field `status`");
}

TEST(OrgFileEdges, BindingsRoomEventsAndTheRoomLog) {
  org_edge_rows<BindingFile>({
      {"{}", "", [](const BindingFile& f) { EXPECT_TRUE(f.bindings.empty()); }},
      {"[]", "", [](const BindingFile& f) { EXPECT_TRUE(f.bindings.empty()); }},
      {R"({"bindings":[["telegram:1","acme","lobby","","2026-01-02T03:04:05+08:00"]]})", "", {}},
      {R"({"bindings":[["telegram:1","acme","lobby"]]})", "invalid length 4, expected struct TeamBinding with 5 elements", {}},
      {R"({"bindings":[{"source":"s","org_id":"o","channel_id":"c"}]})", "missing field `updated_at`", {}},
      {R"({"bindings":null})", "invalid type: null, expected a sequence", {}},
  });
  org_edge_rows<RoomEvent>({
      {R"(["t","message_in","alice","hi"])", "", [](const RoomEvent& e) { EXPECT_FALSE(e.work_item_id); }},
      {R"({"ts":"t","kind":"status","actor":"system","text":"x","work_item_id":null})", "",
       [](const RoomEvent& e) { EXPECT_FALSE(e.work_item_id); }},
      {R"(["t","message_in","alice"])", "invalid length 3, expected struct RoomEvent with 5 elements", {}},
      {R"({"ts":"t","kind":"k","text":"x"})", "missing field `actor`", {}},
  });

  // A broken line between two events: both events, in order; a missing log has none.
  zelt::testing::ScopedTempDir dir;
  const RoomEvent first{.ts = "t1", .kind = "message_in", .actor = "alice", .text = "你好"};
  const RoomEvent second{.ts = "t2", .kind = "status", .actor = "system", .text = "done", .work_item_id = "w1"};
  const auto log = dir / "rooms" / "lobby.jsonl";
  zelt::testing::write_file(log, room_event_line(first) + "\n{\"ts\":\"t\",\n\n" + room_event_line(second) + "\r\n");
  const auto events = read_room_log(log);
  ASSERT_TRUE(events) << events.error().message;
  EXPECT_EQ(*events, (std::vector<RoomEvent>{first, second}));
  const auto none = read_room_log(dir / "rooms" / "w9.jsonl");
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_TRUE(none->empty());
}

TEST(OrgFileEdges, TheMemoryFile) {
  const std::string note = R"({"id":"m1","scope":"org","text":"use tabs","created_at":"c")";
  org_edge_rows<OrgMemoryRecord>({
      {note + R"(,"confidence":1})", "", [](const OrgMemoryRecord& r) { EXPECT_EQ(r.confidence, 1.0F); }},
      {note + R"(,"confidence":5})", "", [](const OrgMemoryRecord& r) { EXPECT_EQ(r.confidence, 5.0F); }},
      {note + R"(,"confidence":"high"})", "invalid type: string \"high\", expected f32", {}},
      {note + R"(,"scope":"team"})", "duplicate field `scope`", {}},
      {R"(["m1","team","","","t","c"])", "",
       [](const OrgMemoryRecord& r) {
         EXPECT_EQ(r.scope, "team");
         EXPECT_EQ(r.source, "") << "a given empty source stays empty; only a missing one is tool";
         EXPECT_EQ(r.confidence, 0.6F);
         EXPECT_FALSE(r.withdrawn || r.supersedes);
       }},
      {R"(["m1","org","","tool","t"])", "invalid length 5, expected struct OrgMemoryRecord with 12 elements", {}},
      {R"(["m1","org","r"])", "invalid length 3, expected struct OrgMemoryRecord with 12 elements", {}},
      {R"({"id":"m1","scope":"org","text":"t"})", "missing field `created_at`", {}},
  });
  org_edge_rows<MemoryFile>({
      {R"([1])", "invalid length 1, expected struct MemoryFile with 2 elements", {}},
      {R"({"version":1.0,"records":[]})", "invalid type: floating point `1.0`, expected u32", {}},
      {R"({"version":-1,"records":[]})", "invalid value: integer `-1`, expected u32", {}},
  });
  // A newer version reads as a record but the loader refuses it.
  const auto v2 = memory_file_from_json(R"({"version":2,"records":[]})");
  ASSERT_TRUE(v2) << v2.error().message;
  EXPECT_EQ(check_memory_file_version(*v2).error().message, "org 记忆版本 2 不兼容（期望 1）");
  const auto v1 = memory_file_from_json(R"({"version":1,"records":[)" + note + "}]}");
  ASSERT_TRUE(v1) << v1.error().message;
  EXPECT_TRUE(check_memory_file_version(*v1));
  EXPECT_EQ(memory_file_from_json(record::to_text_pretty(*v1)).value(), *v1);
  EXPECT_EQ(memory_file_from_json(R"({"version":1,"records":[]} [])").error().message,
            "trailing characters at line 1 column 28");
}

}  // namespace
}  // namespace zelt::agent_org
