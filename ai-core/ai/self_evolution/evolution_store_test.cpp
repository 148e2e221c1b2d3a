// The self-evolution store on the test binary's temporary data directory: candidate files and
// their listing, the journal's lines, the refusals of a candidate and the snapshot document.
#include "ai/self_evolution/evolution_store.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/self_evolution/deviation_log.hpp"
#include "ai/self_evolution/value_hash.hpp"
#include "base/testing/file_text.hpp"

namespace zelt::self_evolution {
namespace {

using nlohmann::json;

const base::WallTime kNow = std::chrono::system_clock::now();

class EvolutionStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove_all(self_evolution_dir());
    std::filesystem::remove(deviation_log_path());
  }
  void TearDown() override { SetUp(); }

  static Candidate candidate(std::string id, std::string created_at) {
    Candidate c;
    c.id = std::move(id);
    c.created_at = std::move(created_at);
    c.field = "memory.keep_recent_turns";
    c.new_value = 8;
    c.old_value_hash = value_hash(4);
    c.new_value_hash = value_hash(8);
    c.snapshot_path = "snapshots/" + c.id + ".json";
    c.component = "config";
    c.eval_split = "validation";
    return c;
  }
  static void write_raw(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(self_evolution_dir() / "candidates");
    std::ofstream(self_evolution_dir() / "candidates" / name) << text;
  }
  static std::vector<std::string> ids(const std::vector<Candidate>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.id);
    return out;
  }
};

