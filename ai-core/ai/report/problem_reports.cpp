#include "ai/report/problem_reports.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/config/config_file.hpp"
#include "ai/config/secret_masking.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/report/report_records.hpp"
#include "ai/secret_guard/secret_redaction.hpp"
#include "base/atomic_write.hpp"
#include "base/file_bytes.hpp"
#include "base/http/http_client.hpp"
#include "base/paths.hpp"
#include "base/platform/build_platform.hpp"
#include "base/record/json_lines.hpp"
#include "base/record/state_file.hpp"
#include "base/text_truncate.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "log/log.hpp"
#include "log/panic_hook.hpp"
#include "log/redaction.hpp"
#include "mail/email_send.hpp"
#include "mail/email_settings_check.hpp"

namespace zelt::report {

namespace fs = std::filesystem;
using config::ReportChannel;
using config::ReportKind;
using config::ReportRecord;
using config::ReportRequest;

namespace {

constexpr std::size_t kSummaryChars = 200;
constexpr std::size_t kLogTailChars = 524'288;
constexpr std::size_t kIncidentMessageChars = 2000;
constexpr std::size_t kIncidentLogChars = 8000;
// An incident reads at most this much of the end of the log: enough for its 8000 characters.
constexpr std::size_t kIncidentLogBytes = 4 * kIncidentLogChars;
constexpr std::size_t kMinimumAttachmentBytes = 1024;
constexpr std::size_t kSubmittedMessageChars = 500;
constexpr auto kEndpointTimeout = std::chrono::seconds(15);

std::string trimmed(std::string_view text) { return base::trimmed_unicode_space(text); }

bool blank(std::string_view text) { return base::trim_unicode_space(text).empty(); }

// A text of the reporter's, with the secrets it carries masked.
std::string redacted(std::string_view text) { return secret_guard::redact_secrets_in_text(text); }

std::string new_report_id() {
  std::string id = base::uuid_v4();
  std::erase(id, '-');
  return id;
}

// The first line of `details` with visible text, trimmed and cut; else the kind's word.
std::string summary_of(const ReportRequest& request, std::string_view details) {
  if (std::string given = trimmed(redacted(request.summary)); !given.empty()) return given;
  std::size_t start = 0;
  while (start <= details.size()) {
    const std::size_t end = std::min(details.find('\n', start), details.size());
    const std::string line = trimmed(details.substr(start, end - start));
    if (!line.empty()) return std::string(base::prefix_chars(line, kSummaryChars));
    start = end + 1;
  }
  return request.kind == ReportKind::Feedback ? "Feedback" : "Bug report";
}

std::string locale_of(const ReportRequest& request) {
  if (!blank(request.locale)) return request.locale;
  if (const char* lang = std::getenv("LANG"); lang && base::is_valid_utf8(lang)) return lang;
  return "unknown";
}

// The last `lines` lines of the current log file, joined with line feeds, at most 524288
// characters, redacted. Empty when the file cannot be read or is not UTF-8.
std::string log_tail(std::uint32_t lines) {
  if (lines == 0) return {};
  const auto bytes = base::read_file_bytes(log::current_log_path());
  if (!bytes || !*bytes || !base::is_valid_utf8(**bytes)) return {};
  // The file's lines, a final line feed ending the last one rather than starting another.
  std::vector<std::string_view> all;
  std::string_view text = **bytes;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    all.push_back(line);
    start = end + 1;
  }
  const std::size_t first = all.size() > lines ? all.size() - lines : 0;
  std::string joined;
  for (std::size_t i = first; i < all.size(); ++i) {
    if (i > first) joined += '\n';
    joined += all[i];
  }
  return log::redact_json_or_text(base::suffix_chars(joined, kLogTailChars));
}

// The last 8000 characters of the current log file, redacted; empty when it cannot be read.
std::string incident_log_tail() {
  const int fd = ::open(log::current_log_path().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string bytes;
  const off_t size = ::lseek(fd, 0, SEEK_END);
  if (size > 0) {
    const off_t from = size > static_cast<off_t>(kIncidentLogBytes) ? size - kIncidentLogBytes : 0;
    bytes.resize(static_cast<std::size_t>(size - from));
    const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), from);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  }
  ::close(fd);
  // The read may begin inside a character: start at the first whole one.
  std::size_t start = 0;
  while (start < bytes.size() && start < 4 && (static_cast<unsigned char>(bytes[start]) & 0xC0) == 0x80) ++start;
  std::string_view text(bytes.data() + start, bytes.size() - start);
  if (!base::is_valid_utf8(text)) return {};
  return log::redact_json_or_text(base::suffix_chars(text, kIncidentLogChars));
}

