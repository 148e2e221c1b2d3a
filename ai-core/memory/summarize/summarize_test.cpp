// The two summarisers and their readers: the extractive one on its own, the generative one and the
// cost line against a scripted loopback provider.
#include "memory/summarize/summarize.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/log_lines_testing.hpp"
#include "base/text_truncate.hpp"
#include "memory/summarize/summarize_testing.hpp"

namespace zelt::memory {
namespace {

using nlohmann::json;
using testing::message;

std::string chars(std::size_t n, std::string_view unit = "é") {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += unit;
  return text;
}

TEST(SummarizeReadersTest, MessageTextStatusLinesAndJsonObjects) {
  const auto parts = message("user", json::array({json{{"type", "image_url"}, {"image_url", {{"url", "x"}}}},
                                                  json{{"type", "text"}, {"text", "one"}},
                                                  json{{"type", "text"}, {"text", 7}},
                                                  json{{"type", "text"}, {"text", "two"}}}));
  EXPECT_EQ(message_text(parts), "one\ntwo");
  EXPECT_EQ(message_text(message("user", "plain")), "plain");
  EXPECT_EQ(message_text(message("user", json{{"a", 1}})), "");

  const struct {
    const char* text;
    bool status;
  } lines[] = {{"⏳ x", true}, {"⏳", false},    {"⏳x", false},     {"🔧 run", true},
               {"🔍 find", true}, {"💭 think", true}, {" ⏳ x", false}, {"plain", false}};
  for (const auto& c : lines) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_status_line(c.text), c.status);
  }

  const struct {
    const char* text;
    std::optional<std::string_view> object;
  } objects[] = {{"Here it is: {\"a\": {\"b\": 1}} done", R"({"a": {"b": 1}})"},
                 {"} {", std::nullopt},
                 {"no braces", std::nullopt},
                 {"{ open only", std::nullopt}};
  for (const auto& c : objects) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(extract_json_object(c.text), c.object);
  }
}

TEST(ExtractiveSummaryTest, LinesCutsAndPreviousSummary) {
  const std::string s500 = chars(500);
  const std::string s501 = chars(501);
  const std::vector<chat::ChatMessage> messages = {
      message("user", "⏳ x"), message("assistant", "⏳"), message("user", s500),
      message("assistant", s501), message("tool", ""),
  };
  EXPECT_EQ(extractive_summary(messages, "   ", 100000),
            "   \n[assistant] ⏳\n[user] " + s500 + "\n[assistant] " + s500 + "…");
  EXPECT_EQ(extractive_summary(messages, "", 100000), "[assistant] ⏳\n[user] " + s500 + "\n[assistant] " + s500 + "…");

  // 1300 characters over a budget of 1200: the first 1200 and "…".
  const std::vector<chat::ChatMessage> two = {message("user", chars(400, "a")), message("user", chars(400, "b")),
                                              message("user", chars(400, "c")), message("user", chars(69, "d"))};
  const std::string whole = extractive_summary(two, "", 100000);
  ASSERT_EQ(base::count_chars(whole), 1300u);
  const std::string cut = extractive_summary(two, "", 1200);
  EXPECT_EQ(base::count_chars(cut), 1201u);
  EXPECT_EQ(cut, std::string(base::prefix_chars(whole, 1200)) + "…");
  EXPECT_EQ(extractive_summary(two, "", 1300), whole);
}

class SummarizeMessagesTest : public ::testing::Test {
 protected:
  http::testing::ScriptedHttpServer server;
  config::AiConfig config = testing::scripted_config(server);
  config::testing::LogLines log;
};

