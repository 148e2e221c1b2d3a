// The pairing store against the real file in the binary's temporary data directory: the gate's
// texts and what it leaves in the file, the administration operations, what a hand-written or
// broken file loads as, the sources pairing applies to, two processes changing the store at
// once, and the turn initiator table.
#include "ai/remote/telegram_pairing.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/remote/pairing_slash_services.hpp"
#include "ai/session/remote_lookups.hpp"
#include "ai/session/remote_phase.hpp"
#include "ai/session/remote_runtime.hpp"
#include "ai/slash/pair_command.hpp"
#include "base/file_lock.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::remote {
namespace {

namespace fs = std::filesystem;

class PairingStoreFile : public ::testing::Test {
 protected:
  // The binary shares one data directory across its tests, and any earlier pairing call (of this
  // file or another) leaves the store's sibling lock file behind as locks do; both go so that each
  // test starts from a store nobody has touched.
  void SetUp() override {
    remove_store_files();
    config.remote.telegram_dm_pairing = true;
  }
  void TearDown() override { remove_store_files(); }

  static void remove_store_files() {
    fs::remove(pairing_store_path());
    fs::remove(base::FileLock::sibling_lock_path(pairing_store_path()));
  }

  static bool file_exists() { return fs::exists(pairing_store_path()); }
  static std::string file_text() { return testing::read_file(pairing_store_path()); }
  static void write_store(std::string_view text) { testing::write_file(pairing_store_path(), text); }
  static PairingStore stored() { return load_pairing_store(); }

