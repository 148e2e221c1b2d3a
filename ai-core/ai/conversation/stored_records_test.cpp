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
