#include "ai/tools/self_config/self_config_plan.hpp"

#include <string>

#include <gtest/gtest.h>

#include "ai/config/config_file.hpp"
#include "ai/tools/self_config/value_path.hpp"

namespace zelt::tools {
namespace {

using nlohmann::json;

config::AiConfig plan_test_config(bool evolution = false) {
  config::AiConfig config;
  config.memory.keep_recent_turns = 10;
  config.self_evolution.enabled = evolution;
  return config;
}

json plan_of(json changes, json summary = nullptr) {
  json arguments{{"changes", std::move(changes)}};
  if (!summary.is_null()) arguments["summary"] = std::move(summary);
  return arguments;
}

json plan_change(const char* path, json value) { return json{{"path", path}, {"value", std::move(value)}}; }

TEST(SelfConfigPlan, ParseRefusesBadPlansWithTheirTexts) {
  json twenty_one = json::array();
  for (int i = 0; i < 21; ++i) twenty_one.push_back(plan_change("memory.keep_recent_turns", i));
  const std::string allowlist = self_config_allowlist_text();
  const struct {
    json arguments;
    std::string error;
  } cases[] = {
      {json::object(), "changes 必填，且必须是数组"},
      {json{{"changes", "memory.enabled"}}, "changes 必填，且必须是数组"},
      {plan_of(json::array()), "changes 不能为空"},
      {plan_of(twenty_one), "一次最多修改 20 个字段；请拆成多次计划"},
      {plan_of({plan_change("memory.enabled", true), plan_change(" api_key ", "k")}),
       "changes[1].path 'api_key' 不在允许修改的白名单内；凭据/权限/端点/预算字段不可由 AI 修改。允许的路径: " + allowlist},
      {plan_of({plan_change("memory.enabled", true), plan_change(" memory.enabled\t", false)}),
       "changes 中重复的 path: memory.enabled"},
      {plan_of({json{{"path", "memory.enabled"}}}), "changes[0].value 必填"},
      {plan_of({"memory.enabled"}), "changes[0].path 必填"},
      {plan_of({plan_change("  ", 1)}), "changes[0].path 必填"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump().substr(0, 120));
    auto plan = parse_config_plan(c.arguments);
    ASSERT_FALSE(plan.has_value());
    EXPECT_EQ(plan.error(), c.error);
  }
}

TEST(SelfConfigPlan, ParseKeepsTwentyChangesNullValuesAndASummaryCut) {
  json changes = json::array();
  const auto& keys = self_config_allowlist_text();
  std::size_t start = 0;
  for (int i = 0; i < 20; ++i) {
    const auto comma = keys.find(", ", start);
    changes.push_back(plan_change(keys.substr(start, comma - start).c_str(), nullptr));
    start = comma + 2;
  }
  auto plan = parse_config_plan(plan_of(changes, "  " + std::string(205, 'x') + " "));
  ASSERT_TRUE(plan.has_value()) << plan.error();
  EXPECT_EQ(plan->changes.size(), 20u);
  EXPECT_TRUE(plan->changes[3].value.is_null());
  EXPECT_EQ(plan->summary, std::string(200, 'x'));
  EXPECT_EQ(parse_config_plan(plan_of({plan_change("memory.enabled", true)}, "  "))->summary, "AI 配置变更");
}

TEST(SelfConfigPlan, ApplyWritesAuditsAndSnapshotsOrNothing) {
  auto config = plan_test_config();
  auto applied = apply_self_config_change(
      config, plan_of({plan_change("memory.keep_recent_turns", "6"), plan_change(" memory.enabled ", false)}, "调小记忆"));
  ASSERT_TRUE(applied.has_value()) << applied.error();
  ASSERT_EQ(config.self_config_rollbacks.size(), 1u);
  const auto& snapshot = config.self_config_rollbacks.back();
  EXPECT_EQ(snapshot.id.size(), 8u);
  EXPECT_EQ(snapshot.id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(applied->reply, "✅ 已应用配置计划：调小记忆（回滚 id " + snapshot.id +
                                "）\n- memory.keep_recent_turns: 10 → 6\n- memory.enabled: true → false");
  EXPECT_EQ(applied->log_line, "已应用配置计划 " + snapshot.id + ": 2 个字段");
  EXPECT_EQ(config.memory.keep_recent_turns, 6u);
  EXPECT_EQ(snapshot.changes[1].path, "memory.enabled");
  EXPECT_EQ(snapshot.changes[1].old_value, true);
  ASSERT_EQ(config.self_config_audit_log.size(), 2u);
  EXPECT_EQ(config.self_config_audit_log[0].old_value, "10");
  EXPECT_EQ(config.self_config_audit_log[0].new_value, "6");

  // A third change that does not read back: nothing of the plan stays.
  const auto before = config::ai_config_to_compact_json(config);
  auto failed = apply_self_config_change(
      config, plan_of({plan_change("memory.keep_recent_turns", 4), plan_change("memory.enabled", true),
                       plan_change("temperature", "warm")}));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(),
            "字段 temperature 写入失败，已撤销本次全部修改: 反序列化配置失败: invalid type: string \"warm\", expected f32");
  EXPECT_EQ(config::ai_config_to_compact_json(config), before);
}

TEST(SelfConfigPlan, RollbackTakesTheNewestOrTheNamedSnapshotOnce) {
  auto config = plan_test_config();
  auto none = rollback_self_config_plan(config, json::object());
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), "没有可用的配置回滚快照");