  config::AiConfig config;
};

TEST_F(PairingStoreFile, TheGateAsksOnceThenRemindsAndAnApprovedUserPasses) {
  config.remote.telegram_dm_pairing = false;
  for (const char* source : {"telegram:42", "discord-dm:7", "whatsapp:1"}) {
    SCOPED_TRACE(source);
    EXPECT_EQ(check_sender_pairing(config, source), std::nullopt);
  }
  EXPECT_FALSE(file_exists()) << "pairing off neither reads nor creates the file";
  EXPECT_FALSE(fs::exists(fs::path(pairing_store_path()) += ".lock"));

  config.remote.telegram_dm_pairing = true;
  EXPECT_EQ(check_sender_pairing(config, "telegram:42"), "🔐 需配对。id: telegram:42\n管理员发：/pair 或 /pair telegram:42");
  EXPECT_EQ(stored().pending, (std::set<std::string>{"telegram:42"}));
  const std::string after_request = file_text();
  EXPECT_EQ(after_request, "{\n  \"approved\": [],\n  \"pending\": [\n    \"telegram:42\"\n  ]\n}");
  EXPECT_EQ(check_sender_pairing(config, " telegram:42 "), "⏳ 等待批准。id: telegram:42");
  EXPECT_EQ(file_text(), after_request) << "a reminder writes nothing";

  EXPECT_TRUE(approve_pairing("42"));
  EXPECT_EQ(stored(), (PairingStore{{"telegram:42"}, {}}));
  EXPECT_EQ(check_sender_pairing(config, "telegram:42"), std::nullopt);
  EXPECT_TRUE(is_pairing_approved("telegram:42"));
  EXPECT_TRUE(is_paired_source("telegram:42"));
  // Approving again writes nothing; a blank id is no id.
  const std::string approved = file_text();
  EXPECT_TRUE(approve_pairing(" telegram:42"));
  EXPECT_EQ(file_text(), approved);
  EXPECT_FALSE(approve_pairing("  "));
  // A user may be approved before it asks.
  EXPECT_TRUE(approve_pairing("discord-dm:9"));
  EXPECT_EQ(check_sender_pairing(config, "discord-dm:9"), std::nullopt);
}

TEST_F(PairingStoreFile, WhatHandWrittenAndBrokenFilesLoadAs) {
  const struct {
    const char* what;
    const char* text;
    PairingStore loaded;
  } cases[] = {
      {"bare ids and a user in both", R"({"approved":["123"],"pending":["telegram:123","telegram:9"]})",
       {{"telegram:123"}, {"telegram:9"}}},
      {"repeated entries and other members", R"({"x":1,"pending":["a:1","a:1"],"approved":[]})", {{}, {"a:1"}}},
      {"no pending", R"({"approved":["telegram:1"]})", {}},
      {"approved a string", R"({"approved":"telegram:1","pending":[]})", {}},
      {"a number among the ids", R"({"approved":[1],"pending":[]})", {}},
      {"a member twice", R"({"approved":[],"approved":[],"pending":[]})", {}},
      {"trailing text", R"({"approved":[],"pending":["telegram:5"]} x)", {}},
      {"not JSON", "approved", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_store(c.text);
    EXPECT_EQ(stored(), c.loaded);
    EXPECT_EQ(file_text(), c.text) << "loading leaves the file as it is";
  }
  // The next request replaces an unreadable file with only the new pending id.
  write_store(R"({"approved":"telegram:1","pending":[]})");
  EXPECT_TRUE(check_sender_pairing(config, "telegram:77").has_value());
  EXPECT_EQ(stored(), (PairingStore{{}, {"telegram:77"}}));
}

TEST_F(PairingStoreFile, TheSourcesPairingAppliesTo) {
  const struct {
    const char* source;
    std::optional<std::string> user;
    bool direct;  // is_paired_source once the user is approved
  } cases[] = {
      {"telegram:42", "telegram:42", true},
      {"telegram:+007", "telegram:7", true},
      {"telegram:-100123", "telegram:-100123", false},
      {" discord-dm: u1 ", "discord-dm:u1", true},
      {"discord:c9", "discord:c9", false},
      {"ilink:wx", "ilink:wx", true},
      {"whatsapp:31", "whatsapp:31", true},
      {"telegram:0", std::nullopt, false},
      {"telegram:", std::nullopt, false},
      {"telegram:+", std::nullopt, false},
      {"telegram:12a", std::nullopt, false},
      {"telegram:99999999999999999999", std::nullopt, false},
      {"Telegram:42", std::nullopt, false},
      {"discord-dm: ", std::nullopt, false},
      {"slack:C1", std::nullopt, false},
      {"wechat:u", std::nullopt, false},
      {"lark:oc", std::nullopt, false},
      {"web:assistant:c1", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(pairing_user_of_source(c.source), c.user);
    if (c.user) {
      // Gated: the request names the normalised user.
      EXPECT_EQ(check_sender_pairing(config, c.source),
                "🔐 需配对。id: " + *c.user + "\n管理员发：/pair 或 /pair " + *c.user);
      EXPECT_TRUE(approve_pairing(*c.user));
      EXPECT_EQ(check_sender_pairing(config, c.source), std::nullopt);
    } else {
      EXPECT_EQ(check_sender_pairing(config, c.source), std::nullopt);
    }
    EXPECT_EQ(is_paired_source(c.source), c.direct);
  }
  EXPECT_EQ(stored().pending, std::set<std::string>{});
}

// The team rooms decide which organisation channels are open (their tests cover the gate with
// them installed); without them every source pairs.
TEST_F(PairingStoreFile, WithoutTheTeamRoomsAnOpenOrganisationChannelStillPairs) {
  const testing::ScopedTempDir project;
  testing::write_file(project.path() / ".zelt-agent" / "org" / "o1" / "org.json", R"({
    "id": "o1", "name": "O", "coordinator": "lead", "workspace": "w", "roles": [],
    "channels": [{"id": "open", "im_sources": ["telegram:5"], "mode": "open"}]
  })");
  config.project_root = project.path().string();
  EXPECT_FALSE(org_channel_is_open(config, "telegram:5"));
  EXPECT_TRUE(check_sender_pairing(config, "telegram:5").has_value());
}

TEST_F(PairingStoreFile, RejectRevokeAndApproveAllChangeOnlyWhatTheyName) {
  write_store(R"({"approved":["telegram:1"],"pending":["telegram:2"]})");
  const std::string before = file_text();
  EXPECT_FALSE(revoke_pairing("2")) << "a pending user is not revoked";
  EXPECT_FALSE(reject_pairing("1")) << "an approved user is not rejected";
  EXPECT_FALSE(reject_pairing(""));
  EXPECT_FALSE(revoke_pairing(" "));
  EXPECT_EQ(file_text(), before);
  EXPECT_TRUE(reject_pairing("telegram:2"));
  EXPECT_TRUE(revoke_pairing("1"));
  EXPECT_EQ(stored(), PairingStore{});

  for (const char* source : {"telegram:30", "telegram:10", "whatsapp:20"}) (void)check_sender_pairing(config, source);
  EXPECT_EQ(pending_pairings(), (std::vector<std::string>{"telegram:10", "telegram:30", "whatsapp:20"}));
  EXPECT_EQ(pending_pairings_text(), "待批准：\n1. telegram:10\n2. telegram:30\n3. whatsapp:20\n批准：/pair 1  或 /pair all");
  EXPECT_EQ(approve_all_pairings(), 3u);
  EXPECT_EQ(pending_pairings(), std::vector<std::string>{});
  EXPECT_EQ(approved_pairings(), (std::vector<std::string>{"telegram:10", "telegram:30", "whatsapp:20"}));
  EXPECT_EQ(pairing_status().dump(), R"({"pending":[],"approved":["telegram:10","telegram:30","whatsapp:20"]})");
  EXPECT_EQ(pending_pairings_text(), "暂无待批准会话。");
  fs::remove(pairing_store_path());
  EXPECT_EQ(approve_all_pairings(), 0u);
  EXPECT_FALSE(file_exists()) << "approving nobody writes nothing";
}

TEST(PairingReference, PositionsInTheShownListOrIds) {
  const std::vector<std::string> shown = {"telegram:10", "telegram:20", "whatsapp:3"};
  const struct {
    const char* text;
    std::optional<std::string> user;
  } cases[] = {{"2", "telegram:20"}, {"+2", "telegram:20"},  {" 3 ", "whatsapp:3"}, {"4", "telegram:4"},
               {"0", "telegram:0"},  {"-1", "telegram:-1"}, {"discord:x", "discord:x"}, {"", std::nullopt},
               {"  ", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(slash::resolve_pairing_target(c.text, shown), c.user);
  }
}

TEST_F(PairingStoreFile, ThePairCommandWorksOverTheStore) {
  PairingSlashServices services;
  EXPECT_EQ(slash::run_pair_command(slash::PairList{}, services), "暂无待批准会话。");
  (void)check_sender_pairing(config, "telegram:42");
  (void)check_sender_pairing(config, "telegram:43");
  EXPECT_EQ(slash::run_pair_command(slash::PairApprove{"1"}, services), "✅ 已批准：\ntelegram:42");
  EXPECT_EQ(slash::run_pair_command(slash::PairReject{"telegram:43"}, services), "✅ 已拒绝：\ntelegram:43");
  EXPECT_EQ(slash::run_pair_command(slash::PairApprove{"all"}, services), "⚠️ 暂无待批准配对");
  EXPECT_EQ(slash::run_pair_command(slash::PairRevoke{"42"}, services), "✅ 已撤销：\ntelegram:42");
  EXPECT_EQ(stored(), PairingStore{});
}

// Two processes sharing the data directory request and approve at the same time; every
// read-change-save holds the file lock, so no change is lost.
TEST_F(PairingStoreFile, TwoProcessesChangingTheStoreAtOnceLoseNoEntry) {
  constexpr int kEach = 40;
  const auto work = [&](int process) {
    for (int i = 0; i < kEach; ++i) {
      const std::string user = fmt::format("telegram:{}", 1000 * (process + 1) + i);
      if (i % 2 == 0) (void)check_sender_pairing(config, user);
      else (void)approve_pairing(user);
    }
  };
  std::vector<pid_t> children;
  for (int process = 0; process < 2; ++process) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      work(process);
      ::_exit(0);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const PairingStore store = stored();
  EXPECT_EQ(store.pending.size() + store.approved.size(), 2u * kEach);
  EXPECT_EQ(store.approved.size(), static_cast<std::size_t>(kEach));
  EXPECT_TRUE(store.pending.contains("telegram:1000") && store.approved.contains("telegram:2039"));
}

TEST(PairingTurnInitiators, TheTableKeepsTheStarterAndEmptiesAtItsLimit) {
  const auto runtime = session::new_runtime_state();
  record_turn_initiator(*runtime, " telegram:1 ", " u1 ");
  EXPECT_TRUE(is_turn_initiator(*runtime, "telegram:1", "u1"));
  EXPECT_FALSE(is_turn_initiator(*runtime, "telegram:1", "u2"));
  EXPECT_FALSE(is_turn_initiator(*runtime, "telegram:9", "u1"));
  record_turn_initiator(*runtime, "telegram:1", "");
  record_turn_initiator(*runtime, "", "u3");
  EXPECT_TRUE(is_turn_initiator(*runtime, "telegram:1", "u1"));

  // A busy source whose turn is under way keeps its starter; an idle one takes the newcomer.
  (void)session::mark_remote_busy(*runtime, "telegram:1");
  (void)session::set_remote_phase(runtime->phases, "telegram:1", std::nullopt, session::RemotePhase::BusyTurn);
  record_turn_initiator(*runtime, "telegram:1", "u2");
  EXPECT_TRUE(is_turn_initiator(*runtime, "telegram:1", "u1"));
  (void)session::set_remote_phase(runtime->phases, "telegram:1", std::nullopt, session::RemotePhase::Idle);
  record_turn_initiator(*runtime, "telegram:1", "u2");
  EXPECT_TRUE(is_turn_initiator(*runtime, "telegram:1", "u2"));

  for (std::size_t i = runtime->turn_initiators.value.size(); i < kTurnInitiatorLimit; ++i)
    record_turn_initiator(*runtime, fmt::format("s:{}", i), "x");
  ASSERT_EQ(runtime->turn_initiators.value.size(), kTurnInitiatorLimit);
  record_turn_initiator(*runtime, "s:5", "y");
  EXPECT_EQ(runtime->turn_initiators.value.size(), kTurnInitiatorLimit) << "a known source only changes its sender";
  record_turn_initiator(*runtime, "new", "z");
  EXPECT_EQ(runtime->turn_initiators.value.size(), 1u);
  EXPECT_TRUE(is_turn_initiator(*runtime, "new", "z"));
}

}  // namespace
}  // namespace zelt::remote
