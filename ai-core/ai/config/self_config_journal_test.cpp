// The self-configuration audit entries and rollback snapshots: every key required, texts in the
// audit entry against JSON values in a rollback change, and lists kept in order.
#include "ai/config/self_config_journal.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/feature_records_testing.hpp"

namespace zelt::config {
namespace {

using testing::error_both;
using testing::expect_round_trips;
using testing::read_both;

TEST(SelfConfigJournal, AuditEntryHoldsTextsAndRollbackChangeHoldsValues) {
  const SelfConfigAuditEntry entry =
      read_both<SelfConfigAuditEntry>(R"({"timestamp": "2026-01-02 03:04:05", "path": "memory.enabled", "old_value": "true", "new_value": "false"})");
  EXPECT_EQ(entry, (SelfConfigAuditEntry{"2026-01-02 03:04:05", "memory.enabled", "true", "false"}));
  EXPECT_EQ(record::to_text_compact(entry),
            R"({"timestamp":"2026-01-02 03:04:05","path":"memory.enabled","old_value":"true","new_value":"false"})");
  expect_round_trips(entry);

  const auto change = read_both<SelfConfigRollbackChange>(R"({"path": "memory.enabled", "old_value": true, "new_value": false})");
  EXPECT_EQ(change.old_value, nlohmann::json(true));
  EXPECT_EQ(change.new_value, nlohmann::json(false));

  const auto null_old = read_both<SelfConfigRollbackChange>(R"({"path": "a", "old_value": null, "new_value": 1})");
  EXPECT_TRUE(null_old.old_value.is_null());
  EXPECT_EQ(read_both<SelfConfigRollbackChange>(R"(["a", null, null])").new_value, nullptr);

  const auto temperature = read_both<SelfConfigRollbackChange>(R"({"path": "temperature", "old_value": 0.7, "new_value": null})");
  EXPECT_EQ(record::to_text_compact(temperature), R"({"path":"temperature","old_value":0.7,"new_value":null})");
  expect_round_trips(temperature);

  // An object value comes back with its keys in byte order.
  const auto object = read_both<SelfConfigRollbackChange>(R"({"path": "p", "old_value": {"z": 1, "a": [2, {"y": 3, "b": 4}]}, "new_value": "x"})");
  EXPECT_EQ(record::to_text_compact(object), R"({"path":"p","old_value":{"a":[2,{"b":4,"y":3}],"z":1},"new_value":"x"})");
  expect_round_trips(object);
}

// One change set recorded both ways: the audit entry holds each value's compact JSON text, the
// rollback change the value itself, so 5 is the text "5" in one and the number 5 in the other.
TEST(SelfConfigJournal, OneChangeSetIsTextInTheAuditAndValuesInTheRollback) {
  const struct {
    const char* path;
    nlohmann::json old_value, new_value;
    const char* audit;
    const char* change;
  } changes[] = {
      {"max_rounds", 4, 5, R"({"timestamp":"t","path":"max_rounds","old_value":"4","new_value":"5"})",
       R"({"path":"max_rounds","old_value":4,"new_value":5})"},
      {"name", "x", "abc", R"({"timestamp":"t","path":"name","old_value":"\"x\"","new_value":"\"abc\""})",
       R"({"path":"name","old_value":"x","new_value":"abc"})"},
      {"memory", nullptr, nlohmann::json{{"on", true}},
       R"({"timestamp":"t","path":"memory","old_value":"null","new_value":"{\"on\":true}"})",
       R"({"path":"memory","old_value":null,"new_value":{"on":true}})"},
  };
  SelfConfigRollback rollback{"0a1b2c3d", "t", "AI 配置变更", {}};
  for (const auto& c : changes) {
    SCOPED_TRACE(c.path);
    const SelfConfigAuditEntry entry{"t", c.path, c.old_value.dump(), c.new_value.dump()};
    const SelfConfigRollbackChange change{c.path, c.old_value, c.new_value};
    EXPECT_EQ(record::to_text_compact(entry), c.audit);
    EXPECT_EQ(record::to_text_compact(change), c.change);
    EXPECT_EQ(read_both<SelfConfigAuditEntry>(c.audit), entry);
    EXPECT_EQ(nlohmann::json::parse(read_both<SelfConfigAuditEntry>(c.audit).new_value), c.new_value);
    rollback.changes.push_back(change);
  }
  expect_round_trips(rollback);
}

