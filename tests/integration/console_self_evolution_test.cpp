// The console's self-evolution page through the real `zelt-agent serve`: the stored candidates
// newest first and the journal, and the user's decisions: a rejection, which only a waiting
// candidate takes, and a promotion and a rollback, which refuse the other statuses; and the L2
// gate, which asks a scripted model the smoke cases with and without the candidate.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A stored candidate file as the store writes it (the keys the record requires, and a status).
json stored_candidate(const std::string& id, const std::string& created_at, const std::string& status) {
  return {{"id", id},
          {"created_at", created_at},
          {"agent_id", ""},
          {"kind", "config"},
          {"field", "memory.keep_recent_turns"},
          {"old_value_hash", "o"},
          {"new_value_hash", "n"},
          {"new_value", 8},
          {"base_config_hash", "b"},
          {"snapshot_path", "snapshots/" + id + ".json"},
          {"status", status}};
}

class ConsoleSelfEvolution : public Serve {
 protected:
  void SetUp() override {
    admin_ = generated_admin_token();
    ASSERT_FALSE(admin_.empty());
    const fs::path candidates = data_dir() / "ai" / "self_evolution" / "candidates";
    fs::create_directories(candidates);
    std::ofstream(candidates / "20250101-100000-aaaaaaaaaaaa.json")
        << stored_candidate("20250101-100000-aaaaaaaaaaaa", "2025-01-01 10:00:00", "candidate").dump(2);
    std::ofstream(candidates / "20250102-090000-bbbbbbbbbbbb.json")
        << stored_candidate("20250102-090000-bbbbbbbbbbbb", "2025-01-02 09:00:00", "promoted").dump(2);
    std::ofstream(candidates / "broken.json") << "{";
    base_ = "http://127.0.0.1:" + std::to_string(free_loopback_port());
    ASSERT_NO_FATAL_FAILURE(start({"--bind", base_.substr(7)}, base_));
  }
  void TearDown() override {
    if (server_) interrupt();
    Serve::TearDown();
  }
  json admin_get(const std::string& path) { return body(get(base_ + path, {{"x-auth", admin_}})); }
  json act(const std::string& action, const std::string& id) {
    return body(post_json(base_ + "/api/self_evolution", json{{"action", action}, {"id", id}}.dump(), {{"x-auth", admin_}}));
  }

  std::string admin_;
  std::string base_;
};

TEST_F(ConsoleSelfEvolution, ThePageListsTheStoreAndTheUserRejectsAWaitingCandidate) {
  json page = admin_get("/api/self_evolution");
  ASSERT_TRUE(page.contains("candidates")) << page;
  ASSERT_EQ(page["candidates"].size(), 2u) << page;
  EXPECT_EQ(page["candidates"][0]["id"], "20250102-090000-bbbbbbbbbbbb");
  EXPECT_EQ(page["candidates"][1]["status"], "candidate");
  EXPECT_EQ(page["candidates"][1]["gate"], nullptr);
  EXPECT_EQ(page["journal"], json::array());

  EXPECT_EQ(act("reject", "20250102-090000-bbbbbbbbbbbb"),
            (json{{"ok", false}, {"error", "候选 20250102-090000-bbbbbbbbbbbb 当前状态为 Promoted，不能拒绝"}}));
  EXPECT_EQ(act("reject", "../broken"), (json{{"ok", false}, {"error", "候选 id 无效: ../broken"}}));
  EXPECT_EQ(act("reject", "20250101-100000-aaaaaaaaaaaa"),
            (json{{"ok", true}, {"message", "🗑 候选 20250101-100000-aaaaaaaaaaaa 已拒绝"}}));
  EXPECT_EQ(act("promote", "20250101-100000-aaaaaaaaaaaa"),
            (json{{"ok", false}, {"error", "候选 20250101-100000-aaaaaaaaaaaa 当前状态为 Rejected，不能转正"}}));
  EXPECT_EQ(act("rollback", "20250101-100000-aaaaaaaaaaaa"),
            (json{{"ok", false},
                  {"error", "候选 20250101-100000-aaaaaaaaaaaa 当前状态为 Rejected，只有已转正的候选可回滚"}}));
  EXPECT_EQ(act("l2", "20250101-100000-aaaaaaaaaaaa"),
            (json{{"ok", false}, {"error", "候选 20250101-100000-aaaaaaaaaaaa 当前状态为 Rejected，不能跑 L2"}}));

  page = admin_get("/api/self_evolution?limit=1");
  ASSERT_EQ(page["candidates"].size(), 1u) << page;
  ASSERT_EQ(page["journal"].size(), 1u) << page;
  EXPECT_EQ(page["journal"][0]["event"], "rejected");
  EXPECT_EQ(page["journal"][0]["actor"], "user");
  EXPECT_EQ(page["journal"][0]["id"], "20250101-100000-aaaaaaaaaaaa");
  const json stored = json::parse(read_all(data_dir() / "ai" / "self_evolution" / "candidates" /
                                           "20250101-100000-aaaaaaaaaaaa.json"));
  EXPECT_EQ(stored["status"], "rejected");
  EXPECT_EQ(stored["decision"], "user rejected");
}

