// A problem report filed by the model through the built program: `ai -y -m` against a scripted
// model that calls report_issue, with reports switched on, kept locally or posted to a second
// loopback server as the endpoint.
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "harness.hpp"

namespace zelt::testing {
namespace {

namespace fs = std::filesystem;
using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using http::testing::text_reply;
using http::testing::tool_reply;
using nlohmann::json;
using ::testing::HasSubstr;

// The details carry a token the report must not keep in clear.
constexpr const char* kSecret = "rpt-secret-token-98765";
constexpr const char* kReportCall =
    R"({"kind":"bug","severity":"high","summary":"保存后配置丢失","details":"点保存后重启，配置回到默认\nTOKEN=rpt-secret-token-98765"})";

class ProblemReportRoad : public AgentTest {
 protected:
  void start(const std::function<void(json&)>& report) {
    ASSERT_EQ(run_program(agent_binary(), {"config", "init"}, loopback_model_environment(data_dir()), project.path())
                  .exit_code,
              0);
    configure_scripted_model(data_dir(), model.url("/v1"), "zh", [&](json& config) {
      config["report"] = {{"enabled", true}};
      report(config["report"]);
    });
  }
  // One turn whose model files a report and then answers; the tool result the model got.
  std::string report_turn() {
    model.push(tool_reply("call_report", "report_issue", kReportCall));
    model.push(text_reply("已提交报告。"));
    const RunResult r = run_program(agent_binary(), {"ai", "-y", "-m", "帮我报告一个问题：保存后配置丢失"},
                                    loopback_model_environment(data_dir()), project.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(model.requests().size(), 2u) << r.out << r.err;
    if (model.requests().size() < 2) return {};
    return tool_result_in(json::parse(model.requests().at(1).body), "call_report");
  }
  // The id that a result "✅ 报告已提交：id=… · …" names.
  static std::string reported_id(const std::string& result) {
    const std::size_t at = result.find("id=");
    if (at == std::string::npos) return {};
    return result.substr(at + 3, 32);
  }

  ScriptedHttpServer model;
  TempDir project;
};

TEST_F(ProblemReportRoad, AReportKeptOnDisk) {
  start([](json&) {});
  const std::string result = report_turn();
  EXPECT_THAT(result, HasSubstr("✅ 报告已提交：id=")) << result;
  EXPECT_THAT(result, HasSubstr(" · channel=Local · 已保存本地报告: ")) << result;
  const std::string id = reported_id(result);
  ASSERT_EQ(id.size(), 32u) << result;
  const fs::path folder = data_dir() / "ai" / "reports" / id;
  const std::string markdown = read_file(folder / ("report-" + id + ".md"));
  EXPECT_TRUE(markdown.starts_with("# 故障报告 / Bug report\n\n- Report ID: " + id + "\n")) << markdown;
  EXPECT_THAT(markdown, HasSubstr("\n## Summary\n\n保存后配置丢失\n\n## 描述 / Details\n\n点保存后重启，配置回到默认\nTOKEN={{secret:"));
  for (const fs::path& file : {folder / ("report-" + id + ".md"), folder / ("report-" + id + ".json")})
    EXPECT_EQ(read_file(file).find(kSecret), std::string::npos) << file;
  EXPECT_THAT(markdown, HasSubstr("- Source: AI\n"));
  const json stored = json::parse(read_file(folder / ("report-" + id + ".json")));
  EXPECT_EQ(stored["severity"], "high");
  EXPECT_EQ(stored["component"], "ai");
  EXPECT_EQ(stored["agent"], "assistant");
  const json line = json::parse(read_file(data_dir() / "ai" / "reports" / "submitted.jsonl"));
  EXPECT_EQ(line["id"], id);
  EXPECT_EQ(line["channel"], "local");
}

TEST_F(ProblemReportRoad, AReportPostedToTheEndpoint) {
  ScriptedHttpServer endpoint;
  endpoint.push(ScriptedResponse::json(200, R"({"ok":true})"));
  start([&](json& report) { report["endpoint"] = endpoint.url("/intake"); });
  const std::string result = report_turn();
  EXPECT_THAT(result, HasSubstr(" · channel=Endpoint · 已提交到 " + endpoint.url("/intake"))) << result;
  ASSERT_EQ(endpoint.requests().size(), 1u);
  const auto posted = endpoint.requests()[0];
  EXPECT_EQ(posted.method, "POST");
  EXPECT_EQ(posted.target, "/intake");
  const json payload = json::parse(posted.body);
  const std::string id = reported_id(result);
  EXPECT_EQ(payload["id"], id);
  EXPECT_EQ(payload["source"], "ai");
  EXPECT_EQ(payload["envelope"],
            json::parse(read_file(data_dir() / "ai" / "reports" / id / ("report-" + id + ".json"))));
  EXPECT_TRUE(payload["text"].get<std::string>().starts_with("# 故障报告 / Bug report\n\n"));
  EXPECT_EQ(posted.body.find(kSecret), std::string::npos);
}

}  // namespace
}  // namespace zelt::testing
