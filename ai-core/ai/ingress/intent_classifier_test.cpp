#include "ai/ingress/intent_classifier.hpp"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/ai_config.hpp"
#include "ai/provider/provider_client_testing.hpp"
#include "ai/secret_guard/secret_redaction.hpp"
#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/paths.hpp"
#include "base/text_truncate.hpp"
#include "base/time.hpp"

namespace zelt::ingress {
namespace {

using config::IntentClassifierMode;
using http::testing::completion_reply;
using http::testing::Gate;
using http::testing::ScriptedResponse;
using http::testing::WaitFor;

std::filesystem::path intent_audit_path() { return base::data_dir() / "ai" / "intent_audit.jsonl"; }

std::vector<std::string> intent_audit_lines() {
  std::vector<std::string> lines;
  std::ifstream in(intent_audit_path());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A model answer held back until `gate` opens.
ScriptedResponse intent_reply_after(std::shared_ptr<Gate> gate, const std::string& text) {
  ScriptedResponse reply = completion_reply(text);
  reply.before_head.push_back(WaitFor{std::move(gate)});
  return reply;
}

// A loopback model, a configuration in the mode under test and an empty audit log.
class IntentClassifierTest : public ::testing::Test {
 protected:
  IntentClassifierTest() : config(provider::client_testing::loopback_config(server)) {
    std::filesystem::remove(intent_audit_path());
  }

  IntentVerdict refine(IntentClassifierMode mode, std::string_view text, IntentVerdict rule) {
    config.task.intent_classifier.mode = mode;
    return refine_intent_with_llm(config, text, context, rule, &transport);
  }

  http::testing::ScriptedHttpServer server;
  provider::ProviderTransport transport = provider::client_testing::direct_transport();
  config::AiConfig config;
  IntentContext context{"## 当前任务面板\n- 部署", WorkSessionPin{"部署", "回滚脚本"}, WorkPhase::Active, true};
};

TEST_F(IntentClassifierTest, OffAndAStrongRuleVerdictAskNothing) {
  const IntentVerdict general{UserIntent::General, std::nullopt, 0.45f};
  EXPECT_EQ(refine(IntentClassifierMode::Off, "随便聊聊", general), general);
  const IntentVerdict at_threshold{UserIntent::General, std::nullopt, 0.72f};
  EXPECT_EQ(refine(IntentClassifierMode::On, "随便聊聊", at_threshold), at_threshold);
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(intent_audit_path()));
}

TEST_F(IntentClassifierTest, OnAdoptsAConfidentLabelOverTheReplaceableVerdictsOnly) {
  const struct {
    const char* name;
    UserIntent rule;
    const char* answer;
    IntentVerdict expected;
  } cases[] = {
      {"general replaced", UserIntent::General, R"({"primary_intent":"consultation","confidence":0.9})",
       {UserIntent::Consultation, std::nullopt, 0.9f}},
      {"a pause stands", UserIntent::PauseWork, R"({"primary_intent":"consultation","confidence":0.9})",
       {UserIntent::PauseWork, std::nullopt, 0.45f}},
      {"0.75 is enough", UserIntent::WorkContinue, R"({"primary_intent":"resume_work","confidence":0.75})",
       {UserIntent::ResumeWork, std::nullopt, 0.75f}},
      {"below the model threshold", UserIntent::ResumeWork, R"({"primary_intent":"general","confidence":0.5})",
       {UserIntent::ResumeWork, std::nullopt, 0.45f}},
      {"no confidence counts as 0", UserIntent::General, R"({"primary_intent":"consultation"})",
       {UserIntent::General, std::nullopt, 0.45f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(intent_audit_path());
    server.push(completion_reply(c.answer));
    EXPECT_EQ(refine(IntentClassifierMode::On, "随便聊聊", {c.rule, std::nullopt, 0.45f}), c.expected);
    const auto lines = intent_audit_lines();
    ASSERT_EQ(lines.size(), 1u);  // recorded whether or not it was adopted
    const auto line = nlohmann::ordered_json::parse(lines[0]);
    EXPECT_EQ(line["mode"], "on");
    EXPECT_EQ(line["rule_intent"], user_intent_word(c.rule));
  }
  ASSERT_EQ(server.requests().size(), std::size(cases));
  // The request: the classifier's system prompt, one user message with the context, no tools.
  const auto body = nlohmann::json::parse(server.requests()[0].body);
  EXPECT_FALSE(body.contains("tools"));
  // The wire client may fold the system prompt into the user message; both arrive whole.
  const std::string sent = body["messages"].dump();
  EXPECT_NE(sent.find(kIntentClassifierSystemPrompt), std::string::npos);
  const auto& last = body["messages"].back();
  EXPECT_EQ(last["role"], "user");
  EXPECT_TRUE(last["content"].get<std::string>().ends_with(intent_classifier_prompt("随便聊聊", context)));
}

TEST_F(IntentClassifierTest, TheAuditLineHoldsSevenKeysInOrderAndACutMaskedText) {
  std::string text;
  for (int i = 0; i < 500; ++i) text += i % 2 ? "字" : "a";
  server.push(completion_reply(R"({"primary_intent":"consultation","confidence":0.9})"));
  const auto before = base::unix_now_secs();
  refine(IntentClassifierMode::On, text, {UserIntent::General, std::nullopt, 0.45f});
  // The model saw the whole message.
  EXPECT_NE(server.requests().at(0).body.find(text), std::string::npos);
  const auto lines = intent_audit_lines();
  ASSERT_EQ(lines.size(), 1u);
  const std::string head = R"({"llm_confidence":0.8999999761581421,"llm_intent":"consultation","mode":"on",)"
                           R"("rule_confidence":0.44999998807907104,"rule_intent":"general","text":")" +
                           std::string(base::prefix_chars(text, 200)) + R"(","ts":)";
  ASSERT_TRUE(lines[0].starts_with(head)) << lines[0];
  const auto ts = std::stoull(lines[0].substr(head.size()));
  EXPECT_GE(ts, before);
  EXPECT_LE(ts, base::unix_now_secs());
  struct stat st {};
  ASSERT_EQ(::stat(intent_audit_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Not a finite number: null; a secret in the message is masked before the line is written.
  const std::string secret = "9f2c4e6a8b0d1f3e5a7c9e1b3d5f7a9c2e4f6a8b0c1d3e5f7a9b1c3d5e7f9a1b";
  secret_guard::register_known_secret(secret);
  append_intent_audit("key " + secret, {UserIntent::General, std::nullopt, std::nanf("")}, UserIntent::General,
                      std::numeric_limits<float>::infinity(), IntentClassifierMode::Shadow);
  const auto last = nlohmann::json::parse(intent_audit_lines().back());
  EXPECT_TRUE(last["llm_confidence"].is_null());
  EXPECT_TRUE(last["rule_confidence"].is_null());
  EXPECT_EQ(last["mode"], "shadow");
  EXPECT_EQ(last["text"].get<std::string>().find(secret), std::string::npos) << last["text"];
}

TEST_F(IntentClassifierTest, OnWaitsAtMost400MillisecondsForTheModel) {
  auto gate = std::make_shared<Gate>();
  server.push(intent_reply_after(gate, R"({"primary_intent":"consultation","confidence":0.9})"));
  const IntentVerdict rule{UserIntent::General, std::nullopt, 0.45f};
  EXPECT_EQ(refine(IntentClassifierMode::On, "随便聊聊", rule), rule);
  // The late answer is lost: mode `on` records only what the pipeline itself received.
  EXPECT_FALSE(std::filesystem::exists(intent_audit_path()));
  gate->open();
}

TEST_F(IntentClassifierTest, ShadowReturnsAtOnceAndTheWorkerRecordsLater) {
  auto gate = std::make_shared<Gate>();
  server.push(intent_reply_after(gate, R"({"primary_intent":"casual_detour","confidence":0.6})"));
  // Even a strong rule verdict is classified a second time.
  const IntentVerdict rule{UserIntent::WorkContinue, std::nullopt, 0.8f};
  EXPECT_EQ(refine(IntentClassifierMode::Shadow, "继续部署", rule), rule);
  EXPECT_FALSE(std::filesystem::exists(intent_audit_path()));
  gate->open();
  std::vector<std::string> lines;
  for (int i = 0; i < 1000 && lines.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    lines = intent_audit_lines();
  }
  ASSERT_EQ(lines.size(), 1u);
  const auto line = nlohmann::json::parse(lines[0]);
  EXPECT_EQ(line["mode"], "shadow");
  EXPECT_EQ(line["llm_intent"], "casual_detour");
  EXPECT_EQ(line["rule_intent"], "work_continue");
  EXPECT_EQ(line["text"], "继续部署");
}

TEST(IntentClassifierPrompt, ContextLinesThenTheMessageThenTheChoices) {
  const IntentContext context{"面板", WorkSessionPin{"重构", "拆模块"}, WorkPhase::Detour, false};
  EXPECT_EQ(intent_classifier_prompt("帮我\n看看", context),
            "work_phase=detour\nhas_active_tasks=false\ntask_summary=面板\npinned=重构\nuser_message=帮我\n看看\n\n"
            "从以下选 primary_intent: explicit_new_topic|urgent_interrupt|resume_work|pause_work|casual_detour|"
            "consultation_detour|consultation|work_continue|general\n"
            R"(输出: {"primary_intent":"...","confidence":0.0-1.0})");
  EXPECT_TRUE(intent_classifier_prompt("x", IntentContext{}).starts_with(
      "work_phase=none\nhas_active_tasks=false\ntask_summary=\npinned=\nuser_message=x\n"));
}

TEST(IntentClassifierAnswer, ParsesFromTheFirstBraceAndClamps) {
  using Label = std::optional<std::pair<UserIntent, float>>;
  const struct {
    const char* reply;
    Label label;
  } cases[] = {
      {R"({"primary_intent":"consultation","confidence":0.9})", std::pair{UserIntent::Consultation, 0.9f}},
      {"```json\n{\"primary_intent\":\"general\",\"confidence\":0.6}\n```", std::pair{UserIntent::General, 0.6f}},
      {R"(答案 {"primary_intent":"pause_work","confidence":0.8})", std::pair{UserIntent::PauseWork, 0.8f}},
      {R"({"primary_intent":"general","confidence":0.6} that is my answer)", std::nullopt},
      {R"({"primary_intent":"general","confidence":1.7})", std::pair{UserIntent::General, 1.0f}},
      {R"({"primary_intent":"general","confidence":-0.2})", std::pair{UserIntent::General, 0.0f}},
      {R"({"primary_intent":" Resume_Work ","secondary_intent":null})", std::pair{UserIntent::ResumeWork, 0.0f}},
      {R"({"primary_intent":"general","secondary_intent":3,"confidence":0.6})", std::nullopt},
      {R"({"primary_intent":"general","confidence":"0.6"})", std::nullopt},
      {R"({"primary_intent":"generic","confidence":0.6})", std::nullopt},
      {R"({"confidence":0.6})", std::nullopt},
      {"general", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    EXPECT_EQ(parse_intent_answer(c.reply), c.label);
  }
}

TEST(IntentClassifierLlm, AFailedCallGivesNoLabel) {
  http::testing::ScriptedHttpServer server;
  server.push(ScriptedResponse::json(401, R"({"error":{"message":"bad key"}})"));
  const auto transport = provider::client_testing::direct_transport();
  EXPECT_FALSE(classify_intent_llm(provider::client_testing::loopback_config(server), "hi", {}, &transport));
}

}  // namespace
}  // namespace zelt::ingress