// A serve whose model is scripted: the profile names a hosted address that the scripted server
// serves as the process's proxy, so the requests carry the key as a hosted model's do.
class ConsoleL2 : public ConsoleSelfEvolution {
 protected:
  void SetUp() override {
    ASSERT_EQ(run({"config", "init"}).exit_code, 0);
    configure_scripted_model(data_dir(), "http://api.provider.test/v1", "zh", [](json& config) {
      config["self_evolution"]["gate"]["l2_token_budget"] = 1000;
      config["self_evolution"]["gate"]["l2_samples"] = 1;
    });
    extra_env_ = {{"http_proxy", model_.url()}, {"no_proxy", "127.0.0.1,localhost"}, {"NO_PROXY", ""}};
    ConsoleSelfEvolution::SetUp();
    json soul = stored_candidate(kSoulCandidate, "2025-01-03 08:00:00", "candidate");
    soul["agent_id"] = "assistant";
    soul["kind"] = "soul";
    soul["field"] = "soul";
    soul["new_value"] = kSoul;
    std::ofstream(data_dir() / "ai" / "self_evolution" / "candidates" / (std::string(kSoulCandidate) + ".json"))
        << soul.dump(2);
  }
  std::vector<http::testing::RecordedRequest> model_requests() const {
    std::vector<http::testing::RecordedRequest> out;
    for (auto& r : model_.requests())
      if (r.target.find("/chat/completions") != std::string::npos) out.push_back(std::move(r));
    return out;
  }

  static constexpr const char* kSoulCandidate = "20250103-080000-cccccccccccc";
  static constexpr const char* kSoul = "你是一只谨慎的猫头鹰。";
  http::testing::ScriptedHttpServer model_;
};

TEST_F(ConsoleL2, TheL2ActionAsksTheModelBothWaysAndStoresTheReport) {
  const std::vector<std::string> answers = {"所有权与借用", "GET 与 POST", "缓存命中"};
  for (const auto& answer : answers)
    for (int side = 0; side < 2; ++side)
      model_.push_for_target("/chat/completions", http::testing::completion_reply(answer, 30));

  EXPECT_EQ(act("l2", kSoulCandidate),
            (json{{"ok", true},
                  {"message", "✅ L2：baseline 1.000 / candidate 1.000 · 噪声带 0.000 · 1 samples × 3 cases · tokens 90 / 90"}}));

  const std::vector<std::string> prompts = {"用两句话解释 Rust 语言的所有权和借用规则。",
                                            "列出三个常见的 HTTP 方法，并各用一句话解释。",
                                            "用一句话解释什么是缓存命中。"};
  const auto requests = model_requests();
  ASSERT_EQ(requests.size(), 6u);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE("request " + std::to_string(i));
    EXPECT_EQ(requests[i].target, "http://api.provider.test/v1/chat/completions");
    EXPECT_EQ(requests[i].header("authorization").value_or(""), "Bearer sk-test");
    const json request = json::parse(requests[i].body);
    EXPECT_EQ(request["model"], "gpt-4o-mini");
    EXPECT_FALSE(request.contains("tools"));
    ASSERT_EQ(request["messages"].size(), 2u) << request.dump();
    EXPECT_EQ(request["messages"][0]["role"], "system");
    const std::string system = request["messages"][0]["content"];
    EXPECT_EQ(system.find(kSoul) != std::string::npos, i % 2 == 1) << "the candidate's persona only on its side";
    EXPECT_NE(system.find("通用助手"), std::string::npos) << "both sides speak as the assistant";
    EXPECT_EQ(request["messages"][1], (json{{"role", "user"}, {"content", prompts[i / 2]}}));
  }

  const json page = admin_get("/api/self_evolution");
  ASSERT_FALSE(page["candidates"].empty()) << page;
  const json& candidate = page["candidates"][0];
  EXPECT_EQ(candidate["id"], kSoulCandidate);
  EXPECT_EQ(candidate["status"], "candidate");
  EXPECT_EQ(candidate["l2"]["passed"], true);
  EXPECT_EQ(candidate["l2"]["cost_tokens"], 180);
  EXPECT_EQ(candidate["baseline_cost_tokens"], 90);
  EXPECT_EQ(candidate["candidate_cost_tokens"], 90);
  EXPECT_EQ(page["journal"][0]["event"], "l2_passed");
  EXPECT_EQ(page["journal"][0]["cost_ok"], true);

  // The key went to the model only.
  const fs::path store = data_dir() / "ai" / "self_evolution";
  EXPECT_EQ(read_all(store / "candidates" / (std::string(kSoulCandidate) + ".json")).find("sk-test"), std::string::npos);
  EXPECT_EQ(read_all(store / "journal.jsonl").find("sk-test"), std::string::npos);
  interrupt();
  EXPECT_EQ(read_all(output_).find("sk-test"), std::string::npos);
  std::error_code ec;
  for (const auto& log : fs::recursive_directory_iterator(data_dir() / "logs", ec))
    if (log.is_regular_file()) {
      EXPECT_EQ(read_all(log.path()).find("sk-test"), std::string::npos) << log.path();
    }
}

}  // namespace
}  // namespace zelt::testing