TEST_F(SummarizeMessagesTest, NoRequestWithoutSomethingToSummarise) {
  const std::vector<chat::ChatMessage> some = {message("user", "hello")};
  const std::vector<chat::ChatMessage> only_status = {message("user", "⏳ waiting"), message("assistant", "")};
  config::AiConfig off = config;
  off.enabled = false;
  EXPECT_EQ(summarize_messages(off, some, "", 100, false), std::nullopt);
  EXPECT_EQ(summarize_messages(config, some, "", 0, false), std::nullopt);
  EXPECT_EQ(summarize_messages(config, {}, "earlier", 100, false), std::nullopt);
  EXPECT_EQ(summarize_messages(config, only_status, "  ", 100, false), std::nullopt);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(SummarizeMessagesTest, TheTranscriptTheInstructionAndTheCut) {
  std::vector<chat::ChatMessage> messages;
  for (int i = 1; i <= 100; ++i) messages.push_back(message(i % 2 ? "user" : "assistant", fmt::format("m{}.", i)));
  messages.push_back(message("assistant", "🔧 running"));
  messages.push_back(message("user", chars(601)));
  server.push(testing::reply("  " + chars(5000, "z") + "  "));
  const auto summary = summarize_messages(config, messages, "  earlier facts ", 2000, false);
  ASSERT_TRUE(summary);
  EXPECT_EQ(*summary, chars(2000, "z"));

  ASSERT_EQ(server.requests().size(), 1u);
  const json body = json::parse(server.requests()[0].body);
  EXPECT_FALSE(body.contains("tools"));
  ASSERT_EQ(body.at("messages").size(), 1u);
  EXPECT_EQ(body["messages"][0]["role"], "user");
  const std::string prompt = testing::sent_prompt(server.requests()[0]);
  // The last 80 of 102 messages: from message 23 on (messages 21 and 22 fall out with the two added).
  std::string transcript = "已有摘要（继续合并，不要丢弃其中事实）：\nearlier facts\n\n";
  for (int i = 23; i <= 100; ++i) transcript += fmt::format("[{}] m{}.\n", i % 2 ? "user" : "assistant", i);
  transcript += "[user] " + chars(600) + "…\n";
  EXPECT_EQ(prompt,
            transcript +
                "\n---\n请把以上「被移出上下文的旧对话」压缩成一段可接续工作的纯文本摘要。\n"
                "必须保留：当前任务目标、已完成的结论、改动过的文件/路径、跑过的命令与测试结果、未完成待办、关键约束与用户决定；"
                "不要编造，不要调用工具，不要输出 JSON 或 Markdown 代码块。\n直接输出摘要正文，不超过 2000 个字符。");
}

TEST_F(SummarizeMessagesTest, HundredMessagesInEnglishWithoutPreviousSummary) {
  std::vector<chat::ChatMessage> messages;
  for (int i = 1; i <= 100; ++i) messages.push_back(message("user", fmt::format("n{}", i)));
  server.push(testing::reply("short summary"));
  EXPECT_EQ(summarize_messages(config, messages, " \n ", 50, true), "short summary");
  std::string transcript;
  for (int i = 21; i <= 100; ++i) transcript += fmt::format("[user] n{}\n", i);
  EXPECT_EQ(testing::sent_prompt(server.requests().at(0)),
            transcript +
                "\n---\nCompress the older conversation above (being removed from context) into a plain-text "
                "continuation summary.\nPreserve: the current task goal, completed conclusions, files/paths "
                "changed, commands and test results, open todos, and key constraints/user decisions. Do not "
                "invent facts, call tools, or output JSON/Markdown fences.\nOutput only the summary body, at "
                "most 50 characters.");
}

TEST_F(SummarizeMessagesTest, AFailedOrEmptyReplyGivesNone) {
  const std::vector<chat::ChatMessage> messages = {message("user", "hello")};
  server.push(testing::failure());
  EXPECT_EQ(summarize_messages(config, messages, "", 100, false), std::nullopt);
  EXPECT_EQ(log.count("[WARN ] [memory.summarize] 生成式摘要失败，降级抽取式: "), 1u);
  EXPECT_GE(log.count("bad summary request"), 1u);
  server.push(testing::reply("   "));
  EXPECT_EQ(summarize_messages(config, messages, "", 100, false), std::nullopt);
  EXPECT_EQ(log.count("[WARN ] [memory.summarize]"), 1u);
}

TEST_F(SummarizeMessagesTest, TheCostLineUsesTheAnsweringProfilesPrices) {
  const std::vector<chat::ChatMessage> messages = {message("user", "hello")};
  // gpt-4o-mini's built-in prices (0.15 / 0.6 per million) with automatic pricing; the configured
  // prices without it.
  config.pricing.input_per_1m = 10.0;
  config.pricing.output_per_1m = 20.0;
  const struct {
    bool auto_pricing;
    const char* line;
  } cases[] = {{true, "[INFO ] [ai.cost] 后台压缩/提炼: sum 输入 1000000 / 输出 1000000 token，$0.7500"},
               {false, "[INFO ] [ai.cost] 后台压缩/提炼: sum 输入 1000000 / 输出 1000000 token，$30.0000"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.auto_pricing);
    config.use_auto_pricing = c.auto_pricing;
    server.push(testing::reply("summary", 1000000, 1000000));
    EXPECT_EQ(summarize_messages(config, messages, "", 100, false), "summary");
    EXPECT_EQ(log.count(c.line), 1u);
  }
  server.push(testing::reply("no usage"));
  EXPECT_EQ(summarize_messages(config, messages, "", 100, false), "no usage");
  EXPECT_EQ(log.count("[ai.cost] 后台压缩/提炼"), 2u);
}

}  // namespace
}  // namespace zelt::memory
