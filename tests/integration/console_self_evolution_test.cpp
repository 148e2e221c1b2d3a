// The console's self-evolution page through the real `zelt-agent serve`: the stored candidates
// newest first and the journal, and the user's decisions: a rejection, which only a waiting
// candidate takes, and a promotion and a rollback, which refuse the other statuses.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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
            (json{{"ok", false}, {"error", "self-evolution candidates are not available in this build"}}));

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

}  // namespace
}  // namespace zelt::testing
