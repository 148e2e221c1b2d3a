// The forge settings file in a temporary data directory and the forge secrets in a private
// keyring (a session bus and keyring daemon of the test's own).
#include "git/git_settings.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "base/testing/private_session_bus.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "git/forge/testing/forge_keyring.hpp"

namespace zelt::git {
namespace {

using platform::CredentialError;
using platform::CredentialFailure;

void write_file(const std::filesystem::path& path, std::string_view text) { std::ofstream(path) << text; }

TEST(GitUiStateFile, AnyFaultGivesTheEmptyStateAndLeavesTheFile) {
  zelt::testing::ScopedTempDir folder;
  const auto path = folder / "git.json";
  EXPECT_EQ(load_git_ui_state(path).credentials.size(), 0u);

  constexpr std::string_view kGood = R"({"future_key": 1, "credentials": [
      {"id": "c1", "label": "Work", "host": "gl.example:8443", "username": "me", "colour": "red"}],
    "active_cred": "c1", "bindings": [{"repo": "h/o/n", "cred_id": ""}],
    "last_namespaces": [{"host": "h", "namespace": "grp"}]})";
  write_file(path, kGood);
  const GitUiState good = load_git_ui_state(path);
  ASSERT_EQ(good.credentials.size(), 1u);
  EXPECT_EQ(good.credentials[0].host, "gl.example:8443");
  EXPECT_EQ(good.active_cred, "c1");
  EXPECT_EQ(good.github.host, "") << "a missing github object";
  EXPECT_EQ(good.bindings.size(), 1u);
  EXPECT_EQ(good.last_namespaces[0].name_space, "grp");

  const char* broken[] = {
      R"({"credentials": [{"id": "c1", "host": "h", "username": "u"}], "active_cred": "c1"})",  // no label
      R"({"active_cred": "a", "active_cred": "b"})",                                             // a key twice
      R"({"active_cred": "a", "bindings": null})",
      R"({"active_cred": "a"} trailing)",
      R"({"active_cred": 5})",
      "\xff\xfe{}",
      "",
  };
  for (const char* text : broken) {
    SCOPED_TRACE(text);
    write_file(path, text);
    const GitUiState state = load_git_ui_state(path);
    EXPECT_EQ(state.active_cred, "");
    EXPECT_TRUE(state.credentials.empty());
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text) << "the file is never rewritten";
  }
}

TEST(GitUiStateFile, LastNamespaceOfAHost) {
  GitUiState state;
  state.last_namespaces = {{"gl.example", "   "}, {"GL.example", "upper"}, {"gl.example", " team "}, {"gl.example", "later"}};
  EXPECT_EQ(last_namespace_for_host(state, "  gl.example "), " team ");
  EXPECT_EQ(last_namespace_for_host(state, "Gl.Example"), std::nullopt);
  EXPECT_EQ(last_namespace_for_host(state, "other"), std::nullopt);
  EXPECT_EQ(cred_entry_names("c 1"), (std::pair<std::string, std::string>{"git.cred.c 1.password", "git.cred.c 1.token"}));
  EXPECT_EQ(cred_entry_names(""), (std::pair<std::string, std::string>{"git.github.password", "git.github.token"}));
}

// The forge secrets of the test process's private keyring (ids differ per test).
class ForgeSecrets : public ::testing::Test {
 protected:
  void SetUp() override {
    store = testing::forge_keyring();
    if (store == nullptr) GTEST_SKIP() << "no private keyring could be started";
  }
  static void put(const std::string& entry, const std::string& secret) {
    ASSERT_TRUE(testing::put_forge_secret(entry, secret));
  }
  platform::CredentialStore* store = nullptr;
};

// A store whose token entries fail as an unreadable entry does, the rest read from `real`.
class TokensUnreadable : public platform::CredentialStore {
 public:
  explicit TokensUnreadable(platform::CredentialStore& real) : real_(real) {}
  bool available() override { return real_.available(); }
  std::expected<std::string, CredentialError> get_secret(std::string_view service, std::string_view account) override {
    if (account.ends_with(".token")) return std::unexpected(CredentialError{CredentialFailure::Failed, "undecodable"});
    return real_.get_secret(service, account);
  }
  std::expected<void, CredentialError> set_secret(std::string_view, std::string_view, std::string_view) override {
    return std::unexpected(CredentialError{CredentialFailure::Failed, "read-only"});
  }

 private:
  platform::CredentialStore& real_;
};

TEST_F(ForgeSecrets, TheTokenOfACredential) {
  put("git.cred.spaces.token", "   ");
  put("git.cred.spaces.password", "pw-1");
  put("git.cred.padded.token", "  tok-2  ");
  put("git.cred.padded.password", "unused");
  put("git.cred.empty.token", "");
  put("git.cred.pwonly.password", "pw-3");
  put("git.github.token", "legacy-tok");

  const struct {
    const char* id;
    std::expected<std::string, std::string> token;
  } cases[] = {
      {"spaces", "pw-1"},                                   // a blank token: the password
      {"padded", "  tok-2  "},                              // kept as stored
      {"empty", std::unexpected(std::string(kNoTokenMessage))},
      {"missing", std::unexpected(std::string(kNoTokenMessage))},
      {"pwonly", "pw-3"},
      {"", "legacy-tok"},                                   // the older single-GitHub entries
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const auto token = resolve_cred_token(c.id, *store);
    if (c.token) {
      ASSERT_TRUE(token) << token.error();
      EXPECT_EQ(token->reveal(), *c.token);
    } else {
      EXPECT_EQ(token.error(), c.token.error());
    }
  }
  const auto empty = read_secret_entry("git.cred.empty.token", *store);
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->has_value()) << "a stored empty text is absent";
  EXPECT_FALSE(read_cred_token("missing", *store).read_failed);
}

TEST_F(ForgeSecrets, ATokenTheStoreCannotGiveIsNeverReplacedByThePassword) {
  put("git.cred.unreadable.password", "pw-4");
  TokensUnreadable failing(*store);
  EXPECT_TRUE(read_cred_token("unreadable", failing).read_failed);
  EXPECT_EQ(resolve_cred_token("unreadable", failing).error(), kTokenUnreadableMessage);
  EXPECT_EQ(resolve_cred_token("nopassword", failing).error(), kNoTokenMessage);
}

// A keyring of its own, frozen (a process reaches one session bus only: this test runs alone, as
// every test does under CTest).
TEST(FrozenKeyring, IsGivenUpWithinTheTimeLimit) {
  if (!std::filesystem::exists("/usr/bin/gnome-keyring-daemon")) GTEST_SKIP() << "no keyring daemon installed";
  zelt::testing::PrivateBus own;
  zelt::testing::BusAddress here(own.address().c_str());
  ASSERT_TRUE(own.start_answering_keyring());
  auto impatient = platform::make_secret_service_store(std::chrono::milliseconds(300));
  ASSERT_TRUE(impatient->available());
  ASSERT_TRUE(impatient->set_secret(kForgeSecretService, "git.cred.frozen.password", "pw-5"));
  own.freeze_keyring();
  const auto started = std::chrono::steady_clock::now();
  const SecretRead token = read_cred_token("frozen", *impatient);
  EXPECT_TRUE(token.read_failed);
  EXPECT_EQ(resolve_cred_token("frozen", *impatient).error(), kNoTokenMessage) << "the password is unreadable too";
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

}  // namespace
}  // namespace zelt::git
