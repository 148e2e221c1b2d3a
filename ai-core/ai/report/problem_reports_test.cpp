#include "ai/report/problem_reports.hpp"

#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config_store/config_store.hpp"
#include "ai/secret_guard/secret_registration.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/platform/build_platform.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "base/time.hpp"
#include "log/log.hpp"
#include "log/panic_hook.hpp"
#include "mail/testing/real_mail_servers.hpp"

namespace zelt::report {
namespace {

namespace fs = std::filesystem;
using config::ReportChannel;
using config::ReportKind;
using config::ReportRecord;
using config::ReportRequest;
using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using nlohmann::json;

// A secret the secret guard knows (as it knows a configured key), wherever it stands.
constexpr const char* kSecret = "rpt-secret-token-98765";

// A data folder of its own with reports switched on, and a log file whose lines a test writes.
class ProblemReports : public ::testing::Test {
 protected:
  ProblemReports() {
    secret_guard::register_known_secret(kSecret);
    configure([](config::AiConfig&) {});
    write_log_lines(3);
  }

  void configure(const std::function<void(config::AiConfig&)>& change) {
    config::AiConfig config = config_store::load_ai_config();
    config.report.enabled = true;
    change(config);
    ASSERT_TRUE(config_store::save_ai_config(config));
  }
  // "line 1" … "line N", each ending in a line feed.
  void write_log_lines(int count, std::size_t width = 0) {
    std::string text;
    for (int i = 1; i <= count; ++i) {
      std::string line = "line " + std::to_string(i);
      if (line.size() < width) line.append(width - line.size(), 'x');
      text += line + "\n";
    }
    zelt::testing::write_file(log::current_log_path(), text);
  }
  static json stored_json(const config::ReportOutcome& outcome) {
    return json::parse(zelt::testing::read_file(outcome.path.parent_path() / ("report-" + outcome.report_id + ".json")));
  }
  static std::vector<json> submitted_lines() {
    std::vector<json> lines;
    const std::string text = zelt::testing::read_file(reports_submitted_path());
    for (std::size_t start = 0; start < text.size();) {
      const std::size_t end = text.find('\n', start);
      lines.push_back(json::parse(text.substr(start, end - start)));
      start = end + 1;
    }
    return lines;
  }

