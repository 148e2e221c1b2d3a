#include "ai/tool_catalog/execute/extension_invocation.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/tool_catalog/execute/ide_tool_executor.hpp"

namespace zelt::tools {
namespace {

// An IDE that answers every extension call with a fixed outcome and keeps what it was asked.
class RecordingIde : public IdeToolExecutor {
 public:
  explicit RecordingIde(IdeToolOutcome answer) : answer_(std::move(answer)) {}
  IdeToolOutcome invoke(std::string_view tool_name, const nlohmann::json& arguments) override {
    calls.emplace_back(std::string(tool_name), arguments);
    return answer_;
  }
  std::vector<std::pair<std::string, nlohmann::json>> calls;

 private:
  IdeToolOutcome answer_;
};

class ExtensionInvocation : public ::testing::Test {
 protected:
  void TearDown() override {
    clear_ide_tool_executor();
    install_email_extension({});
  }
};

using Outcome = std::expected<std::pair<std::string, std::string>, std::string>;

TEST_F(ExtensionInvocation, WithoutAnIdeOtherExtensionsGetTheConnectionNoteAsOutput) {
  for (const std::string id : {"database", "Email", ""}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(invoke_extension_tool(id, "run"),
              (Outcome{std::pair{id, "工具 " + id + " 需要 IDE 连接（pelora-zelt）"}}));
  }
}

TEST_F(ExtensionInvocation, TheIdeRunsEveryIdButEmailAndItsAnswerIsPassedOn) {
  auto ide = std::make_shared<RecordingIde>(IdeToolOutcome::output("ok"));
  register_ide_tool_executor(ide);
  install_email_extension([](std::string_view) { return std::expected<std::string, std::string>("mailed"); });
  EXPECT_EQ(invoke_extension_tool("Email", ""), (Outcome{std::pair{std::string("Email"), std::string("ok")}}));
  ASSERT_EQ(ide->calls.size(), 1u);
  EXPECT_EQ(ide->calls[0].first, "invoke_extension");
  EXPECT_EQ(ide->calls[0].second, (nlohmann::json{{"extension_id", "Email"}, {"action", ""}}));

  register_ide_tool_executor(std::make_shared<RecordingIde>(IdeToolOutcome::failure("no such extension")));
  EXPECT_EQ(invoke_extension_tool("x", "a"), Outcome{std::unexpected(std::string("no such extension"))});
}

TEST_F(ExtensionInvocation, EmailRunsLocallyWithOrWithoutAnIde) {
  std::vector<std::string> actions;
  install_email_extension([&](std::string_view action) -> std::expected<std::string, std::string> {
    actions.emplace_back(action);
    if (action == "bad") return std::unexpected(std::string("IMAP 登录失败"));
    return "3 封新邮件";
  });
  EXPECT_EQ(invoke_extension_tool("email", "list"), (Outcome{std::pair{std::string("email"), std::string("3 封新邮件")}}));
  auto ide = std::make_shared<RecordingIde>(IdeToolOutcome::output("from ide"));
  register_ide_tool_executor(ide);
  EXPECT_EQ(invoke_extension_tool("email", "bad"), Outcome{std::unexpected(std::string("IMAP 登录失败"))});
  EXPECT_TRUE(ide->calls.empty());
  EXPECT_EQ(actions, (std::vector<std::string>{"list", "bad"}));
}

TEST_F(ExtensionInvocation, EmailWithoutItsExtensionIsAnError) {
  const auto outcome = invoke_extension_tool("email", "list");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "邮件扩展（email）在此构建中不可用");
}

}  // namespace
}  // namespace zelt::tools

namespace zelt::tools {
namespace {

using Text = std::expected<std::string, std::string>;

TEST_F(ExtensionInvocation, TheExtensionRoadOfOtherToolsRefusesWithoutAnIde) {
  EXPECT_EQ(invoke_extension_or_refuse("database", "execute_query:SELECT 1"),
            Text(std::unexpected(std::string("工具 database 需要 IDE 连接（pelora-zelt）"))));
  register_ide_tool_executor(std::make_shared<RecordingIde>(IdeToolOutcome::output("id\n1")));
  EXPECT_EQ(invoke_extension_or_refuse("database", "execute_query:SELECT 1"), Text("id\n1"));
  EXPECT_EQ(invoke_extension_output("database", "x"), Text("id\n1"));
}

}  // namespace
}  // namespace zelt::tools
