// The stored forms of a conversation file's records: what reads, with which defaults, and the
// exact text of what does not. Older writers and hand-edited files leave keys out or write short
// arrays; a conversation must never be lost over a key its reader wrongly insists on.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/conversation/conversation_index.hpp"
#include "ai/conversation/conversation_snapshot.hpp"
#include "ai/conversation/delegation_records.hpp"
#include "base/testing/record_reads.hpp"

namespace zelt::conversation {
namespace {

using zelt::testing::read_both;
using zelt::testing::text_error;
using zelt::testing::value_error;

constexpr std::string_view kStoredMeta =
    R"({"id":"c1","title":"t","agent_id":"assistant","project_root":"","created_at":1,"updated_at":2,)"
    R"("turn_count":0,"token_count":0})";

std::string snapshot_with(std::string_view extra) {
  return std::string(R"({"meta":)") + std::string(kStoredMeta) +
         R"(,"api_messages":[],"ui_messages":[],"rolling_summary":"")" + std::string(extra) + "}";
}

struct StoredRefusal {
  std::string text;
  std::string error;
};

template <class T>
void expect_refusals(std::initializer_list<StoredRefusal> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_error<T>(c.text), c.error);
  }
}

TEST(StoredSnapshot, TheFourRequiredKeysReadWithEveryDefaultAndWriteBackAllButTheOrganisation) {
  const ConversationSnapshot s = read_both<ConversationSnapshot>(snapshot_with(""));
  EXPECT_TRUE(s.decision_log.empty() && s.summary_chunks.empty() && s.delegations.empty());
  EXPECT_EQ(s.dev_context, DevContext{});
  EXPECT_EQ(s.work_session, WorkSessionState{});
  EXPECT_FALSE(s.parent_conversation || s.plan || s.task_contract || s.org_id || s.plan_approved);

  const nlohmann::json written = nlohmann::json::parse(record::to_text_compact(s));
  EXPECT_EQ(written.size(), 14u);
  EXPECT_FALSE(written.contains("org_id"));
  for (const char* key : {"parent_conversation", "plan", "task_contract"}) EXPECT_TRUE(written.at(key).is_null()) << key;

  // The array form needs its first four values; the rest take their defaults.
  const std::string four = std::string("[") + std::string(kStoredMeta) + R"(,[],[],"s"])";
  EXPECT_EQ(read_both<ConversationSnapshot>(four).rolling_summary, "s");
  EXPECT_EQ(text_error<ConversationSnapshot>(std::string("[") + std::string(kStoredMeta) + ",[],[]]"),
            "invalid length 3, expected struct ConversationSnapshot with 15 elements");
}

TEST(StoredSnapshot, RefusalsNameTheirKeyOrValue) {
  expect_refusals<ConversationSnapshot>({
      {R"({"meta":)" + std::string(kStoredMeta) + R"(,"api_messages":[],"ui_messages":[]})",
       "missing field `rolling_summary`"},
      {R"({"ui_messages":[],"rolling_summary":""})", "missing field `meta`"},
      {snapshot_with(R"(,"dev_context":null)"), "invalid type: null, expected struct DevContext"},
      {snapshot_with(R"(,"work_session":null)"), "invalid type: null, expected struct WorkSessionState"},
      {snapshot_with(R"(,"work_session":{"phase":"detour"})"),
       "unknown variant `detour`, expected one of `None`, `Active`, `Detour`"},
      {snapshot_with(R"(,"dev_context":{"phase":"Idle"})"), "missing field `touched_files`"},
      {snapshot_with(R"(,"dev_context":{"touched_files":[]})"), "missing field `phase`"},
      {snapshot_with(R"(,"parent_conversation":["a"])"), "invalid length 1, expected a tuple of size 2"},
      {snapshot_with(R"(,"parent_conversation":["a","b","c"])"), "trailing characters"},
      {snapshot_with(R"(,"work_session":{"pin":{"label":"x"}})"), "missing field `summary`"},
  });
  const ConversationSnapshot detour =
      read_both<ConversationSnapshot>(snapshot_with(R"(,"work_session":{"phase":"Detour","pin":null})"));
  EXPECT_EQ(detour.work_session.phase, WorkSessionPhase::Detour);
  EXPECT_EQ(detour.work_session.detour_turn_count, 0u);
  EXPECT_FALSE(detour.work_session.pin);
}