Result<void> write_text(const fs::path& file, std::string_view text) { return base::atomic_write(file, text); }

// The log attachment: the last bytes of the tail within the limit, cut at a character boundary.
std::string_view attachment_bytes(std::string_view tail, std::uint64_t max_attachment_bytes) {
  const std::uint64_t limit = std::max<std::uint64_t>(max_attachment_bytes, kMinimumAttachmentBytes);
  if (tail.size() <= limit) return tail;
  std::size_t start = tail.size() - static_cast<std::size_t>(limit);
  while (start < tail.size() && (static_cast<unsigned char>(tail[start]) & 0xC0) == 0x80) ++start;
  return tail.substr(start);
}

ReportChannel choose_channel(const config::AiConfig& config) {
  const config::ReportSettings& settings = config.report;
  if (settings.channel != ReportChannel::Auto) return settings.channel;
  if (settings.endpoint && !blank(*settings.endpoint)) return ReportChannel::Endpoint;
  if (!mail::validate_smtp_settings(config.email, config_store::smtp_password_plain(config))) return ReportChannel::Email;
  return ReportChannel::Local;
}

std::string endpoint_payload(const ReportRecord& record, const ReportRequest& request, std::string_view markdown) {
  const nlohmann::json payload = {{"app", record.app},
                                  {"envelope", record::to_json(record)},
                                  {"id", record.id},
                                  {"kind", record::word(record.kind)},
                                  {"note", redacted(request.details)},
                                  {"severity", record::word(record.severity)},
                                  {"source", record::word(record.source)},
                                  {"text", markdown},
                                  {"version", record.version}};
  const Result<std::string> text = record::json_text(payload, record::JsonLayout::Compact);
  return text ? *text : payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::expected<std::string, std::string> deliver_to_endpoint(const config::ReportSettings& settings,
                                                            const ReportRecord& record, const ReportRequest& request,
                                                            std::string_view markdown) {
  const std::string endpoint = settings.endpoint ? trimmed(*settings.endpoint) : std::string();
  if (endpoint.empty()) return std::unexpected(std::string("报告接收端点未配置"));
  const http::HttpClient client;
  http::HttpRequest post;
  post.method = http::Method::Post;
  post.url = endpoint;
  post.headers = {{"Content-Type", "application/json"}};
  post.body = endpoint_payload(record, request, markdown);
  post.timeout = kEndpointTimeout;
  post.max_redirects = 0;
  const auto answer = client.send(post);
  if (!answer) return std::unexpected(fmt::format("提交失败: {}", answer.error().full_text()));
  if (!answer->is_success()) return std::unexpected(fmt::format("提交失败: HTTP {}", http::status_text(answer->status)));
  return fmt::format("已提交到 {}", endpoint);
}

std::expected<std::string, std::string> deliver_by_email(const config::AiConfig& config, const ReportRecord& record,
                                                         std::string_view markdown, std::vector<fs::path> attachments) {
  const std::string recipient = trimmed(config.report.recipient);
  if (recipient.empty()) return std::unexpected(std::string("报告收件人未配置（config.report.recipient）"));
  const config::EmailSettings& email = config.email;
  const std::string sender = blank(email.smtp_from) ? trimmed(email.smtp_user) : trimmed(email.smtp_from);
  std::string password = config_store::smtp_password_plain(config);
  if (auto problem = mail::validate_smtp_settings(email, password, sender)) return std::unexpected(std::move(*problem));
  mail::OutgoingMail message;
  message.from = sender;
  message.to = recipient;
  message.subject = fmt::format("[{}][{}][{}] {} — {}", record.app, config::report_kind_display(record.kind),
                                config::severity_display(record.severity), record.summary, record.id);
  message.body = std::string(markdown);
  message.attachments = std::move(attachments);
  return mail::send_email_message(mail::smtp_account(email, std::move(password)), message);
}

// Appends the submitted line; failures are ignored (the report was delivered).
void append_submitted_line(const ReportRecord& record, ReportChannel channel, std::string_view message) {
  std::error_code ec;
  fs::create_directories(reports_dir(), ec);
  if (ec) return;
  const SubmittedReportLine line{.id = record.id,
                                 .ts = static_cast<std::int64_t>(base::unix_now_secs()),
                                 .kind = record.kind,
                                 .severity = record.severity,
                                 .source = record.source,
                                 .channel = channel,
                                 .message = std::string(base::prefix_chars(message, kSubmittedMessageChars))};
  (void)record::append_line(reports_submitted_path(), record::to_text_compact(line));
}

// Creates `file` only when no file of that name exists yet and writes `text` into it.
bool write_new_file(const fs::path& file, std::string_view text) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  const bool complete = written == text.size();
  ::close(fd);
  if (!complete) ::unlink(file.c_str());
  return complete;
}

