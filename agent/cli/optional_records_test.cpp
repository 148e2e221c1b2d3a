// Fields that hold another record or nothing: read from text, null (with or without whitespace
// before it) is absent and the enclosing reader goes on after it; a broken null fails where it
// breaks; anything else is handed to the nested record's own reader, whose errors pass unchanged.
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/ai_config.hpp"
#include "ai/conversation/conversation_snapshot.hpp"
#include "ai/self_evolution/proposal.hpp"
#include "base/record/record.hpp"

namespace zelt {
namespace {

// The enclosing record's default written out with `key` first, holding `value`; with `ends`, the
// text stops right after `value`.
template <class R>
std::string optional_enclosing_text(std::string_view key, std::string_view value, bool ends) {
  const std::string head = fmt::format("{{\"{}\":{}", key, value);
  if (ends) return head;
  auto object = record::to_json<R, nlohmann::ordered_json>(R{});
  object.erase(std::string(key));
  const std::string rest = object.dump();
  return rest == "{}" ? head + "}" : head + "," + rest.substr(1);
}

// "absent" or "present" for the field after a read, else the read's error.
template <class R, auto Member>
std::string optional_field_read(std::string_view key, std::string_view value, bool ends) {
  auto r = record::from_text<R>(optional_enclosing_text<R>(key, value, ends));
  if (!r) return r.error().message;
  return ((*r).*Member).has_value() ? "present" : "absent";
}

struct OptionalField {
  const char* key;
  const char* record;  // the nested record's name in errors
  std::string (*read)(std::string_view key, std::string_view value, bool ends);
  std::string empty_object;  // what `{}` gives, its position included
};

TEST(OptionalNestedRecords, NullIsAbsentAndEverythingElseIsTheNestedRecordsToRead) {
  const auto at = [](std::string_view key, std::size_t extra) {
    return fmt::format(" at line 1 column {}", key.size() + 4 + extra);  // after {"key":
  };
  const OptionalField fields[] = {
      {"pin", "WorkSessionPin", &optional_field_read<conversation::WorkSessionState, &conversation::WorkSessionState::pin>,
       "missing field `label`" + at("pin", 2)},
      {"active_workflow_dag", "WorkflowDag",
       &optional_field_read<conversation::WorkSessionState, &conversation::WorkSessionState::active_workflow_dag>,
       "missing field `id`" + at("active_workflow_dag", 2)},
      {"light_mode_snapshot", "LightModeSnapshot", &optional_field_read<config::AiConfig, &config::AiConfig::light_mode_snapshot>,
       "missing field `skills_lazy_load`" + at("light_mode_snapshot", 2)},
      {"ci", "CiEvidence", &optional_field_read<self_evolution::Proposal, &self_evolution::Proposal::ci>,
       "missing field `command`" + at("ci", 2)},
      {"task_contract", "TaskContract",
       &optional_field_read<conversation::ConversationSnapshot, &conversation::ConversationSnapshot::task_contract>,
       "present"},
      {"plan", "ExecutionPlan", &optional_field_read<conversation::ConversationSnapshot, &conversation::ConversationSnapshot::plan>,
       "missing field `steps`" + at("plan", 2)},
  };
  for (const auto& f : fields) {
    SCOPED_TRACE(f.key);
    EXPECT_EQ(f.read(f.key, "null", false), "absent");
    EXPECT_EQ(f.read(f.key, " \n\t null ", false), "absent");
    EXPECT_EQ(f.read(f.key, "nu", true), "EOF while parsing a value" + at(f.key, 2));
    EXPECT_EQ(f.read(f.key, "nulL", false), "expected ident" + at(f.key, 4));
    EXPECT_EQ(f.read(f.key, "\"x\"", false),
              fmt::format("invalid type: string \"x\", expected struct {}{}", f.record, at(f.key, 3)));
    EXPECT_EQ(f.read(f.key, "5", false), fmt::format("invalid type: integer `5`, expected struct {}{}", f.record, at(f.key, 1)));
    EXPECT_EQ(f.read(f.key, "{}", false), f.empty_object);
  }
}

}  // namespace
}  // namespace zelt