  ASSERT_TRUE(apply_self_config_change(config, plan_of({plan_change("memory.keep_recent_turns", 6)})));
  ASSERT_TRUE(apply_self_config_change(config, plan_of({plan_change("memory.enabled", false)})));
  const auto first = config.self_config_rollbacks[0].id;
  const auto second = config.self_config_rollbacks[1].id;

  auto newest = rollback_self_config_plan(config, json{{"snapshot_id", 7}});  // not a string: no id
  ASSERT_TRUE(newest.has_value()) << newest.error();
  EXPECT_EQ(newest->reply, "✅ 已回滚配置计划 " + second + "（1 个字段）");
  EXPECT_TRUE(config.memory.enabled);
  EXPECT_EQ(config.memory.keep_recent_turns, 6u);

  ASSERT_TRUE(rollback_self_config_plan(config, json{{"snapshot_id", " " + first + " "}}));
  EXPECT_EQ(config.memory.keep_recent_turns, 10u);
  EXPECT_TRUE(config.self_config_rollbacks.empty());
  // Two writes, two rollbacks: four entries, the rollback's from the current to the snapshot's old.
  ASSERT_EQ(config.self_config_audit_log.size(), 4u);
  EXPECT_EQ(config.self_config_audit_log[3].old_value, "6");
  EXPECT_EQ(config.self_config_audit_log[3].new_value, "10");

  ASSERT_TRUE(apply_self_config_change(config, plan_of({plan_change("memory.enabled", false)})));
  auto again = rollback_self_config_plan(config, json{{"snapshot_id", first}});
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "找不到回滚快照: " + first);
}

TEST(SelfConfigPlan, AChangeSinceTheSnapshotNeedsForce) {
  auto config = plan_test_config();
  ASSERT_TRUE(apply_self_config_change(config, plan_of({plan_change("memory.keep_recent_turns", 6)}, "小记忆")));
  const auto id = config.self_config_rollbacks.back().id;
  config.memory.keep_recent_turns = 8;  // the user's own change afterwards

  const std::string refusal =
      "配置在快照后又被修改，拒绝回滚（确认要覆盖请传 force=true）：\nmemory.keep_recent_turns: 当前 8，快照新值 6";
  auto preview = preview_config_rollback(config, json::object());
  ASSERT_FALSE(preview.has_value());
  EXPECT_EQ(preview.error(), refusal);
  auto refused = rollback_self_config_plan(config, json{{"force", "true"}});  // only a boolean forces
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), refusal);
  EXPECT_EQ(config.memory.keep_recent_turns, 8u);

  preview = preview_config_rollback(config, json{{"force", true}});
  ASSERT_TRUE(preview.has_value()) << preview.error();
  EXPECT_EQ(*preview, "将回滚配置计划：小记忆（" + id +
                          "，1 个字段）\n- memory.keep_recent_turns: 8 → 10\n⚠️ 当前值与快照不一致，force=true "
                          "将覆盖这些修改。\n确认后才会写入。");
  auto forced = rollback_self_config_plan(config, json{{"force", true}});
  ASSERT_TRUE(forced.has_value()) << forced.error();
  EXPECT_EQ(forced->log_line, "已回滚配置计划 " + id + ": 1 个字段");
  EXPECT_EQ(config.memory.keep_recent_turns, 10u);
  EXPECT_TRUE(config.self_config_rollbacks.empty());
}