TEST_F(EvolutionStoreTest, TheListIsNewestFirstReadsOnlyJsonFilesAndSkipsBrokenOnes) {
  ASSERT_TRUE(save_candidate(candidate("c-old", "2025-01-01 10:00:00")));
  ASSERT_TRUE(save_candidate(candidate("c-a", "2025-01-02 09:00:00")));
  ASSERT_TRUE(save_candidate(candidate("c-b", "2025-01-02 09:00:00")));
  write_raw("notes.txt", candidate_to_json(candidate("notes", "2030-01-01 00:00:00")));
  write_raw("x.JSON", candidate_to_json(candidate("x", "2030-01-01 00:00:00")));
  write_raw("broken.json", "{not json");
  auto two = list_self_evolution_candidates(2);
  ASSERT_TRUE(two) << two.error().message;
  EXPECT_EQ(ids(*two), (std::vector<std::string>{"c-b", "c-a"}));
  auto all = list_self_evolution_candidates(SIZE_MAX);
  ASSERT_TRUE(all) << all.error().message;
  EXPECT_EQ(ids(*all), (std::vector<std::string>{"c-b", "c-a", "c-old"}));

  const auto broken = load_candidate("broken");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message, "解析候选 broken 失败: key must be a string at line 1 column 2");
  const auto missing = load_candidate("nothing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "读取候选 " + (self_evolution_dir() / "candidates" / "nothing.json").string() +
                                         " 失败: No such file or directory");
  const auto back = load_candidate("c-a");
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, candidate("c-a", "2025-01-02 09:00:00"));
  // Candidate files may hold configuration values: only their owner reads them.
  struct stat info {};
  ASSERT_EQ(::stat((self_evolution_dir() / "candidates" / "c-a.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(EvolutionStoreTest, AnIdThatIsNoPlainNameIsRefusedBeforeAPathIsBuilt) {
  // A file the climbing id would name stays unread.
  ASSERT_TRUE(ensure_store_dirs());
  std::ofstream(self_evolution_dir() / "x.json") << candidate_to_json(candidate("x", "2025-01-01 00:00:00"));
  for (const char* id : {"../x", "a/b", "", "a b", "é"}) {
    SCOPED_TRACE(id);
    const auto read = load_candidate(id);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, std::string("候选 id 无效: ") + id);
  }
  Candidate bad = candidate("../x", "t");
  ASSERT_FALSE(save_candidate(bad));
  EXPECT_FALSE(std::filesystem::exists(self_evolution_dir() / "candidates" / ".." / "x.json.tmp"));
}

TEST_F(EvolutionStoreTest, TheJournalKeepsItsTailNewestFirstPastTornAndBlankLines) {
  EXPECT_TRUE(read_evolution_journal(20).empty());
  ASSERT_TRUE(ensure_store_dirs());
  {
    std::ofstream out(self_evolution_dir() / "journal.jsonl");
    for (int i = 1; i <= 24; ++i) out << "{\"n\":" << i << "}\n" << (i % 5 == 0 ? "   \n\n" : "");
    out << "{\"n\":25,\"torn";
  }
  const auto tail = read_evolution_journal(20);
  ASSERT_EQ(tail.size(), 19u);
  EXPECT_EQ(tail.front()["n"], 24);
  EXPECT_EQ(tail.back()["n"], 6);
}

TEST_F(EvolutionStoreTest, AJournalEntryHoldsTheFixedMembersThenTheDetailInKeyOrder) {
  Candidate c = candidate("c-1", "2025-01-01 10:00:00");
  c.diff = "memory.keep_recent_turns: 4 → 8";
  ASSERT_TRUE(write_evolution_journal("rejected", c, json{{"actor", "user"}}, kNow));
  ASSERT_TRUE(write_evolution_journal("x", c, json{{"id", "other"}, {"extra", {1, 2}}}, kNow));
  ASSERT_TRUE(write_evolution_journal("y", c, json::array({1}), kNow));
  const std::string text = zelt::testing::read_file(self_evolution_dir() / "journal.jsonl");
  const auto lines = read_evolution_journal(10);
  ASSERT_EQ(lines.size(), 3u);
  std::vector<std::string> keys;
  for (const auto& [key, value] : lines[2].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"actor", "agent_id", "baseline_cost_tokens", "candidate_cost_tokens",
                                            "component", "diff_hash", "edit_count", "eval_split", "event", "field",
                                            "heldout", "hypothesis", "id", "kind", "new_hash", "noise_band",
                                            "old_hash", "ts"}));
  // Written in that order too, one compact line each.
  const std::string first = text.substr(0, text.find('\n'));
  EXPECT_TRUE(first.starts_with(R"({"actor":"user","agent_id":"","baseline_cost_tokens":0,)")) << first;
  EXPECT_EQ(lines[2]["diff_hash"], short_hash(c.diff));
  EXPECT_EQ(lines[2]["heldout"], nullptr);
  EXPECT_EQ(lines[2]["kind"], "config");
  const std::string ts = lines[2]["ts"];
  EXPECT_EQ(ts.size(), 25u) << ts;
  EXPECT_EQ(ts[10], 'T');
  EXPECT_EQ(ts[22], ':');
  EXPECT_EQ(lines[1]["id"], "other");
  EXPECT_EQ(lines[1]["extra"], json::array({1, 2}));
  EXPECT_EQ(lines[0]["id"], "c-1");
  EXPECT_EQ(lines[0]["event"], "y");
}

TEST_F(EvolutionStoreTest, AGateRefusalRejectsJournalsAndRecordsADeviationWithoutModel) {
  Candidate c = candidate("c-1", "2025-01-01 10:00:00");
  c.status = CandidateStatus::Promoted;
  ASSERT_TRUE(save_candidate(c));
  const auto failed = mark_gate_failed(c, "分数低于基线", "l1", kNow);
  ASSERT_TRUE(failed) << failed.error().message;
  EXPECT_EQ(failed->status, CandidateStatus::Rejected);
  EXPECT_EQ(failed->decision, "分数低于基线");
  EXPECT_EQ(*load_candidate("c-1"), *failed);
  const auto journal = read_evolution_journal(1);
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0]["event"], "gate_failed");
  EXPECT_EQ(journal[0]["reason"], "分数低于基线");
  EXPECT_EQ(journal[0]["level"], "l1");
  const std::string line = zelt::testing::read_file(deviation_log_path());
  EXPECT_EQ(line, fmt::format(R"({{"ts":{},"source":"interactive","assertion":"self_evolution:gate_failed:l1",)"
                              R"("prompt_version":"self_evolution","context_tail":"候选 c-1 未过门（l1）：分数低于基线",)"
                              R"("lesson_processed":false}})"
                              "\n",
                              base::unix_secs_at(kNow)));
}