std::optional<fs::path> record_incident_unguarded(ReportKind kind, std::string_view message) {
  std::error_code ec;
  const fs::path dir = reports_incidents_dir();
  fs::create_directories(dir, ec);
  if (ec) return std::nullopt;

  IncidentRecord incident;
  incident.ts = static_cast<std::int64_t>(base::unix_now_secs());
  incident.kind = kind;
  incident.message = std::string(base::prefix_chars(message, kIncidentMessageChars));
  incident.version = std::string(kReportVersion);
  incident.platform = report_platform_text();
  incident.log_tail = incident_log_tail();
  incident.config_redacted = redacted_config_text();
  const std::string text = record::to_text_pretty(incident);

  // A later incident of the same second takes the next free "{ts}-{n}.json".
  std::optional<fs::path> written;
  for (int n = 0; n < 1000 && !written; ++n) {
    const fs::path file = dir / (n == 0 ? fmt::format("{}.json", incident.ts) : fmt::format("{}-{}.json", incident.ts, n));
    if (write_new_file(file, text)) {
      written = file;
    } else if (errno != EEXIST) {
      return std::nullopt;
    }
  }
  if (!written) return std::nullopt;

  const PendingIncident pending{
      .incident = written->string(), .ts = incident.ts, .kind = incident.kind, .message = incident.message};
  (void)base::atomic_write(reports_pending_path(), record::to_text_pretty(pending));
  log::info("ai.report", fmt::format("故障现场已留存 {}", written->string()));
  return written;
}

}  // namespace

fs::path reports_dir() { return base::data_dir() / "ai" / "reports"; }
fs::path reports_pending_path() { return reports_dir() / "pending.json"; }
fs::path reports_incidents_dir() { return reports_dir() / "incidents"; }
fs::path reports_submitted_path() { return reports_dir() / "submitted.jsonl"; }

std::string report_platform_text() {
  return fmt::format("{} {}", platform::build_os_family(), platform::build_arch());
}

std::string redacted_config_text(const config::AiConfig& config) {
  try {
    nlohmann::json value = config::ai_config_to_json(config);
    config::mask_secret_values(value);
    Result<std::string> text = record::json_text(value, record::JsonLayout::Pretty);
    return text ? std::move(*text) : std::string("{}");
  } catch (...) {
    return "{}";
  }
}

std::string redacted_config_text() { return redacted_config_text(config_store::current_ai_config()); }

ReportRecord build_report_record(const ReportRequest& request, const config::AiConfig& config) {
  const config::ReportSettings& settings = config.report;
  const bool include_logs = request.include_logs.value_or(settings.include_logs);
  const bool include_config = request.include_config.value_or(settings.include_config);
  const std::uint32_t lines = request.log_lines.value_or(settings.log_lines);

  ReportRecord record;
  record.id = new_report_id();
  record.created_at = base::local_rfc3339_at(std::chrono::system_clock::now());
  record.kind = request.kind;
  record.severity = request.severity;
  record.source = request.source;
  record.app = blank(request.app) ? std::string(kDefaultReportApp) : request.app;
  record.version = std::string(kReportVersion);
  record.os = report_platform_text();
  record.locale = locale_of(request);
  record.component = trimmed(request.component);
  record.details = trimmed(redacted(request.details));
  record.summary = summary_of(request, record.details);
  record.steps = trimmed(redacted(request.steps));
  record.expected = trimmed(redacted(request.expected));
  record.actual = trimmed(redacted(request.actual));
  record.agent = request.agent;
  if (request.model) {
    record.model = request.model;
  } else if (std::string model = trimmed(config.model); !model.empty()) {
    record.model = std::move(model);
  }
  record.backend = request.backend;
  if (include_logs) record.log_tail = log_tail(lines);
  record.config_redacted = include_config ? redacted_config_text(config) : std::string("{}");
  record.artifacts.push_back(fmt::format("report-{}.json", record.id));
  if (include_logs && settings.attach_log_file) record.artifacts.push_back(fmt::format("logs-{}.log", record.id));
  return record;
}

ReportRecord build_report_record(const ReportRequest& request) {
  return build_report_record(request, config_store::current_ai_config());
}