  zelt::testing::ScopedTempDir dir_;
  zelt::testing::ScopedEnv data_{"ZELT_DATA_DIR", dir_.path().string()};
};

TEST_F(ProblemReports, RecordFieldsFromRequestAndSettings) {
  const std::string long_line(300, 'a');
  const struct {
    const char* name;
    std::function<void(ReportRequest&, config::AiConfig&)> arrange;
    std::function<void(const ReportRecord&, const json&)> check;
  } cases[] = {
      {"summary from the first visible line",
       [](ReportRequest& r, config::AiConfig&) { r.details = "\n   \n\t  保存后配置丢失  \nsecond"; },
       [](const ReportRecord& rec, const json&) { EXPECT_EQ(rec.summary, "保存后配置丢失"); }},
      {"a blank bug", [](ReportRequest& r, config::AiConfig&) { r.details = "  \n "; },
       [](const ReportRecord& rec, const json&) { EXPECT_EQ(rec.summary, "Bug report"); }},
      {"blank feedback", [](ReportRequest& r, config::AiConfig&) { r.kind = ReportKind::Feedback; },
       [](const ReportRecord& rec, const json&) { EXPECT_EQ(rec.summary, "Feedback"); }},
      {"a long first line", [&](ReportRequest& r, config::AiConfig&) { r.details = long_line + "\nmore"; },
       [&](const ReportRecord& rec, const json&) { EXPECT_EQ(rec.summary, long_line.substr(0, 200)); }},
      {"a given summary is trimmed",
       [](ReportRequest& r, config::AiConfig&) {
         r.summary = "  s  ";
         r.details = " d ";
       },
       [](const ReportRecord& rec, const json&) {
         EXPECT_EQ(rec.summary, "s");
         EXPECT_EQ(rec.details, "d");
       }},
      {"logs left out by the request",
       [](ReportRequest& r, config::AiConfig&) { r.include_logs = false; },
       [](const ReportRecord& rec, const json& j) {
         EXPECT_EQ(rec.log_tail, "");
         EXPECT_EQ(j["artifacts"], json::array({"report-" + rec.id + ".json"}));
       }},
      {"logs left out by the settings",
       [](ReportRequest&, config::AiConfig& c) { c.report.include_logs = false; },
       [](const ReportRecord& rec, const json& j) {
         EXPECT_EQ(rec.log_tail, "");
         EXPECT_EQ(j["artifacts"].size(), 1u);
       }},
      {"logs included",
       [](ReportRequest& r, config::AiConfig&) { r.log_lines = 2; },
       [](const ReportRecord& rec, const json& j) {
         EXPECT_EQ(rec.log_tail, "line 2\nline 3");
         EXPECT_EQ(j["artifacts"], json::array({"report-" + rec.id + ".json", "logs-" + rec.id + ".log"}));
       }},
      {"no log lines", [](ReportRequest& r, config::AiConfig&) { r.log_lines = 0; },
       [](const ReportRecord& rec, const json&) { EXPECT_EQ(rec.log_tail, ""); }},
      {"no configuration", [](ReportRequest& r, config::AiConfig&) { r.include_config = false; },
       [](const ReportRecord& rec, const json&) { EXPECT_EQ(rec.config_redacted, "{}"); }},
      {"empty parts left out, build null",
       [](ReportRequest&, config::AiConfig& c) { c.model = " "; },
       [](const ReportRecord&, const json& j) {
         for (const char* key : {"component", "steps", "expected", "actual", "agent", "model", "backend"})
           EXPECT_FALSE(j.contains(key)) << key;
         EXPECT_TRUE(j.at("build").is_null());
       }},
      {"the configuration's model", [](ReportRequest&, config::AiConfig& c) { c.model = " cfg-model "; },
       [](const ReportRecord& rec, const json&) { EXPECT_EQ(rec.model, "cfg-model"); }},
      {"the request's model and app",
       [](ReportRequest& r, config::AiConfig& c) {
         c.model = "cfg-model";
         r.model = "req-model";
         r.app = " MyApp ";
       },
       [](const ReportRecord& rec, const json&) {
         EXPECT_EQ(rec.model, "req-model");
         EXPECT_EQ(rec.app, " MyApp ");
       }},
      {"secrets in the texts are masked",
       [](ReportRequest& r, config::AiConfig&) {
         r.details = std::string("TOKEN=") + kSecret;
         r.steps = std::string("export API_TOKEN=") + kSecret;
       },
       [](const ReportRecord&, const json& j) { EXPECT_EQ(j.dump().find(kSecret), std::string::npos) << j.dump(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReportRequest request;
    config::AiConfig config = config_store::load_ai_config();
    config.report.enabled = true;
    c.arrange(request, config);
    const ReportRecord record = build_report_record(request, config);
    EXPECT_EQ(record.id.size(), 32u);
    EXPECT_EQ(record.id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(record.app.empty() ? "" : record.app, request.app.empty() ? std::string(kDefaultReportApp) : request.app);
    EXPECT_EQ(record.version, "1.0.0");
    EXPECT_EQ(record.os, std::string(platform::build_os_family()) + " " + std::string(platform::build_arch()));
    c.check(record, record::to_json(record));
  }
}

TEST_F(ProblemReports, LocaleFromRequestEnvironmentOrUnknown) {
  const config::AiConfig config = config_store::load_ai_config();
  ReportRequest request;
  {
    zelt::testing::ScopedEnv lang{"LANG", std::nullopt};
    EXPECT_EQ(build_report_record(request, config).locale, "unknown");
  }
  zelt::testing::ScopedEnv lang{"LANG", "zh_CN.UTF-8"};
  EXPECT_EQ(build_report_record(request, config).locale, "zh_CN.UTF-8");
  request.locale = "en-US";
  EXPECT_EQ(build_report_record(request, config).locale, "en-US");
}

TEST_F(ProblemReports, RedactedConfigurationMasksSecrets) {
  configure([](config::AiConfig& c) {
    c.api_profiles.resize(1);
    c.api_profiles[0].id = "p";
    c.api_profiles[0].api_key = "sk-very-secret-key";
  });
  const std::string text = redacted_config_text();
  EXPECT_EQ(text.find("sk-very-secret-key"), std::string::npos);
  EXPECT_NE(text.find("\"***\""), std::string::npos);
  EXPECT_TRUE(text.starts_with("{\n  \""));
}

TEST_F(ProblemReports, MarkdownOfAnEmptyReportAndOfAFullOne) {
  ReportRecord r;
  r.id = "abc";
  r.created_at = "2026-01-02T03:04:05+08:00";
  r.app = "Pelora Zelt";
  r.version = "1.0.0";
  r.os = "linux x86_64";
  r.locale = "unknown";
  r.summary = "Bug report";
  r.config_redacted = "{}";
  EXPECT_EQ(render_report_markdown(r),
            "# 故障报告 / Bug report\n\n- Report ID: abc\n- Time: 2026-01-02T03:04:05+08:00\n- Kind: Bug\n"
            "- Severity: Medium\n- Source: User\n- App: Pelora Zelt 1.0.0\n- OS: linux x86_64\n- Locale: unknown\n"
            "\n## Summary\n\nBug report\n\n");

  r.kind = ReportKind::Feedback;
  r.severity = config::Severity::Critical;
  r.source = config::ReportSource::Ai;
  r.component = "ai";
  r.agent = "assistant";
  r.model = "m";
  r.backend = "b";
  r.details = "d";
  r.steps = "s";
  r.actual = "a";
  r.log_tail = "l1\nl2";
  r.config_redacted = "{\n  \"x\": 1\n}";
  r.artifacts = {"report-abc.json", "logs-abc.log"};
  EXPECT_EQ(render_report_markdown(r),
            "# 反馈与建议 / Feedback\n\n- Report ID: abc\n- Time: 2026-01-02T03:04:05+08:00\n- Kind: Feedback\n"
            "- Severity: Critical\n- Source: AI\n- App: Pelora Zelt 1.0.0\n- OS: linux x86_64\n- Locale: unknown\n"
            "- Component: ai\n- AI: agent=assistant · model=m · backend=b\n"
            "\n## Summary\n\nBug report\n\n## 描述 / Details\n\nd\n\n## 复现步骤 / Steps\n\ns\n\n"
            "## 期望与实际 / Expected vs Actual\n\n- Actual: a\n\n"
            "## 最近日志 / Recent logs\n\n```text\nl1\nl2\n```\n\n"
            "## 配置摘要（已脱敏） / Config\n\n```json\n{\n  \"x\": 1\n}\n```\n\n"
            "## 附件 / Artifacts\n\n- report-abc.json\n- logs-abc.log\n");
  r.agent.reset();
  r.backend.reset();
  EXPECT_NE(render_report_markdown(r).find("- AI: model=m\n"), std::string::npos);
}

TEST_F(ProblemReports, DisabledReportsWriteNothing) {
  configure([](config::AiConfig& c) { c.report.enabled = false; });
  EXPECT_EQ(submit_report({}).error(), "报告功能已禁用（config.report.enabled=false）");
  EXPECT_FALSE(fs::exists(reports_dir()));
  // A configuration without a `report` key has reports off.
  zelt::testing::write_file(config_store::ai_config_path(), "{}");
  EXPECT_EQ(submit_report({}).error(), "报告功能已禁用（config.report.enabled=false）");
}

TEST_F(ProblemReports, LocalDeliveryAndTheChannelChoice) {
  const struct {
    const char* name;
    std::function<void(config::AiConfig&)> settings;
    ReportChannel channel;
  } cases[] = {
      {"auto without endpoint or SMTP", [](config::AiConfig& c) { c.report.endpoint = "   "; }, ReportChannel::Local},
      {"auto with incomplete SMTP",
       [](config::AiConfig& c) {
         c.email.smtp_host = "127.0.0.1";
         c.email.smtp_port = 25;
       },
       ReportChannel::Local},
      {"local as configured",
       [](config::AiConfig& c) {
         c.report.channel = ReportChannel::Local;
         c.report.endpoint = "http://127.0.0.1:1/never";
       },
       ReportChannel::Local},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    configure(c.settings);
    const auto outcome = submit_report({.details = "保存后配置丢失"});
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->channel, c.channel);
    EXPECT_EQ(outcome->path, reports_dir() / outcome->report_id / ("report-" + outcome->report_id + ".md"));
    EXPECT_EQ(outcome->message, "已保存本地报告: " + outcome->path.string());
    EXPECT_FALSE(outcome->mail_reference);
    EXPECT_TRUE(zelt::testing::read_file(outcome->path).starts_with("# 故障报告 / Bug report\n\n"));
    EXPECT_EQ(stored_json(*outcome)["id"], outcome->report_id);
    EXPECT_EQ(submitted_lines().back()["channel"], "local");
    EXPECT_EQ(submitted_lines().back()["id"], outcome->report_id);
  }
}

TEST_F(ProblemReports, LogAttachmentSize) {
  write_log_lines(100, 99);  // 100 lines of 100 bytes with their line feeds
  const struct {
    std::uint64_t limit;
    std::size_t size;
  } cases[] = {{0, 1024}, {1000, 1024}, {4096, 4096}, {1'000'000, 9999}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    configure([&](config::AiConfig& config) {
      config.report.channel = ReportChannel::Local;
      config.report.max_attachment_bytes = c.limit;
    });
    const auto outcome = submit_report({});
    ASSERT_TRUE(outcome) << outcome.error();
    const std::string attached =
        zelt::testing::read_file(outcome->path.parent_path() / ("logs-" + outcome->report_id + ".log"));
    EXPECT_EQ(attached.size(), c.size);
    EXPECT_TRUE(stored_json(*outcome)["log_tail"].get<std::string>().ends_with(attached));
  }
  configure([](config::AiConfig& config) { config.report.attach_log_file = false; });
  const auto outcome = submit_report({});
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(fs::exists(outcome->path.parent_path() / ("logs-" + outcome->report_id + ".log")));
  EXPECT_EQ(stored_json(*outcome)["artifacts"].size(), 1u);
}

TEST_F(ProblemReports, EndpointDeliveryAndItsFailures) {
  ScriptedHttpServer endpoint;
  configure([&](config::AiConfig& c) {
    c.report.channel = ReportChannel::Auto;
    c.report.endpoint = " " + endpoint.url("/reports") + " ";
  });
  endpoint.push(ScriptedResponse::json(201, "{}"));
  const auto sent = submit_report({.details = std::string(" 密钥 TOKEN=") + kSecret + " "});
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_EQ(sent->channel, ReportChannel::Endpoint);
  EXPECT_EQ(sent->message, "已提交到 " + endpoint.url("/reports"));
  EXPECT_FALSE(sent->mail_reference);
  ASSERT_EQ(endpoint.requests().size(), 1u);
  const auto request = endpoint.requests()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/reports");
  EXPECT_EQ(request.body.find(kSecret), std::string::npos);
  // The keys in byte order as they were written, and the envelope the stored record.
  const json payload = json::parse(request.body);
  std::vector<std::string> keys;
  const auto ordered = nlohmann::ordered_json::parse(request.body);
  for (const auto& [key, value] : ordered.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"app", "envelope", "id", "kind", "note", "severity", "source", "text",
                                            "version"}));
  EXPECT_EQ(payload["envelope"], stored_json(*sent));
  EXPECT_EQ(payload["text"], zelt::testing::read_file(sent->path));
  EXPECT_TRUE(payload["note"].get<std::string>().starts_with(" 密钥 ")) << payload["note"];
  EXPECT_EQ(payload["kind"], "bug");
  EXPECT_EQ(submitted_lines().back()["channel"], "endpoint");

  const auto failed_with = [&](const ScriptedResponse& reply) {
    endpoint.push(reply);
    const auto failed = submit_report({});
    EXPECT_FALSE(failed);
    return failed ? std::string() : failed.error();
  };
  const auto saved_part = [](const std::string& error) {
    const std::size_t at = error.find("；报告已保存到 ");
    return at == std::string::npos ? std::string() : error.substr(0, at);
  };
  const std::string not_found = failed_with(ScriptedResponse::json(404, "{}"));
  EXPECT_EQ(saved_part(not_found), "提交失败: HTTP 404 Not Found") << not_found;
  EXPECT_TRUE(not_found.ends_with("）")) << not_found;
  EXPECT_NE(not_found.find(".md（目录 " + reports_dir().string() + "/"), std::string::npos) << not_found;

  // A redirect is an answer, not followed: the report goes only to the configured address.
  ScriptedResponse redirect = ScriptedResponse::json(302, "{}");
  redirect.headers.push_back({"Location", endpoint.url("/elsewhere")});
  EXPECT_EQ(saved_part(failed_with(redirect)), "提交失败: HTTP 302 Found");
  EXPECT_EQ(endpoint.requests().size(), 3u);
  EXPECT_EQ(submitted_lines().size(), 1u);

  configure([](config::AiConfig& c) {
    c.report.channel = ReportChannel::Endpoint;
    c.report.endpoint.reset();
  });
  const auto missing = submit_report({});
  ASSERT_FALSE(missing);
  EXPECT_EQ(saved_part(missing.error()), "报告接收端点未配置");
}

TEST_F(ProblemReports, EmailDeliveryThroughARealServer) {
  if (auto why = mail::testing::real_mail_servers_unavailable()) GTEST_SKIP() << *why;
  auto started = mail::testing::RealMailServers::start(
      {{"agent@test.example", "agent-pass"}, {"makers@test.example", ""}});
  ASSERT_TRUE(started) << started.error();
  const auto& servers = **started;
  configure([&](config::AiConfig& c) {
    c.report.recipient = " makers@test.example ";
    c.email.smtp_from = "Agent <agent@test.example>";
    c.email.smtp_host = "127.0.0.1";
    c.email.smtp_port = servers.smtp_port();
    c.email.smtp_user = "agent@test.example";
    c.email.smtp_pass = "agent-pass";
    c.email.smtp_tls = config::EmailTlsMode::StartTls;
    c.email.smtp_verify_cert = false;
  });
  const auto sent = submit_report({.summary = "保存后配置丢失",
                                   .details = std::string("TOKEN=") + kSecret,
                                   .severity = config::Severity::High});
  ASSERT_TRUE(sent) << sent.error() << servers.logs();
  EXPECT_EQ(sent->channel, ReportChannel::Email);
  ASSERT_TRUE(sent->mail_reference);
  EXPECT_EQ(*sent->mail_reference, sent->report_id + "@zelt-agent");
  EXPECT_EQ(submitted_lines().back()["channel"], "email");

  const auto delivered = servers.wait_for_messages("makers@test.example", 1);
  ASSERT_EQ(delivered.size(), 1u) << servers.logs();
  const std::string& message = delivered[0];
  EXPECT_NE(message.find("Subject: [Pelora Zelt][Bug][High] 保存后配置丢失 — " + sent->report_id + "\n"),
            std::string::npos)
      << message;
  EXPECT_NE(message.find("To: makers@test.example\n"), std::string::npos) << message;
  EXPECT_NE(message.find("# 故障报告 / Bug report"), std::string::npos) << message;
  EXPECT_NE(message.find("report-" + sent->report_id + ".json"), std::string::npos) << message;
  EXPECT_NE(message.find("logs-" + sent->report_id + ".log"), std::string::npos) << message;
  EXPECT_EQ(message.find(kSecret), std::string::npos);
}

TEST_F(ProblemReports, IncidentsKeepTheirFirstFileAndPointToTheLatest) {
  const std::string message(5000, 'm');
  const auto first = record_incident(ReportKind::Bug, message);
  ASSERT_TRUE(first);
  const json incident = json::parse(zelt::testing::read_file(*first));
  std::vector<std::string> keys;
  const auto ordered = nlohmann::ordered_json::parse(zelt::testing::read_file(*first));
  for (const auto& [key, value] : ordered.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"ts", "kind", "message", "version", "platform", "log_tail",
                                            "config_redacted"}));
  EXPECT_EQ(incident["message"].get<std::string>(), message.substr(0, 2000));
  EXPECT_EQ(incident["kind"], "bug");
  EXPECT_EQ(incident["log_tail"], "line 1\nline 2\nline 3\n");
  EXPECT_EQ(first->filename().string(), std::to_string(incident["ts"].get<std::int64_t>()) + ".json");

