#include "ai/secret_guard/secret_registration.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "ai/secret_guard/test_support.hpp"
#include "base/hash.hpp"
#include "log/secret_hooks.hpp"

namespace zelt::secret_guard {
namespace {

using testing::LogWatch;

class SecretRegistrationTest : public testing::VaultTest {
 protected:
  void SetUp() override {
    VaultTest::SetUp();
    take_secret_notices();
  }
  VaultEntryView only(const std::vector<VaultEntryView>& entries) {
    EXPECT_EQ(entries.size(), 1u);
    return entries.front();
  }
};

TEST(SecretScope, GuardsNestAndRestoreAndShareTheLogsThreadState) {
  EXPECT_EQ(thread_secret_scope(), SecretScope{});
  {
    auto outer = secret_scope_guard("  助手回复 ", false);
    EXPECT_EQ(thread_secret_scope(), (SecretScope{"助手回复", false}));
    EXPECT_EQ(log::thread_secret_scope().owner, "助手回复") << "one copy per thread, kept with the log";
    EXPECT_EQ(detection_note("PEM 私钥块"), "来自 PEM 私钥块（助手回复）");
    {
      auto inner = secret_scope_guard("   ", true);
      EXPECT_EQ(thread_secret_scope(), (SecretScope{std::nullopt, true}));
      EXPECT_EQ(detection_note("x"), "来自 x");
    }
    EXPECT_EQ(thread_secret_scope(), (SecretScope{"助手回复", false}));
    std::thread([] { EXPECT_EQ(thread_secret_scope(), SecretScope{}); }).join();
  }
  EXPECT_EQ(thread_secret_scope(), SecretScope{});
  set_thread_secret_scope({"工具输出", true});
  EXPECT_EQ(thread_secret_scope(), (SecretScope{"工具输出", true}));
  set_thread_secret_scope({});
}

TEST_F(SecretRegistrationTest, NewValuesGetTheirDigestIdAndALogLineWithoutTheValue) {
  LogWatch log;
  const auto r = vault_register_secret("Tr0ub4dor&3-horse", "generated", "manual", "alice", "mail", "personal");
  EXPECT_TRUE(r.created);
  EXPECT_EQ(r.id, "sg_" + base::sha256_hex_full("Tr0ub4dor&3-horse").substr(0, 12));
  EXPECT_EQ(vault_entry_id("Tr0ub4dor&3-horse"), r.id);
  const auto e = only(list_vault_entries());
  EXPECT_EQ(e, (VaultEntryView{r.id, "generated", "manual", e.created_at, "", 0, "alice", "mail", "personal", true}));
  EXPECT_NEAR(std::stoll(e.created_at), static_cast<long long>(base::unix_now_secs()), 5);
  EXPECT_TRUE(log.contains("新秘密入保险箱 id=" + r.id + " kind=generated source=manual"));
  EXPECT_EQ(log.count("Tr0ub4dor"), 0u);
  // The same value again: same id, nothing new.
  EXPECT_EQ(vault_register_secret("Tr0ub4dor&3-horse", "password", "tool", "", "", "").id, r.id);
  EXPECT_EQ(list_vault_entries().size(), 1u);
}

TEST_F(SecretRegistrationTest, WhoMayUseAnEntryIsTheUsersDecision) {
  const struct {
    const char* kind;
    const char* source;
    bool usable;
  } fresh[] = {{"manual", "manual", false},
               {"generated", "manual", true},
               {"password", "tool", true},
               {"private_key", "detected", false},  // detected in text somebody else may have written
               {"password", "detected", false}};
  for (const auto& c : fresh) {
    SCOPED_TRACE(std::string(c.kind) + "/" + c.source);
    const auto id = vault_register_secret(std::string("value for ") + c.kind + c.source, c.kind, c.source, "", "", "").id;
    EXPECT_EQ(vault_lookup_value(id)->ai_usable, c.usable);
  }
  // Registering an existing value never changes its flag, whichever way.
  const auto manual = vault_register_secret("users own secret", "manual", "manual", "", "", "").id;
  EXPECT_EQ(vault_register_secret("users own secret", "token", "detected", "", "", "").id, manual);
  EXPECT_FALSE(vault_lookup_value(manual)->ai_usable);
  ASSERT_TRUE(vault_set_ai_usable(manual, true));
  vault_register_secret("users own secret", "manual", "manual", "", "", "");
  EXPECT_TRUE(vault_lookup_value(manual)->ai_usable);
}

TEST_F(SecretRegistrationTest, AnExistingEntryOnlyGainsWhatItLacks) {
  const auto id = vault_register_secret("shared-value-1", "manual", "manual", "", "kept note", "").id;
  vault_register_secret("shared-value-1", "password", "tool", "bob", "other note", "AI 生成");
  const auto e = only(list_vault_entries());
  EXPECT_EQ(e.id, id);
  EXPECT_EQ(e.kind, "manual");
  EXPECT_EQ(e.source, "manual");
  EXPECT_EQ(e.username, "bob");
  EXPECT_EQ(e.note, "kept note");
  EXPECT_EQ(e.category, "AI 生成");
}

TEST_F(SecretRegistrationTest, DetectedValuesSkipKnownDummyAndForbiddenOnes) {
  register_known_secret("  configured-api-token ");
  register_known_secret("   ");
  EXPECT_TRUE(is_known_secret("configured-api-token"));
  EXPECT_FALSE(is_known_secret("  configured-api-token "));
  EXPECT_FALSE(is_known_secret(""));
  EXPECT_EQ(register_detected_secret("configured-api-token", "token", "n"), "");
  EXPECT_EQ(register_detected_secret("your_password_here", "password", "n"), "");
  {
    auto scope = secret_scope_guard("系统日志", true);
    EXPECT_EQ(register_detected_secret("real-looking-Secret-42", "password", "n"), "");
  }
  EXPECT_TRUE(list_vault_entries().empty());

  const auto id = register_detected_secret("real-looking-Secret-42", "password", "来自 x");
  EXPECT_EQ(id, vault_entry_id("real-looking-Secret-42"));
  EXPECT_EQ(only(list_vault_entries()).source, "detected");
  EXPECT_EQ(register_detected_secret("real-looking-Secret-42", "password", "again"), id) << "matched, not new";
  EXPECT_EQ(take_secret_notices(), (std::vector<DetectionNotice>{{id, "password"}}));
  EXPECT_TRUE(take_secret_notices().empty());
}

TEST_F(SecretRegistrationTest, EachDrainTakesWhatArrivedSinceTheLastOne) {
  push_detection_notice("sg_a", "token");
  push_detection_notice("sg_b", "password");
  EXPECT_EQ(take_secret_notices(), (std::vector<DetectionNotice>{{"sg_a", "token"}, {"sg_b", "password"}}));
  EXPECT_TRUE(take_secret_notices().empty()) << "a second drain in a row finds nothing";
  push_detection_notice("sg_c", "api_key");
  EXPECT_EQ(take_secret_notices(), (std::vector<DetectionNotice>{{"sg_c", "api_key"}}));
  EXPECT_TRUE(take_secret_notices().empty());
}

TEST_F(SecretRegistrationTest, NoticeQueueKeepsTheNewestThirtyTwo) {
  for (int i = 1; i <= 33; ++i) push_detection_notice("sg_" + std::to_string(i), "token");
  const auto notices = take_secret_notices();
  ASSERT_EQ(notices.size(), 32u);
  EXPECT_EQ(notices.front().id, "sg_2");
  EXPECT_EQ(notices.back().id, "sg_33");
}

TEST_F(SecretRegistrationTest, ConcurrentRegistrationsOfOneValueMakeOneEntry) {
  std::vector<std::jthread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([] { vault_register_secret("raced-value-99", "password", "tool", "", "", ""); });
  threads.clear();
  EXPECT_EQ(list_vault_entries().size(), 1u);
}

}  // namespace
}  // namespace zelt::secret_guard