std::string render_report_markdown(const ReportRecord& r) {
  std::string out = r.kind == ReportKind::Bug ? "# 故障报告 / Bug report\n\n" : "# 反馈与建议 / Feedback\n\n";
  out += fmt::format(
      "- Report ID: {}\n- Time: {}\n- Kind: {}\n- Severity: {}\n- Source: {}\n- App: {} {}\n- OS: {}\n- Locale: {}\n",
      r.id, r.created_at, config::report_kind_display(r.kind), config::severity_display(r.severity), config::report_source_display(r.source), r.app, r.version, r.os,
      r.locale);
  if (!r.component.empty()) out += fmt::format("- Component: {}\n", r.component);
  std::vector<std::string> ai;
  if (r.agent) ai.push_back("agent=" + *r.agent);
  if (r.model) ai.push_back("model=" + *r.model);
  if (r.backend) ai.push_back("backend=" + *r.backend);
  if (!ai.empty()) out += fmt::format("- AI: {}\n", fmt::join(ai, " · "));
  out += fmt::format("\n## Summary\n\n{}\n\n", r.summary);
  if (!r.details.empty()) out += fmt::format("## 描述 / Details\n\n{}\n\n", r.details);
  if (!r.steps.empty()) out += fmt::format("## 复现步骤 / Steps\n\n{}\n\n", r.steps);
  if (!r.expected.empty() || !r.actual.empty()) {
    out += "## 期望与实际 / Expected vs Actual\n\n";
    if (!r.expected.empty()) out += fmt::format("- Expected: {}\n", r.expected);
    if (!r.actual.empty()) out += fmt::format("- Actual: {}\n", r.actual);
    out += "\n";
  }
  if (!r.log_tail.empty()) out += fmt::format("## 最近日志 / Recent logs\n\n```text\n{}\n```\n\n", r.log_tail);
  if (r.config_redacted != "{}")
    out += fmt::format("## 配置摘要（已脱敏） / Config\n\n```json\n{}\n```\n\n", r.config_redacted);
  if (!r.artifacts.empty()) {
    out += "## 附件 / Artifacts\n\n";
    for (const std::string& name : r.artifacts) out += fmt::format("- {}\n", name);
  }
  return out;
}

std::expected<config::ReportOutcome, std::string> submit_report(const ReportRequest& request) {
  const config::AiConfig config = config_store::current_ai_config();
  const config::ReportSettings& settings = config.report;
  if (!settings.enabled) return std::unexpected(std::string("报告功能已禁用（config.report.enabled=false）"));

  const ReportRecord record = build_report_record(request, config);
  const std::string markdown = render_report_markdown(record);

  const fs::path folder = reports_dir() / record.id;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(fmt::format("创建报告目录失败: {}", ec.message()));
  const fs::path json_file = folder / fmt::format("report-{}.json", record.id);
  if (auto written = write_text(json_file, record::to_text_pretty(record)); !written)
    return std::unexpected(fmt::format("写报告 JSON 失败: {}", written.error().message));
  const fs::path markdown_file = folder / fmt::format("report-{}.md", record.id);
  if (auto written = write_text(markdown_file, markdown); !written)
    return std::unexpected(fmt::format("写报告正文失败: {}", written.error().message));
  std::vector<fs::path> attachments = {json_file};
  if (settings.attach_log_file && !record.log_tail.empty()) {
    const fs::path log_file = folder / fmt::format("logs-{}.log", record.id);
    if (auto written = write_text(log_file, attachment_bytes(record.log_tail, settings.max_attachment_bytes)); !written)
      return std::unexpected(config::report_log_attachment_error(written.error()));
    attachments.push_back(log_file);
  }

  const ReportChannel channel = choose_channel(config);
  std::expected<std::string, std::string> delivered;
  switch (channel) {
    case ReportChannel::Endpoint: delivered = deliver_to_endpoint(settings, record, request, markdown); break;
    case ReportChannel::Email: delivered = deliver_by_email(config, record, markdown, std::move(attachments)); break;
    case ReportChannel::Auto:
    case ReportChannel::Local: delivered = fmt::format("已保存本地报告: {}", markdown_file.string()); break;
  }
  if (!delivered)
    return std::unexpected(fmt::format("{}；报告已保存到 {}（目录 {}）", delivered.error(), markdown_file.string(),
                                       folder.string()));

  append_submitted_line(record, channel, *delivered);
  config::ReportOutcome outcome;
  outcome.report_id = record.id;
  outcome.message = std::move(*delivered);
  outcome.path = markdown_file;
  if (channel == ReportChannel::Email) outcome.mail_reference = fmt::format("{}@{}", record.id, kMailReferenceDomain);
  outcome.channel = channel;
  return outcome;
}

std::optional<fs::path> record_incident(ReportKind kind, std::string_view message) {
  try {
    return record_incident_unguarded(kind, message);
  } catch (...) {
    return std::nullopt;
  }
}

void install_incident_recorder() {
  log::set_incident_recorder([](std::string_view message) { (void)record_incident(ReportKind::Bug, message); });
}

}  // namespace zelt::report