TEST(StoredSnapshot, DecisionEntriesAndSummaryChunksMayLeaveOutEveryKey) {
  EXPECT_EQ(read_both<DecisionEntry>("{}"), DecisionEntry{});
  EXPECT_EQ(read_both<DecisionEntry>("[]"), DecisionEntry{});
  EXPECT_EQ(read_both<SummaryChunk>("{}"), SummaryChunk{});
  EXPECT_EQ(read_both<SummaryChunk>("[3]").index, 3u);
  EXPECT_EQ(read_both<DecisionEntry>(R"({"source":{"plan":null},"at":-1})"),
            (DecisionEntry{0, -1, DecisionSource::Plan, ""}));
  EXPECT_EQ(read_both<SummaryChunk>(R"({"at":-1})").at, -1);
  expect_refusals<DecisionEntry>({
      {R"({"source":"User"})", "unknown variant `User`, expected one of `user`, `contract`, `plan`, `reviewer`"},
      {R"({"text":null})", "invalid type: null, expected a string"},
  });
  EXPECT_EQ(text_error<SummaryChunk>(R"({"index":-1})"), "invalid value: integer `-1`, expected u64");

  // An archive id written as null by older builds reads as none and is written as a text.
  const SummaryChunk old = read_both<SummaryChunk>(R"({"index":1,"archive_id":null,"mode":"extractive"})");
  EXPECT_TRUE(old.archive_id.empty());
  EXPECT_EQ(nlohmann::json::parse(record::to_text_compact(old)).at("archive_id"), "");
  EXPECT_EQ(read_both<SummaryChunk>(R"({"archive_id":"1-99"})").archive_id, "1-99");
}

TEST(StoredDelegationRecord, FiveKeysReadAndTheArrayNeedsItsFirstSix) {
  const DelegationRecord five =
      read_both<DelegationRecord>(R"({"agent_id":"a","agent_name":"A","task":"t","reply":"r","success":true})");
  EXPECT_EQ(five, (DelegationRecord{"a", "A", std::nullopt, "t", "r", true, 0, 0, "", std::nullopt}));
  EXPECT_EQ(read_both<DelegationRecord>(R"(["a","A",null,"t","r",true])"), five);
  EXPECT_EQ(read_both<DelegationRecord>(R"({"agent_id":"a","agent_name":"A","task":"t","reply":"r","success":true,)"
                                        R"("rounds":18446744073709551615,"stop_reason":"odd","x":[{}]})")
                .stop_reason,
            "odd");
  expect_refusals<DelegationRecord>({
      {R"(["a","A",null,"t","r"])", "invalid length 5, expected struct DelegationRecord with 10 elements"},
      // Without the role's place every value slides one to the left and the boolean meets a text.
      {R"(["a","A","t","r",true])", "invalid type: boolean `true`, expected a string"},
      {R"({"agent_id":"a","agent_name":"A","task":"t","success":true})", "missing field `reply`"},
      {R"({"agent_id":"a","agent_name":"A","reply":"r"})", "missing field `task`"},
      {R"({"agent_id":"a","agent_name":"A","task":"t","reply":"r","success":true,"rounds":-1})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"agent_id":"a","agent_name":"A","task":"t","reply":"r","success":true,"rounds":2.0})",
       "invalid type: floating point `2.0`, expected u64"},
      {R"({"agent_id":"a","agent_name":"A","task":"t","reply":"r","success":true,"stop_reason":null})",
       "invalid type: null, expected a string"},
      {R"({"agent_id":"a","agent_id":"b"})", "duplicate field `agent_id`"},
  });
}

TEST(StoredConversationIndex, TheOneListIsRequiredAndMayBeEmpty) {
  EXPECT_TRUE(read_both<ConversationIndex>(R"({"conversations":[],"version":2})").conversations.empty());
  EXPECT_TRUE(read_both<ConversationIndex>("[[]]").conversations.empty());
  expect_refusals<ConversationIndex>({
      {"{}", "missing field `conversations`"},
      {R"({"conversations":null})", "invalid type: null, expected a sequence"},
      {"[]", "invalid length 0, expected struct ConversationIndex with 1 element"},
      {"[[],[]]", "trailing characters"},
      {"3", "invalid type: integer `3`, expected struct ConversationIndex"},
      {R"({"conversations":[)" + std::string(kStoredMeta) + R"(,{"id":"c2"}]})", "missing field `title`"},
  });
  EXPECT_EQ(value_error<ConversationIndex>("[]"), "invalid length 0, expected struct ConversationIndex with 1 element");
}

}  // namespace
}  // namespace zelt::conversation

