#include "ai/slash/org_command.hpp"

#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "ai/permissions/approval_ticket.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/slash/slash_listings.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::slash {
namespace {

namespace fs = std::filesystem;

// The organisations of the project as the agent organisation model would give them.
class OrgSlashServices : public SlashServices {
 public:
  Result<std::vector<std::string>> org_names(session::Session&, std::string_view) override {
    return std::vector<std::string>{"acme"};
  }
  Result<OrgFacts> load_org(session::Session&, std::string_view, std::string_view) override {
    return OrgFacts{{"assistant"}, false};
  }
};

// Organisation folders through the checked name helper; the binding loads an organisation by
// its id; saves are counted.
class OrgSessionServices : public session::SessionServices {
 public:
  int persists = 0;
  void persist_conversation(session::Session&) override { ++persists; }
  Result<fs::path> org_dir(const session::Session&, std::string_view root, std::string_view org_id) override {
    auto dir = permissions::org_dir(root, org_id);
    if (!dir) return std::unexpected(Error(dir.error()));
    return *dir;
  }
  Result<agent_org::ResolvedOrg> resolve_current_org(session::Session&, std::string_view,
                                                     std::string_view org_id) override {
    agent_org::ResolvedOrg org;
    org.definition.id = std::string(org_id);
    return org;
  }
};

class OrgCommandTest : public ::testing::Test {
 protected:
  OrgCommandTest() {
    fs::create_directories(project_.path() / ".zelt-agent" / "org" / "acme");
    std::ofstream(project_.path() / ".zelt-agent" / "org" / "acme" / "org.json") << "{}";
    session_.services = services_;
    session_.config.project_root = project_.path().string();
    session_.config.prompt_language = config::PromptLanguage::Zh;
  }
  std::string reply(const OrgArgument& argument) { return org_binding_command_reply(session_, argument, slash_); }
  std::string status() { return org_binding_text(session_, slash_); }
  void english() { session_.config.prompt_language = config::PromptLanguage::En; }

  zelt::testing::ScopedTempDir project_;
  std::shared_ptr<OrgSessionServices> services_ = std::make_shared<OrgSessionServices>();
  OrgSlashServices slash_;
  session::Session session_;
};

TEST_F(OrgCommandTest, ABareOrgShowsTheStatusAlone) {
  EXPECT_EQ(reply(OrgShow{}), status());
  english();
  EXPECT_EQ(reply(OrgShow{}), status());
  EXPECT_TRUE(status().starts_with("Session org: none"));
}

TEST_F(OrgCommandTest, BindingNamesTheOrganisationInBothLanguages) {
  for (bool en : {false, true}) {
    SCOPED_TRACE(en ? "English" : "Chinese");
    session_.org_id.reset();
    if (en) english();
    const std::string text = reply(OrgBind{"acme"});
    EXPECT_EQ(session_.org_id, "acme");
    EXPECT_EQ(text, std::string(en ? "✅ Session bound to org" : "✅ 当前会话已绑定 org") + " `acme`\n" + status());
  }
}

TEST_F(OrgCommandTest, AFailedBindingKeepsThePreviousOneAndSaysWhy) {
  session_.org_id = "acme";
  const std::string missing = reply(OrgBind{"ghost"});
  EXPECT_EQ(missing, "⚠️ 绑定失败：团队 `ghost` 不存在（项目 " + project_.path().string() +
                         "）；用 `zelt-agent org list` 查看可用团队\n\n" + status());
  EXPECT_EQ(session_.org_id, "acme");

  english();
  // An id that would leave the organisation folder never becomes a path.
  const std::string escaping = reply(OrgBind{"../../etc"});
  EXPECT_EQ(escaping, "⚠️ Bind failed: 非法 id `../../etc`（只允许字母/数字/-/_）\n\n" + status());
  EXPECT_EQ(session_.org_id, "acme");
  EXPECT_FALSE(fs::exists(project_.path() / ".zelt-agent" / "etc"));
}

TEST_F(OrgCommandTest, UnbindingClearsAndSavesOnlyAConversationWithMessages) {
  const struct {
    const char* name;
    bool bound;
    bool messages;
    bool english;
    int persists;
  } cases[] = {
      {"no binding, no messages", false, false, false, 0},
      {"bound, no messages", true, false, true, 0},
      {"bound, with messages", true, true, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    services_->persists = 0;
    session_.config.prompt_language = c.english ? config::PromptLanguage::En : config::PromptLanguage::Zh;
    if (c.bound) session_.org_id = "acme";
    session_.current_org = "acme detail";
    session_.mutable_history().clear();
    if (c.messages) session_.mutable_history().push_back(chat::text_message("user", "hi"));
    const std::string text = reply(OrgUnbind{});
    EXPECT_FALSE(session_.org_id);
    EXPECT_FALSE(session_.current_org);
    EXPECT_EQ(services_->persists, c.persists);
    EXPECT_EQ(text, std::string(c.english ? "✅ Session org binding cleared; multi-org projects will no longer "
                                            "auto-charge or hard-stop."
                                          : "✅ 已解除当前会话的 org 绑定；多 org 项目将不再自动记账/硬停。") +
                        "\n" + status());
  }
}

}  // namespace
}  // namespace zelt::slash
