// The copy rule: configuration records share nothing with their copies, and a member that would
// share storage is caught at compile time.
#include "ai/config/record_copy.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/feature_sections_testing.hpp"

namespace zelt::config {
namespace copy_fixtures {

struct Owning {
  std::string text;
  std::vector<std::map<std::string, std::optional<double>>> nested;
  nlohmann::json any;
  std::variant<std::monostate, std::string> choice;
};
constexpr auto record_fields(record::of<Owning>) {
  return record::describe<Owning>("Owning", record::field("text", &Owning::text), record::field("nested", &Owning::nested),
                                  record::field("any", &Owning::any), record::field("choice", &Owning::choice));
}

struct SharedMember {
  std::shared_ptr<std::string> shared;
};
constexpr auto record_fields(record::of<SharedMember>) {
  return record::describe<SharedMember>("SharedMember", record::field("shared", &SharedMember::shared));
}

struct PointerMember {
  const char* text = nullptr;
};
constexpr auto record_fields(record::of<PointerMember>) {
  return record::describe<PointerMember>("PointerMember", record::field("text", &PointerMember::text));
}

struct ViewMember {
  std::string_view text;
};
constexpr auto record_fields(record::of<ViewMember>) {
  return record::describe<ViewMember>("ViewMember", record::field("text", &ViewMember::text));
}

// The sharing member sits three levels down, inside a list of records inside a map.
struct DeepShared {
  std::map<std::string, std::vector<SharedMember>> by_name;
};
constexpr auto record_fields(record::of<DeepShared>) {
  return record::describe<DeepShared>("DeepShared", record::field("by_name", &DeepShared::by_name));
}

struct OptionalShared {
  std::optional<std::shared_ptr<int>> maybe;
};
constexpr auto record_fields(record::of<OptionalShared>) {
  return record::describe<OptionalShared>("OptionalShared", record::field("maybe", &OptionalShared::maybe));
}

}  // namespace copy_fixtures

namespace {

using namespace copy_fixtures;

static_assert(holds_only_values<Owning>);
static_assert(holds_only_values<testing::FeatureSections>);
static_assert(holds_only_values<MemorySettings> && holds_only_values<MediaApiSettings> &&
              holds_only_values<SelfConfigRollback> && holds_only_values<ReportSettings> &&
              holds_only_values<AgentInitConfig>);
static_assert(!holds_only_values<SharedMember>);
static_assert(!holds_only_values<PointerMember>);
static_assert(!holds_only_values<ViewMember>);
static_assert(!holds_only_values<DeepShared>);
static_assert(!holds_only_values<OptionalShared>);
static_assert(!holds_only_values<std::vector<std::unique_ptr<int>>>);

testing::FeatureSections filled() {
  testing::FeatureSections s;
  s.light_mode_snapshot = LightModeSnapshot{true, ToolTier::Extended, false, true};
  s.external_write_guard.allowed_paths = {"/b", "/a", "/b"};
  s.memory.remote_admin_token = "secret-as-held";
  s.memory.dreaming.frequency = "5 4 * * *";
  s.media_apis.image.profiles.push_back(MediaApiProfile{"second", "二", false, "u", "k", "m", "p"});
  s.self_config_rollbacks.push_back(
      SelfConfigRollback{"r", "t", "s", {{"memory", nlohmann::json::parse(R"({"a":[1,{"b":2}]})"), nullptr}}});
  s.self_config_audit_log.push_back(SelfConfigAuditEntry{"t", "p", "1", "2"});
  s.agent_init.global_user_context = "ctx";
  s.agent_init.agents["coder"].soul = "calm";
  s.agent_init.agents["writer"].tone = AgentTone::Casual;
  return s;
}

TEST(RecordCopy, CopyEqualsItsSourceAndChangesNeverCrossEitherWay) {
  const testing::FeatureSections source = filled();
  testing::FeatureSections copy = clone_record(source);
  EXPECT_EQ(copy, source);
  EXPECT_EQ(record::to_text_compact(copy), record::to_text_compact(source));  // list order included

  copy.media_apis.image.profiles[0].model = "changed";
  copy.memory.dreaming.frequency.clear();
  copy.self_config_rollbacks[0].changes[0].old_value["a"][1]["b"] = 3;
  copy.external_write_guard.allowed_paths.pop_back();
  copy.light_mode_snapshot.reset();
  copy.agent_init.agents["coder"].soul = "restless";
  copy.agent_init.agents.erase("writer");
  EXPECT_EQ(source, filled());

  testing::FeatureSections original = filled();
  const testing::FeatureSections second = clone_record(original);
  original.media_apis.image.profiles[1].api_key = "other";
  original.self_config_audit_log.clear();
  EXPECT_EQ(second, filled());
}

TEST(RecordCopy, AbsentAndEmptyValuesComeOverAsTheyAre) {
  testing::FeatureSections source;
  source.report.endpoint.reset();
  source.media_apis.video.profiles.clear();
  const testing::FeatureSections copy = clone_record(source);
  EXPECT_FALSE(copy.light_mode_snapshot.has_value());
  EXPECT_FALSE(copy.report.endpoint.has_value());
  EXPECT_TRUE(copy.media_apis.video.profiles.empty());
  EXPECT_EQ(copy.media_apis.image.profiles.size(), 1u);
  EXPECT_EQ(copy, source);
}

}  // namespace
}  // namespace zelt::config
