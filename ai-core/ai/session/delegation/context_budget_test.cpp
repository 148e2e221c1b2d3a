#include "ai/session/delegation/context_budget.hpp"

#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ai/agent_org/org_tool_args.hpp"
#include "ai/config/log_lines_testing.hpp"
#include "ai/session/delegation/delegation_services.hpp"
#include "ai/session/delegation/round/subagent_request.hpp"
#include "ai/session/message_text.hpp"
#include "ai/session/session.hpp"
#include "ai/tool_catalog/execute/tool_body_registry.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "base/text_truncate.hpp"

namespace zelt::delegation {
namespace {

chat::ChatMessage msg(std::string role, std::string text) {
  chat::ChatMessage m;
  m.role = std::move(role);
  m.content = std::move(text);
  if (m.role == "tool") m.tool_call_id = "c";
  return m;
}

// A session whose one usable profile has `window` tokens and whose generative summaries are off
// (no model is asked).
session::Session session_with_window(std::uint32_t window) {
  session::Session s;
  config::ApiProfile p;
  p.id = "p";
  p.base_url = "http://127.0.0.1:9";
  p.api_key = "k";
  p.model = "m";
  p.context_window_tokens = window;
  s.config.api_profiles = {p};
  s.config.enabled = false;
  s.config.prompt_language = config::PromptLanguage::Zh;
  return s;
}

TEST(DelegationContextTest, KeptMessages) {
  const std::vector<std::pair<std::size_t, std::size_t>> cases = {{0, 6}, {1, 6}, {2, 6}, {4, 12}, {6, 18}, {40, 18}};
  for (const auto& [turns, kept] : cases) {
    SCOPED_TRACE(turns);
    EXPECT_EQ(kept_message_count(turns), kept);
  }
}

TEST(DelegationContextTest, SplitKeepsToolResultsWithTheirCall) {
  std::vector<chat::ChatMessage> messages;
  for (int i = 0; i < 20; ++i) messages.push_back(msg(i % 2 ? "assistant" : "user", "m"));
  EXPECT_EQ(compaction_split(messages, 12), 8u);
  for (int i = 8; i <= 10; ++i) messages[i] = msg("tool", "r");
  EXPECT_EQ(compaction_split(messages, 12), 7u);
  for (int i = 0; i <= 10; ++i) messages[i] = msg("tool", "r");
  EXPECT_EQ(compaction_split(messages, 12), std::nullopt);
  EXPECT_EQ(compaction_split(std::span(messages).first(12), 12), std::nullopt);
}

TEST(DelegationContextTest, MergeRollingSummary) {
  const std::string old(7000, 'o');
  const std::string merged = agent_org::join_and_keep_tail(old, "  新的摘要  ", 6000);
  EXPECT_EQ(merged, std::string(base::suffix_chars(old + "\n\n新的摘要", 6000)));
  EXPECT_EQ(base::count_chars(merged), 6000u);
  EXPECT_EQ(agent_org::join_and_keep_tail(" \n", " 只有新的 ", 6000), "只有新的");
  EXPECT_EQ(agent_org::join_and_keep_tail("旧", "新", 6000), "旧\n\n新");
  // Cut between characters, never inside one.
  EXPECT_EQ(agent_org::join_and_keep_tail("", "一二三四", 2), "三四");
}

TEST(DelegationContextTest, ArchiveTitles) {
  struct Case {
    std::string task, title;
  };
  const std::string long_line(100, 'x');
  const std::vector<Case> cases = {
      {"  修复登录\r\n细节", "委派 · 开发 · 修复登录"},
      {"\n第二行", "委派 · 开发"},
      {"   \n第二行", "委派 · 开发"},
      {long_line, "委派 · 开发 · " + std::string(80, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.task);
    ActiveDelegation d;
    d.agent_name = "开发";
    d.task = c.task;
    EXPECT_EQ(delegation_archive_title(d), c.title);
  }
}

TEST(DelegationContextTest, UsageAgainstTheSmallestWindow) {
  session::Session s = session_with_window(100000);
  config::ApiProfile second = s.config.api_profiles[0];
  second.id = "q";
  second.context_window_tokens = 50000;
  s.config.api_profiles.push_back(second);
  const std::vector<chat::ChatMessage> messages = {msg("user", "hello world")};
  // The estimate counts the tool list a round's request offers the sub-agent, which holds the
  // tools with a body in this binary: read_file at least.
  const bool had_body = static_cast<bool>(tools::find_tool_body("read_file", tools::ToolRoad::Dispatcher));
  if (!had_body)
    tools::register_tool_body("read_file", tools::ToolRoad::Both,
                              [](const tools::ToolBodyCall&) { return tools::ToolBodyOutcome::output(""); });
  const auto offered = offered_subagent_tools(s.config, "coder", std::nullopt);
  const ContextUsage usage = delegated_context_usage(s, "coder", std::nullopt, "系统提示", messages, 90);
  if (!had_body) tools::unregister_tool_body("read_file");
  ASSERT_TRUE(offered);
  EXPECT_NE(offered->dump().find(R"("name":"read_file")"), std::string::npos);
  EXPECT_EQ(usage.limit, 45000u);
  // The prompt (4 wide characters: 7 tokens), the offered tools and the messages.
  EXPECT_EQ(usage.estimate,
            7u + provider::estimate_text_tokens(offered->dump()) + session::estimate_tokens(messages));
  EXPECT_GT(provider::estimate_text_tokens(offered->dump()), 1u);
  session::Session none;
  none.config.api_profiles.clear();
  EXPECT_EQ(delegated_context_usage(none, "coder", std::nullopt, "p", messages, 90).limit, 0u);
}

// As in the session's own turn, the fixed part of the request (prompt, tool definitions) never
// pauses a delegation by itself: where it fills a small window, the conversation still keeps two
// fifths of the window (no more than the percent allows) beside it.
TEST(DelegationContextTest, TheFixedPartAloneNeverExceedsTheLimit) {
  session::Session s = session_with_window(8192);
  const std::string prompt(40000, 'p');
  const std::uint64_t fixed = provider::estimate_text_tokens(prompt) +
                              provider::estimate_text_tokens(delegation_services(s).delegated_tool_definitions(s, "coder", std::nullopt));
  ASSERT_GT(fixed, 8192u * 90 / 100);
  const struct {
    std::uint8_t percent;
    std::uint64_t room;
  } cases[] = {{90, 3276}, {20, 1638}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.percent);
    const std::vector<chat::ChatMessage> small = {msg("user", "hello world")};
    const ContextUsage usage = delegated_context_usage(s, "coder", std::nullopt, prompt, small, c.percent);
    EXPECT_EQ(usage.limit, fixed + c.room);
    EXPECT_LE(usage.estimate, usage.limit);
    const std::vector<chat::ChatMessage> large = {msg("user", std::string(c.room * 8, 'x'))};
    EXPECT_GT(delegated_context_usage(s, "coder", std::nullopt, prompt, large, c.percent).estimate, usage.limit);
  }
}

TEST(DelegationContextTest, CompactionPastEightyPercent) {
  zelt::testing::ScopedTempDir data;
  zelt::testing::ScopedEnv env("ZELT_DATA_DIR", data.path().string());
  for (const std::uint64_t target_estimate : {80000u, 80001u}) {
    SCOPED_TRACE(target_estimate);
    session::Session s = session_with_window(100000);
    s.config.memory.keep_recent_turns = 2;  // keeps 6
    ActiveDelegation d;
    d.agent_id = "coder";
    d.agent_name = "Coder";
    d.map_key = "coder:c1";
    d.task = "改登录";
    d.rolling_summary = "早先的摘要";
    session::History messages;
    for (int i = 0; i < 10; ++i) messages.push_back(msg(i % 2 ? "assistant" : "user", fmt::format("第{}条", i)));
    // Narrow characters cost about 0.24 tokens each: three per missing token never overshoot, and
    // one at a time moves the estimate by at most one.
    std::string padding;
    for (auto e = session::estimate_tokens(messages); e < target_estimate; e = session::estimate_tokens(messages)) {
      padding.append(target_estimate - e >= 4 ? (target_estimate - e) * 3 : 1, 'a');
      messages[0] = msg("user", "第0条" + padding);
    }
    ASSERT_EQ(session::estimate_tokens(messages), target_estimate);
    d.mutable_messages() = messages;
    const auto shared = d.api_messages;
    const config::testing::LogLines log;
    compact_delegated_context(s, d);
    if (target_estimate == 80000u) {
      EXPECT_EQ(d.messages().size(), 10u);
      EXPECT_EQ(d.rolling_summary, "早先的摘要");
      continue;
    }
    ASSERT_EQ(d.messages().size(), 6u);
    EXPECT_EQ(*d.messages()[0].content_text(), "第4条");
    EXPECT_EQ(shared->size(), 10u);  // another holder keeps the old list
    EXPECT_TRUE(d.rolling_summary.starts_with("早先的摘要\n\n")) << d.rolling_summary;
    EXPECT_EQ(log.count("compacted agent=coder before=80001 after="), 1u);
    EXPECT_EQ(log.count(" trigger=80000 target=60000 generative=false archived="), 1u);
  }
}

TEST(DelegationContextTest, CheckpointNote) {
  zelt::testing::ScopedTempDir data;
  zelt::testing::ScopedEnv env("ZELT_DATA_DIR", data.path().string());
  session::Session s = session_with_window(100000);
  ActiveDelegation d;
  d.agent_id = "coder";
  d.agent_name = "Coder";
  d.map_key = "coder:c1";
  d.task = std::string(2500, 't');
  EXPECT_EQ(checkpoint_delegated_context(s, d), "");  // nothing to take
  EXPECT_TRUE(d.messages().empty());

  d.mutable_messages() = {msg("user", "读 a.cpp"), msg("assistant", "读完了")};
  const std::string summary = checkpoint_delegated_context(s, d);
  EXPECT_FALSE(summary.empty());
  ASSERT_EQ(d.messages().size(), 1u);
  const chat::ChatMessage& note = d.messages()[0];
  EXPECT_EQ(note.role, "user");
  EXPECT_FALSE(note.tool_calls.has_value());
  const std::string text = note.content_text() ? *note.content_text() : "";
  const std::string tail = fmt::format("。请据此继续当前任务；需要原始证据时先读文件/检索，不要从头重做。\n\n## 已做摘要\n{}\n\n## 当前任务\n{}）",
                                       summary, std::string(2000, 't'));
  // Archived or not, the note has this shape; the marker is "并归档" or nothing.
  EXPECT_TRUE(text == "（上下文检查点：较早的对话已压缩保存并归档" + tail ||
              text == "（上下文检查点：较早的对话已压缩保存" + tail)
      << text;
  EXPECT_EQ(d.rolling_summary, agent_org::join_and_keep_tail("", summary, 6000));
}

}  // namespace
}  // namespace zelt::delegation