TEST_F(EvolutionStoreTest, OnlyAWaitingCandidateIsRejectedByTheUser) {
  ASSERT_TRUE(save_candidate(candidate("c-wait", "2025-01-01 10:00:00")));
  Candidate promoted = candidate("c-done", "2025-01-01 10:00:00");
  promoted.status = CandidateStatus::Promoted;
  ASSERT_TRUE(save_candidate(promoted));
  const std::string before = zelt::testing::read_file(self_evolution_dir() / "candidates" / "c-done.json");

  const auto refused = reject_candidate("c-done", kNow);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "候选 c-done 当前状态为 Promoted，不能拒绝");
  EXPECT_EQ(zelt::testing::read_file(self_evolution_dir() / "candidates" / "c-done.json"), before);
  EXPECT_TRUE(read_evolution_journal(5).empty());

  const auto done = reject_candidate("c-wait", kNow);
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(*done, "🗑 候选 c-wait 已拒绝");
  const auto stored = load_candidate("c-wait");
  EXPECT_EQ(stored->status, CandidateStatus::Rejected);
  EXPECT_EQ(stored->decision, "user rejected");
  const auto journal = read_evolution_journal(5);
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0]["event"], "rejected");
  EXPECT_EQ(journal[0]["actor"], "user");
  EXPECT_EQ(reject_candidate("no-such", kNow).error().message.rfind("读取候选 ", 0), 0u);
}

TEST_F(EvolutionStoreTest, TheSnapshotListsItsMembersInKeyOrder) {
  Candidate config = candidate("c-1", "t");
  auto text = build_snapshot_json(config, 4);
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(*text,
            "{\n  \"agent_id\": \"\",\n  \"base_artifact_hash\": null,\n  \"edits\": [],\n"
            "  \"field\": \"memory.keep_recent_turns\",\n  \"kind\": \"config\",\n  \"old\": 4\n}");
  Candidate skill = candidate("c-2", "t");
  skill.kind = CandidateKind::MultiEdit;
  skill.field = "multi";
  skill.base_artifact_hash = "abc";
  skill.edits = {CandidateEdit{"skill_desc", "review", "description", "旧描述", "新描述"},
                 CandidateEdit{"config", std::nullopt, "a.b", nullptr, 1}};
  text = build_snapshot_json(skill, nullptr);
  ASSERT_TRUE(text) << text.error().message;
  const auto snapshot = json::parse(*text);
  EXPECT_EQ(snapshot["base_artifact_hash"], "abc");
  EXPECT_EQ(snapshot["kind"], "multi_edit");
  EXPECT_EQ(snapshot["old"], nullptr);
  EXPECT_EQ(snapshot["edits"][0].dump(),
            R"({"component":"skill_desc","field":"description","new":"新描述","old":"旧描述","target":"review"})");
  EXPECT_EQ(snapshot["edits"][1]["target"], nullptr);
}

TEST(GateReportRules, TheL0ReportAndTheL1PassRule) {
  EXPECT_EQ(record::to_text_compact(l0_gate_report()),
            R"({"level":"l0","split":"l0","baseline":1.0,"candidate":1.0,"cases_total":0,"cases_failed":[],"duration_ms":0})");
  const struct {
    float baseline, candidate;
    std::vector<std::string> failed;
    bool passes;
  } cases[] = {
      {1.0F, 1.0F, {}, true},
      {0.5F, 0.5F, {}, true},
      {0.5F, 0.5F - 0.0000005F, {}, true},
      {0.5F, 0.49999F, {}, false},
      {0.75F, 1.0F, {"[a] 基线失败（gate 环境异常）: x"}, false},
      {0.5F, std::numeric_limits<float>::quiet_NaN(), {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.candidate);
    GateReport r{config::GateLevel::L1, "validation", c.baseline, c.candidate, 4, c.failed, 1};
    EXPECT_EQ(l1_report_passes(r), c.passes);
  }
}

}  // namespace
}  // namespace zelt::self_evolution