TEST(SelfConfigPlan, SelfEvolutionRefusesPlansAndRollbacksButNotThePreview) {
  auto config = plan_test_config();
  ASSERT_TRUE(apply_self_config_change(config, plan_of({plan_change("memory.keep_recent_turns", 6)})));
  config.self_evolution.enabled = true;
  const auto before = config::ai_config_to_compact_json(config);
  auto plan = apply_self_config_change(config, plan_of({plan_change("memory.enabled", false)}));
  ASSERT_FALSE(plan.has_value());
  EXPECT_EQ(plan.error(), "自进化开启时不允许批量直接写入；请用 update_self_config 逐个创建候选");
  auto rollback = rollback_self_config_plan(config, json::object());
  ASSERT_FALSE(rollback.has_value());
  EXPECT_EQ(rollback.error(), "自进化开启时不允许批量回滚；请用 update_self_config 处理单个字段");
  EXPECT_EQ(config::ai_config_to_compact_json(config), before);
  auto preview = preview_config_rollback(config, json::object());
  ASSERT_TRUE(preview.has_value()) << preview.error();
  EXPECT_TRUE(preview->ends_with("\n- memory.keep_recent_turns: 6 → 10\n确认后才会写入。")) << *preview;
}

TEST(SelfConfigPlan, AuditAndSnapshotListsKeepTheNewest) {
  auto config = plan_test_config();
  for (int i = 0; i < 51; ++i) record_self_config_audit(config, "memory.search_top_k", i, i + 1);
  ASSERT_EQ(config.self_config_audit_log.size(), 50u);
  EXPECT_EQ(config.self_config_audit_log.front().old_value, "1");
  EXPECT_EQ(config.self_config_audit_log.back().new_value, "51");
  EXPECT_EQ(config.self_config_audit_log.back().timestamp.size(), 19u);

  for (int i = 0; i < 21; ++i)
    ASSERT_TRUE(apply_self_config_change(config, plan_of({plan_change("memory.search_top_k", i + 1)})));
  ASSERT_EQ(config.self_config_rollbacks.size(), 20u);
  EXPECT_EQ(config.self_config_rollbacks.front().changes[0].new_value, 2);
}

// A 32-bit setting shows as config.json holds it, in the reply, the log line and the audit entry;
// a list of values and a value that is no 32-bit number keep their own text.
TEST(SelfConfigPlan, A32BitSettingShowsItsCompactText) {
  auto config = plan_test_config();
  config.temperature = 0.7f;
  auto updated = update_self_config_value(config, "temperature", "0.35");
  ASSERT_TRUE(updated.has_value()) << updated.error();
  EXPECT_EQ(updated->reply, "✅ 已修改 temperature\n   旧值: 0.7\n   新值: 0.35");
  EXPECT_EQ(updated->log_line, "已修改配置 temperature: Number(0.7) -> Number(0.35)");
  ASSERT_EQ(config.self_config_audit_log.size(), 1u);
  EXPECT_EQ(config.self_config_audit_log[0].old_value, "0.7");
  EXPECT_EQ(config.self_config_audit_log[0].new_value, "0.35");
  EXPECT_EQ(compact_json_text(json{{"b", {static_cast<double>(0.72f), 0.1, 3}}, {"a", "x"}}),
            R"({"a":"x","b":[0.72,0.1,3]})");
}

TEST(SelfConfigPlan, SingleUpdateRepliesInFullAndAuditsTextWithQuotes) {
  auto config = plan_test_config();
  auto updated = update_self_config_value(config, " memory.keep_recent_turns ", "6");
  ASSERT_TRUE(updated.has_value()) << updated.error();
  EXPECT_EQ(updated->reply, "✅ 已修改 memory.keep_recent_turns\n   旧值: 10\n   新值: 6");
  EXPECT_EQ(updated->log_line, "已修改配置 memory.keep_recent_turns: Number(10) -> Number(6)");

  const std::string long_id(130, 'p');
  updated = update_self_config_value(config, "active_api_id", long_id);
  ASSERT_TRUE(updated.has_value()) << updated.error();
  EXPECT_TRUE(updated->reply.ends_with("新值: \"" + long_id + "\"")) << "the reply is never cut";
  EXPECT_TRUE(updated->log_line.ends_with("-> String(\"" + long_id + "\")"));
  ASSERT_EQ(config.self_config_audit_log.size(), 2u);
  EXPECT_EQ(config.self_config_audit_log[1].path, "active_api_id");
  EXPECT_EQ(config.self_config_audit_log[1].new_value, "\"" + long_id + "\"");

  auto refused = update_self_config_value(config, "api_key", "sk-x");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(config.self_config_audit_log.size(), 2u);
}

}  // namespace
}  // namespace zelt::tools
