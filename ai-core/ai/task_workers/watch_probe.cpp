#include "ai/task_workers/watch_probe.hpp"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "ai/config_store/config_store.hpp"
#include "ai/tasks/notification_outbox_worker.hpp"
#include "base/file_bytes.hpp"
#include "base/http/http_client.hpp"
#include "base/overloaded.hpp"
#include "base/process_command.hpp"
#include "base/record/debug_form.hpp"
#include "base/utf8.hpp"
#include "log/redaction.hpp"

namespace zelt::task_workers {
namespace {

namespace criterion = tasks::watch_criterion;

constexpr std::uint64_t kShellTimeoutMaxSecs = 120;

bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

WatchProbeOutcome failed_probe(std::string message) {
  WatchProbeOutcome outcome;
  outcome.error = std::move(message);
  return outcome;
}

void apply_verdict(WatchProbeOutcome& outcome, ProbeVerdict verdict) {
  outcome.ok = verdict.ok;
  outcome.error = verdict.ok ? std::nullopt : std::move(verdict.message);
}

bool reads_http_body(const tasks::WatchCriterion& c) {
  return std::holds_alternative<criterion::OutputContains>(c) || std::holds_alternative<criterion::OutputNotContains>(c);
}

ProbeVerdict judge_http(const tasks::WatchCriterion& c, std::uint16_t status, std::string_view body) {
  const auto fail = [](std::string message) { return ProbeVerdict{false, std::move(message)}; };
  return std::visit(
      base::Overloaded{
          [&](const criterion::ExitSuccess&) {
            return status >= 200 && status <= 299 ? ProbeVerdict{true, {}} : fail(fmt::format("HTTP {}", status));
          },
          [&](const criterion::OutputContains& n) {
            return contains(body, n.needle) ? ProbeVerdict{true, {}} : fail(fmt::format("响应不含 `{}`", n.needle));
          },
          [&](const criterion::OutputNotContains& n) {
            return !contains(body, n.needle) ? ProbeVerdict{true, {}} : fail(fmt::format("响应包含 `{}`", n.needle));
          },
          [&](const criterion::HttpStatus& s) {
            return status == s.expected ? ProbeVerdict{true, {}}
                                        : fail(fmt::format("期望 HTTP {}，实际 {}", s.expected, status));
          },
          [&](const auto&) { return fail(fmt::format("HTTP probe 不支持判据 {}", record::debug_form(c))); },
      },
      static_cast<const tasks::WatchCriterion::variant&>(c));
}

WatchProbeOutcome run_http_probe(const tasks::watch_probe::Http& probe, const tasks::WatchCriterion& c) {
  ProbeResponse response = get_probe_response(probe.url, probe.timeout_secs, reads_http_body(c));
  if (!response.status) return failed_probe(std::move(response.error));
  WatchProbeOutcome outcome;
  outcome.http_status = *response.status;
  apply_verdict(outcome, judge_http(c, *outcome.http_status, response.body));
  // Judged on the bytes as they came; shown as text, since the output goes into JSON state files
  // and notifications (a body cut at 8192 bytes may also end inside a character).
  outcome.output = tasks::truncate_chars(base::decode_utf8_lossy(response.body), kProbeOutputChars);
  return outcome;
}

WatchProbeOutcome run_file_probe(const tasks::watch_probe::ReadFile& probe, const tasks::WatchCriterion& c) {
  std::filesystem::path path(probe.path);
  if (path.is_relative()) {
    if (auto root = configured_project_root()) path = *root / path;
  }
  const auto read = base::read_file_bytes(path);
  const auto refuse = [&](std::string_view why) {
    return failed_probe(fmt::format("读取 {} 失败: {}", path.string(), why));
  };
  if (!read) return refuse(read.error().message);
  if (!*read) return refuse(std::strerror(ENOENT));
  const std::string& text = **read;
  if (!base::is_valid_utf8(text)) return refuse("stream did not contain valid UTF-8");
  WatchProbeOutcome outcome;
  apply_verdict(outcome, judge_probe_text(c, std::nullopt, text, ProbeTextKind::File));
  outcome.output = tasks::truncate_chars(text, kProbeOutputChars);
  return outcome;
}

// The working folder of a shell probe: a set, non-blank `cwd` (trimmed) when absolute, else joined
// to the project root (none without one); without `cwd` the project root, else none.
std::optional<std::filesystem::path> shell_probe_folder(const std::optional<std::string>& cwd) {
  const auto root = configured_project_root();
  if (!cwd || base::is_unicode_blank(*cwd)) return root;
  const std::filesystem::path folder(std::string(base::trim_unicode_space(*cwd)));
  if (folder.is_absolute()) return folder;
  if (root) return *root / folder;
  return std::nullopt;
}

WatchProbeOutcome run_shell_probe(const tasks::watch_probe::Shell& probe, const tasks::WatchCriterion& c) {
  if (base::is_unicode_blank(probe.command)) return failed_probe("shell probe 命令为空");
  auto ran = run_watch_command(probe.command, shell_probe_folder(probe.cwd), probe.timeout_secs);
  if (!ran) return failed_probe(std::move(ran).error());
  WatchProbeOutcome outcome;
  outcome.exit_code = parse_exit_line(*ran);
  apply_verdict(outcome, judge_probe_text(c, outcome.exit_code, *ran, ProbeTextKind::Shell));
  outcome.output = tasks::truncate_chars(*ran, kProbeOutputChars);
  return outcome;
}

// Reads the final response's status and, only when `body_wanted`, at most kProbeBodyBytes of
// the body; a body error keeps what arrived.
class ProbeReceiver : public http::StreamReceiver {
 public:
  explicit ProbeReceiver(std::string& body, bool body_wanted) : body_(body), body_wanted_(body_wanted) {}
  http::StreamControl on_head(const http::ResponseHead& head) override {
    status_ = head.status;
    return body_wanted_ ? http::StreamControl::Continue : http::StreamControl::Stop;
  }
  http::StreamControl on_body(std::string_view bytes) override {
    body_.append(bytes.substr(0, kProbeBodyBytes - body_.size()));
    return body_.size() >= kProbeBodyBytes ? http::StreamControl::Stop : http::StreamControl::Continue;
  }
  std::optional<int> status() const { return status_; }