TEST(SelfConfigJournal, RollbackKeepsItsChangesInOrder) {
  const SelfConfigRollback empty = read_both<SelfConfigRollback>(R"({"id": "r1", "timestamp": "t", "summary": "s", "changes": []})");
  EXPECT_TRUE(empty.changes.empty());
  EXPECT_EQ(record::to_text_compact(empty), R"({"id":"r1","timestamp":"t","summary":"s","changes":[]})");
  EXPECT_EQ(record::to_text_pretty(empty), "{\n  \"id\": \"r1\",\n  \"timestamp\": \"t\",\n  \"summary\": \"s\",\n  \"changes\": []\n}");

  SelfConfigRollback r{"rb-7", "2026-01-02 03:04:05", "调高温度并关闭记忆",
                       {{"temperature", 0.7, 0.9}, {"memory.enabled", true, false}, {"b", nullptr, nlohmann::json::array()}}};
  expect_round_trips(r);
  const auto list = read_both<std::vector<SelfConfigRollback>>(
      "[" + record::to_text_compact(r) + "," + record::to_text_compact(empty) + "]");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], r);
  EXPECT_EQ(list[0].changes[1].path, "memory.enabled");
  EXPECT_EQ(list[1], empty);
}

TEST(SelfConfigJournal, Errors) {
  const struct {
    const char* text;
    const char* error;
  } audit[] = {
      {R"({"timestamp": "t", "path": "p", "old_value": "1"})", "missing field `new_value`"},
      {R"({"path": "memory.enabled", "old_value": true, "new_value": "false", "timestamp": "t"})",
       "invalid type: boolean `true`, expected a string"},
      {R"({"timestamp": "t", "path": "p", "old_value": 5, "new_value": "6"})", "invalid type: integer `5`, expected a string"},
      {R"({"timestamp": "t", "path": "p", "old_value": null, "new_value": "6"})", "invalid type: null, expected a string"},
      {R"(["t", "p", "1"])", "invalid length 3, expected struct SelfConfigAuditEntry with 4 elements"},
      {"\"t\"", "invalid type: string \"t\", expected struct SelfConfigAuditEntry"},
  };
  for (const auto& c : audit) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_both<SelfConfigAuditEntry>(c.text), c.error);
  }
  const struct {
    const char* text;
    const char* error;
  } rollback[] = {
      {R"({"id": "r1", "timestamp": "t", "summary": "s"})", "missing field `changes`"},
      {R"({"id": "r1", "timestamp": "t", "summary": "s", "changes": {}})", "invalid type: map, expected a sequence"},
      {R"({"id": "r1", "timestamp": "t", "summary": "s", "changes": [{"path": "a", "new_value": 1}]})",
       "missing field `old_value`"},
      {R"({"id": "r1", "timestamp": "t", "summary": "s", "changes": [["a", null]]})",
       "invalid length 2, expected struct SelfConfigRollbackChange with 3 elements"},
      {R"({"id": "r1", "timestamp": "t", "summary": "s", "changes": [7]})",
       "invalid type: integer `7`, expected struct SelfConfigRollbackChange"},
      {R"(["r1", "t", "s"])", "invalid length 3, expected struct SelfConfigRollback with 4 elements"},
      {"{}", "missing field `id`"},
  };
  for (const auto& c : rollback) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_both<SelfConfigRollback>(c.text), c.error);
  }
  // Two faulty keys: the text road reports the first written, the value road the first in byte order.
  const char* both_faulty = R"({"path": "memory.enabled", "old_value": true, "new_value": false, "timestamp": "t"})";
  EXPECT_EQ(testing::read_text<SelfConfigAuditEntry>(both_faulty).error().message,
            "invalid type: boolean `true`, expected a string at line 1 column 44");
  EXPECT_EQ(testing::read_value<SelfConfigAuditEntry>(both_faulty).error().message,
            "invalid type: boolean `false`, expected a string");
  // One bad entry fails the whole list.
  EXPECT_EQ(error_both<std::vector<SelfConfigAuditEntry>>(R"([{"timestamp": "t", "path": "p", "old_value": "1", "new_value": "2"}, {}])"),
            "missing field `timestamp`");
  EXPECT_EQ(error_both<std::vector<SelfConfigAuditEntry>>("{}"), "invalid type: map, expected a sequence");
}

}  // namespace
}  // namespace zelt::config
