#include "ai/session/tool_exec/result_processing.hpp"

#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/session_trace.hpp"
#include "ai/tool_catalog/registry/tool_def_lookup.hpp"
#include "ai/tool_verify/tool_call_summary.hpp"

namespace zelt::session {
namespace {

TEST(ResultReportsFailure, ShellExitLinesAndVerificationMarkers) {
  const struct {
    const char* tool;
    const char* text;
    bool expected;
  } cases[] = {
      {"run_shell_command", "exit=2\nboom", true},
      {"run_shell_command", "  exit= -1 \r\n", true},
      {"run_shell_command", "exit=0\nok", false},
      {"run_shell_command", "exit=abc", false},
      {"run_shell_command", "exit=99999999999", false},
      {"terminal_command", "exit=+3", true},
      {"run_shell_command", "ok\nexit=2", false},
      {"run_project_tests", "a\nb\n❌ 测试失败\n", true},
      {"run_project_tests", "1\n2\n3\n4\n❌ 测试失败", false},
      {"get_diagnostics", "❌ 存在诊断错误", true},
      {"read_file", "exit=2", false},
      // An exit code anywhere in a verification output decides before the markers.
      {"run_project_tests", "running\nexit_code: 1\nall passed", true},
      {"get_diagnostics", "exit_code: 0\n❌ 存在诊断错误", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + ": " + c.text);
    EXPECT_EQ(result_reports_failure(c.tool, c.text), c.expected);
  }
}

class StoringServices : public SessionServices {
 public:
  std::vector<std::string> journal;
  std::optional<std::uint64_t> stored_id;
  std::vector<FileResultSpill> stored;
  void journal_tool_outcome(Session&, std::string_view, std::string_view name, const nlohmann::json&,
                            std::string_view, std::string_view status) override {
    journal.push_back(std::string(name) + " " + std::string(status));
  }
  std::optional<std::uint64_t> memory_spill_with_file(Session&, const FileResultSpill& spill) override {
    stored.push_back(spill);
    return stored_id;
  }
};

struct ProcessingFixture : ::testing::Test {
  ProcessingFixture() {
    session.services = services;
    // The texts below are the Chinese ones; the default language follows the process locale.
    session.config.prompt_language = config::PromptLanguage::Zh;
  }
  chat::ToolCall call(std::string name, nlohmann::json args, std::string id = "c1") {
    chat::ToolCall c;
    c.id = std::move(id);
    c.function.name = std::move(name);
    c.function.arguments = args.dump();
    return c;
  }
  chat::ChatMessage run(const chat::ToolCall& c, tools::ToolCallResult result) {
    return process_tool_results(session, c, std::move(result), [this](std::string s) { status.push_back(s); });
  }
  std::shared_ptr<StoringServices> services = std::make_shared<StoringServices>();
  Session session;
  std::vector<std::string> status;
};

TEST_F(ProcessingFixture, AFailureGetsItsMessageUiLineAndNote) {
  const auto c = call("read_file", {{"path", "a.txt"}});
  const auto message = run(c, std::unexpected(provider::ApiError::tool("read_file", "没有这个文件")));
  EXPECT_EQ(message.role, "tool");
  EXPECT_EQ(message.tool_call_id, "c1");
  EXPECT_EQ(message.name, "read_file");
  // The tool's own error names the tool already: the message names it once.
  EXPECT_EQ(*message.content_text(), "工具 `read_file` 执行失败：没有这个文件");
  ASSERT_EQ(session.history().size(), 1u);
  EXPECT_EQ(session.history().back(), message);
  ASSERT_EQ(status.size(), 1u);
  // The line names the call by its summary, as its confirmation would, not by the catalogue's
  // description of the tool.
  EXPECT_EQ(status[0], verify::summarize_tool_call("read_file", {{"path", "a.txt"}}).text +
                           " ❌ 工具 `read_file` 错误: 没有这个文件");
  EXPECT_EQ(status[0].find(std::string(tools::lookup_tool_def("read_file")->builtin()->description)),
            std::string::npos)
      << status[0];
  EXPECT_EQ(session.ui_messages().back().text, status[0]);
  EXPECT_EQ(session.pending_system_notes.size(), 1u);
  EXPECT_EQ(services->journal, std::vector<std::string>{"read_file error"});
}

// Each failure names the tool once: the display text of an error of another kind (or of another
// tool) follows the tool's name as it is.
TEST_F(ProcessingFixture, AFailedCallNamesItsToolOnce) {
  const struct {
    const char* tool;
    provider::ApiError error;
    const char* message;
  } cases[] = {
      {"memory_fetch", provider::ApiError::tool("memory_fetch", "未找到 memory_id=7"),
       "工具 `memory_fetch` 执行失败：未找到 memory_id=7"},
      {"skill", provider::ApiError::tool("skill_run", "不存在"), "工具 `skill` 执行失败：工具 `skill_run` 错误: 不存在"},
      {"list_resources", provider::ApiError::network("断开"), "工具 `list_resources` 执行失败：网络错误: 断开"},
      {"session_control", provider::ApiError::other("不支持"), "工具 `session_control` 执行失败：不支持"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    const auto message = run(call(c.tool, nlohmann::json::object(), "f" + std::to_string(++n)), std::unexpected(c.error));
    EXPECT_EQ(*message.content_text(), c.message);
  }
}

// With the session trace on, each recorded outcome is a "tool" line with the call's id, agent,
// conversation and turn, its arguments redacted.
TEST_F(ProcessingFixture, EachOutcomeIsATraceLineOfItsCall) {
  std::filesystem::remove(session_trace_path());
  session.config.task.session_trace = true;
  session.agent_id = "developer";
  session.conversation_id = "conv-7";
  session.conversation.turn_count = 3;
  run(call("read_file", {{"path", "a.txt"}}, "c1"), std::string("内容"));
  run(call("read_file", {{"path", "b.txt"}}, "c2"), std::unexpected(provider::ApiError::tool("read_file", "没有")));
  std::ifstream in(session_trace_path());
  std::vector<nlohmann::json> details;
  for (std::string line; std::getline(in, line);) details.push_back(nlohmann::json::parse(line).at("detail"));
  std::filesystem::remove(session_trace_path());
  ASSERT_EQ(details.size(), 2u);
  EXPECT_EQ(details[0], (nlohmann::json{{"agent_id", "developer"}, {"args", R"({"path":"a.txt"})"}, {"call_id", "c1"},
                                        {"conversation_id", "conv-7"}, {"name", "read_file"}, {"ok", true},
                                        {"turn", 3}}));
  EXPECT_EQ(details[1].at("call_id"), "c2");
  EXPECT_EQ(details[1].at("ok"), false);
}

TEST_F(ProcessingFixture, AnUnavailableVerificationEnvironmentIsNotedWhenCriteriaAreInForce) {
  const std::string output = "\n无法执行测试：cargo: command not found\n";
  run(call("run_project_tests", nlohmann::json::object()), output);
  EXPECT_TRUE(session.pending_system_notes.empty());  // no completion criteria in force
  session.config.task.completion_criteria.tests_must_pass = true;
  run(call("run_project_tests", nlohmann::json::object(), "c2"), output);
  ASSERT_EQ(session.pending_system_notes.size(), 1u);
  EXPECT_EQ(session.pending_system_notes[0],
            "（验证环境不可用：无法执行测试：cargo: command not found。DoD 将放宽测试/诊断要求；请说明障碍、汇报已完成部分，"
            "勿反复重试验证。）");
}

TEST_F(ProcessingFixture, NovelResultsCountedOncePerDistinctText) {
  run(call("grep", nlohmann::json::object(), "a"), std::string("found it"));
  run(call("grep", nlohmann::json::object(), "b"), std::string("  found it \n"));
  run(call("grep", nlohmann::json::object(), "c"), std::string("已跳过（重复）"));
  run(call("grep", nlohmann::json::object(), "d"), std::string("工具执行失败 x"));
  run(call("grep", nlohmann::json::object(), "e"), std::string("   "));
  EXPECT_EQ(session.novel_result_count, 1u);
  session.novel_result_count = std::numeric_limits<std::uint64_t>::max();
  run(call("grep", nlohmann::json::object(), "f"), std::string("new"));
  EXPECT_EQ(session.novel_result_count, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(session.history().size(), 6u);
}

TEST_F(ProcessingFixture, MemoryFetchIsCutToItsLimitInTheSessionLanguage) {
  session.config.prompt_language = config::PromptLanguage::En;
  session.config.memory.max_tool_result_chars = 5000;
  const auto message = run(call("memory_fetch", nlohmann::json::object()), std::string(9000, 'm'));
  EXPECT_EQ(*message.content_text(),
            std::string(8000, 'm') +
                "\n\n…(memory_fetch result too long, truncated to 8000/9000 chars;read the source file in offset/limit "
                "chunks with read_file)");
  EXPECT_EQ(session.usage.ledger.memory_tokens_saved, 333u);
}

TEST_F(ProcessingFixture, FileResultsCachedWithTheirSuffixMaskedAndCapped) {
  services->stored_id = 77;
  session.cached_file_results.resize(kMaxCachedFileResults);
  session.cached_file_results.front().path = "oldest";
  const std::string secret = "OPENAI_API_KEY=sk-proj-ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd";
  const auto message = run(call("read_file", {{"path", "/nonexistent/.env"}}), secret);
  const auto& text = *message.content_text();
  constexpr std::string_view kSuffix = "\n\n（已缓存 · memory_id=77，可用 memory_fetch 重取）";
  ASSERT_TRUE(text.ends_with(kSuffix)) << text;
  const auto kept = text.substr(0, text.size() - kSuffix.size());
  EXPECT_EQ(kept.find("sk-proj-ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos) << kept;
  ASSERT_EQ(services->stored.size(), 1u);
  // What leaves for the memory store is masked like the tool message.
  EXPECT_EQ(services->stored[0].content.find("sk-proj-ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos)
      << services->stored[0].content;
  EXPECT_EQ(session.cached_file_results.size(), kMaxCachedFileResults);
  EXPECT_NE(session.cached_file_results.front().path, "oldest");
  // The cached length is that of the result text the model sees, after masking.
  EXPECT_EQ(session.cached_file_results.back(), (CachedFileResult{"/nonexistent/.env", 77, kept.size(), 0}));
}

TEST_F(ProcessingFixture, ScheduledEmailMarkOnlyInsideAScheduledTask) {
  run(call("send_email", nlohmann::json::object(), "a"), std::string("已通过配置的 SMTP 发送"));
  EXPECT_FALSE(session.email_sent);
  session.scheduled_context = nlohmann::json::object();
  run(call("send_email", nlohmann::json::object(), "b"), std::string("已通过配置的 SMTP 发送"));
  EXPECT_TRUE(session.email_sent);
}

}  // namespace
}  // namespace zelt::session

namespace zelt::session {
namespace {

// The document export's PDF request becomes one pending IDE action and its confirmation; the same
// text from another tool stays text.
TEST_F(ProcessingFixture, APdfExportRequestBecomesAnIdeAction) {
  const std::string request = "__PENDING_EXPORT_PDF__\nplan.pdf\nPlan\n---\n# Plan";
  const auto exported = run(call("export_document", {{"format", "pdf"}}), request);
  EXPECT_EQ(exported.content_text() ? *exported.content_text() : "", "已请求导出 PDF → plan.pdf");
  ASSERT_EQ(session.app_actions.size(), 1u);
  const auto* pdf = std::get_if<chat::app_action::ExportMarkdownPdf>(&session.app_actions[0]);
  ASSERT_NE(pdf, nullptr);
  EXPECT_EQ(pdf->content, "# Plan");

  const auto read = run(call("read_file", {{"path", "a.txt"}}, "c2"), request);
  ASSERT_TRUE(read.content_text());
  EXPECT_TRUE(read.content_text()->starts_with("__PENDING_EXPORT_PDF__")) << *read.content_text();
  EXPECT_EQ(session.app_actions.size(), 1u);
}

}  // namespace
}  // namespace zelt::session