 private:
  std::string& body_;
  bool body_wanted_;
  std::optional<int> status_;
};

}  // namespace

ProbeResponse get_probe_response(std::string_view url, std::uint64_t timeout_secs, bool read_body) {
  ProbeResponse response;
  if (!url.starts_with("http://") && !url.starts_with("https://")) {
    response.error = std::string(kProbeUrlSchemeError);
    return response;
  }
  http::HttpClientOptions options;
  options.timeout = std::chrono::seconds(clamp_probe_timeout(timeout_secs, kProbeHttpTimeoutMaxSecs));
  const http::HttpClient client(options);
  http::HttpRequest request;
  request.url = std::string(url);
  ProbeReceiver receiver(response.body, read_body);
  const auto sent = client.stream(request, receiver);
  if (receiver.status())
    response.status = static_cast<std::uint16_t>(*receiver.status());
  else
    response.error = sent ? std::string("HTTP 响应缺少状态") : sent.error().full_text();
  return response;
}

std::uint64_t clamp_probe_timeout(std::uint64_t secs, std::uint64_t max_secs) {
  if (secs == 0) return 1;
  return secs > max_secs ? max_secs : secs;
}

std::optional<std::filesystem::path> configured_project_root() {
  const config::AiConfig config = config_store::current_ai_config();
  if (!config.project_root || base::is_unicode_blank(*config.project_root)) return std::nullopt;
  return std::filesystem::path(*config.project_root);
}

shell::ShellOutcome run_watch_command(std::string_view command, std::optional<std::filesystem::path> cwd,
                                      std::uint64_t timeout_secs) {
  base::ProcessCommand process = base::powershell_encoded_command(command);
  process.working_dir = std::move(cwd);
  const auto limit = std::chrono::seconds(clamp_probe_timeout(timeout_secs, kShellTimeoutMaxSecs));
  return shell::run_shell_command_fn(std::move(process), limit, command);
}

WatchProbeOutcome run_watch_probe(const tasks::WatchSpec& watch) {
  return std::visit(
      base::Overloaded{
          [&](const tasks::watch_probe::Http& p) { return run_http_probe(p, watch.criterion); },
          [&](const tasks::watch_probe::Shell& p) { return run_shell_probe(p, watch.criterion); },
          [&](const tasks::watch_probe::ReadFile& p) { return run_file_probe(p, watch.criterion); },
      },
      static_cast<const tasks::WatchProbe::variant&>(watch.probe));
}

ProbeVerdict judge_probe_text(const tasks::WatchCriterion& c, std::optional<std::int32_t> exit_code,
                              std::string_view text, ProbeTextKind kind) {
  const auto verdict = [](bool ok, std::string message) {
    return ok ? ProbeVerdict{true, {}} : ProbeVerdict{false, std::move(message)};
  };
  const bool file = kind == ProbeTextKind::File;
  return std::visit(
      base::Overloaded{
          [&](const criterion::ExitSuccess&) {
            if (file) return ProbeVerdict{true, {}};
            if (!exit_code) return ProbeVerdict{false, "无退出码"};
            return verdict(*exit_code == 0, fmt::format("退出码 {}", *exit_code));
          },
          [&](const criterion::OutputContains& n) {
            return verdict(contains(text, n.needle), fmt::format("输出不含 `{}`", n.needle));
          },
          [&](const criterion::OutputNotContains& n) {
            return verdict(!contains(text, n.needle), fmt::format("输出包含 `{}`", n.needle));
          },
          [&](const criterion::FileExists&) { return verdict(file, "文件不存在或不可读"); },
          [&](const criterion::FileContains& n) {
            return verdict(contains(text, n.needle), fmt::format("文件不含 `{}`", n.needle));
          },
          [&](const criterion::FileNotContains& n) {
            return verdict(!contains(text, n.needle), fmt::format("文件包含 `{}`", n.needle));
          },
          [&](const criterion::HttpStatus&) { return ProbeVerdict{false, "该判据只适用于 HTTP probe"}; },
      },
      static_cast<const tasks::WatchCriterion::variant&>(c));
}

std::optional<std::int32_t> parse_exit_line(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (text.find('\n') != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
  if (line.size() < 5 || !line.starts_with("exit=")) return std::nullopt;
  std::string_view number = base::trim_unicode_space(line.substr(5));
  if (number.starts_with('+')) {
    number.remove_prefix(1);
    if (number.starts_with('-') || number.starts_with('+')) return std::nullopt;
  }
  if (number.empty()) return std::nullopt;
  std::int32_t value = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

std::string describe_probe_outcome(const WatchProbeOutcome& outcome) {
  std::string text;
  if (outcome.exit_code) text += fmt::format("退出码: {}\n", *outcome.exit_code);
  if (outcome.http_status) text += fmt::format("HTTP 状态: {}\n", *outcome.http_status);
  if (outcome.error && !base::is_unicode_blank(*outcome.error)) text += fmt::format("错误: {}\n", *outcome.error);
  text += "探测输出:\n";
  text += outcome.output;
  return log::redact_json_or_text(text);
}

}  // namespace zelt::task_workers