namespace zelt::conversation {
namespace {

TEST(StoredConversationMeta, EightKeysReadAndTheTwoOptionalOnesMayBeLeftOff) {
  const ConversationMeta eight = read_both<ConversationMeta>(kStoredMeta);
  EXPECT_FALSE(eight.imported_at || eight.team_id);
  EXPECT_EQ(nlohmann::json::parse(record::to_text_compact(eight)).size(), 8u);
  EXPECT_EQ(read_both<ConversationMeta>(R"(["c1","t","assistant","",1,2,0,0])"), eight);
  EXPECT_EQ(read_both<ConversationMeta>(std::string(kStoredMeta).insert(1, R"("imported_at":null,"team_id":null,)")),
            eight);
  EXPECT_EQ(read_both<ConversationMeta>(R"(["c1","t","assistant","",-5,2,0,0])").created_at, -5);
  expect_refusals<ConversationMeta>({
      {R"({"id":"c","title":"t","agent_id":"a","project_root":"","created_at":1,"updated_at":2,"turn_count":0})",
       "missing field `token_count`"},
      {R"({"agent_id":"a"})", "missing field `id`"},
      {R"(["c1","t","assistant","",1,2,-1,0])", "invalid value: integer `-1`, expected u64"},
      {R"(["c1","t","assistant","",1,2,0,4294967296])", "invalid value: integer `4294967296`, expected u32"},
      {R"(["c1","t","assistant","",1,2,0])", "invalid length 7, expected struct ConversationMeta with 10 elements"},
  });
}

// The index rebuild reads a snapshot for its metadata alone: whatever else the file holds, as long
// as it is well-formed JSON, the metadata is the full read's.
TEST(StoredConversationHead, AHeadIsTheFullReadsMetadataWhateverElseTheFileHolds) {
  const std::string full = snapshot_with(R"(,"delegations":[{"odd":[1,{"x":null}]}],"unknown":{"a":[]})");
  const auto head = head_from_json(full);
  ASSERT_TRUE(head) << head.error().message;
  EXPECT_EQ(head->meta, read_both<ConversationMeta>(kStoredMeta));
  // The full read refuses the odd delegation the head never looks at.
  EXPECT_EQ(text_error<ConversationSnapshot>(full), "missing field `agent_id`");

  expect_refusals<Head>({
      {R"({"api_messages":[]})", "missing field `meta`"},
      {"[]", "invalid length 0, expected struct Head with 1 element"},
      {"7", "invalid type: integer `7`, expected struct Head"},
      {std::string(R"({"meta":)") + std::string(kStoredMeta) + "} x", "trailing characters"},
  });
}

TEST(StoredPendingDelivery, ThreeKeysReadTheFourthPlaceMustBeThereInTheArray) {
  const PendingDelegationDelivery three =
      read_both<PendingDelegationDelivery>(R"({"agent_id":"a","agent_name":"A","body":"b"})");
  EXPECT_EQ(three, (PendingDelegationDelivery{"a", "A", std::nullopt, "b", 0, 0, 0}));
  EXPECT_EQ(read_both<PendingDelegationDelivery>(R"(["a","A",null,"b"])"), three);
  const nlohmann::json written = nlohmann::json::parse(record::to_text_compact(three));
  EXPECT_EQ(written.size(), 7u);
  EXPECT_TRUE(written.at("parent_call_id").is_null());
  EXPECT_EQ(read_both<PendingDelegationDelivery>(R"({"agent_id":"a","agent_name":"A","body":"b","next_retry_at_secs":-5})")
                .next_retry_at_secs,
            -5);
  expect_refusals<PendingDelegationDelivery>({
      {R"({"agent_id":"a","agent_name":"A","body":null})", "invalid type: null, expected a string"},
      {R"({"agent_id":"a","agent_name":"A","body":"b","attempts":null})", "invalid type: null, expected u32"},
      {R"({"agent_id":"a","agent_name":"A","body":"b","attempts":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"agent_id":"a","agent_name":"A","body":"b","attempts":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"agent_id":"a","agent_name":"A","body":"b","created_at_secs":1.5})",
       "invalid type: floating point `1.5`, expected i64"},
      {R"({"agent_id":"a"})", "missing field `agent_name`"},
      {R"({"agent_id":"a","agent_name":"A","Body":"b"})", "missing field `body`"},
      {R"(["a","A",null])", "invalid length 3, expected struct PendingDelegationDelivery with 7 elements"},
      {R"(["a","A",null,"b",0,0,0,0])", "trailing characters"},
      {R"({"parent_call_id":null,"parent_call_id":"c"})", "duplicate field `parent_call_id`"},
  });
}

TEST(StoredSnapshot, TheWriterPutsTheOrganisationBeforeTheDelegationsAndEveryWorkStateKey) {
  ConversationSnapshot s = read_both<ConversationSnapshot>(snapshot_with(R"(,"work_session":{})"));
  std::string text = record::to_text_compact(s);
  EXPECT_NE(text.find(R"("work_session":{"phase":"None","pin":null,"detour_started_at":null,"detour_turn_count":0,)"
                      R"("active_workflow_dag":null,"pending_delegation_deliveries":[]})"),
            std::string::npos)
      << text;
  s.org_id = "org-1";
  s.parent_conversation = ParentConversation{"p", "父"};
  text = record::to_text_compact(s);
  EXPECT_NE(text.find(R"("plan_approved":false,"org_id":"org-1","delegations":[])"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("parent_conversation":["p","父"])"), std::string::npos) << text;
  zelt::testing::expect_round_trip(s);
  EXPECT_EQ(text_error<ConversationSnapshot>(snapshot_with(R"(,"dev_context":{"touched_files":[],"phase":"idle"})")),
            "unknown variant `idle`, expected one of `Idle`, `Exploring`, `Implementing`, `Fixing`, `Testing`, `Done`");
}

}  // namespace
}  // namespace zelt::conversation