  // Incidents of the seconds to come already have files: the next one takes a counter.
  const auto now = static_cast<std::int64_t>(base::unix_now_secs());
  for (std::int64_t t = now; t < now + 30; ++t)
    zelt::testing::write_file(reports_incidents_dir() / (std::to_string(t) + ".json"), "kept");
  const auto second = record_incident(ReportKind::Feedback, "second");
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->filename().string().ends_with("-1.json")) << *second;
  const json pending = json::parse(zelt::testing::read_file(reports_pending_path()));
  EXPECT_EQ(pending["incident"], second->string());
  EXPECT_EQ(pending["message"], "second");
  EXPECT_EQ(pending["kind"], "feedback");
  EXPECT_EQ(zelt::testing::read_file(reports_incidents_dir() / (std::to_string(now) + ".json")), "kept");
}

// The process's failure hook hands each failure to the recorder the start-up installs.
TEST_F(ProblemReports, AFailedThreadLeavesItsIncident) {
  install_incident_recorder();
  log::install_log_panic_hook();
  const std::string log_before = zelt::testing::read_file(log::current_log_path());
  log::report_thread_failure(std::make_exception_ptr(std::runtime_error("boom")));
  log::set_incident_recorder({});

  const json pending = json::parse(zelt::testing::read_file(reports_pending_path()));
  const fs::path incident_file = pending["incident"].get<std::string>();
  EXPECT_EQ(incident_file.parent_path(), reports_incidents_dir());
  const json incident = json::parse(zelt::testing::read_file(incident_file));
  const std::string message = incident["message"];
  EXPECT_TRUE(message.starts_with("boom\n@ ")) << message;
  EXPECT_NE(message.find("problem_reports_test.cpp:"), std::string::npos) << message;
  EXPECT_EQ(pending["message"], message);
  EXPECT_EQ(incident["platform"], report_platform_text());
  const std::string log_after = zelt::testing::read_file(log::current_log_path());
  EXPECT_NE(log_after.find("[ai.report] 故障现场已留存 " + incident_file.string()), std::string::npos) << log_after;
}

}  // namespace
}  // namespace zelt::report
