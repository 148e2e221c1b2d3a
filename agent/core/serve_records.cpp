#include "agent/core/serve_records.hpp"

#include <charconv>
#include <system_error>

#include "base/atomic_write.hpp"
#include "base/file_bytes.hpp"
#include "base/http/http_client.hpp"
#include "base/paths.hpp"
#include "base/utf8.hpp"

namespace zelt::core {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> read_text(const fs::path& path) {
  auto bytes = base::read_file_bytes(path);
  if (!bytes || !*bytes || !base::is_valid_utf8(**bytes)) return std::nullopt;
  return std::move(**bytes);
}

}  // namespace

ServeLaunch read_serve_launch() {
  const auto text = read_text(base::data_path("zelt-agent.serve.json"));
  if (!text) return {};
  auto launch = record::from_text<ServeLaunch>(*text);
  return launch ? *std::move(launch) : ServeLaunch{};
}

Result<fs::path> write_serve_launch(const ServeLaunch& launch) {
  const fs::path path = base::data_path("zelt-agent.serve.json");
  ZELT_TRY(base::atomic_write(path, record::to_text_pretty(launch)));
  return path;
}

std::string resolve_serve_bind() {
  if (const auto text = read_text(bind_file_path())) {
    std::string bind = base::trimmed_unicode_space(*text);
    if (!bind.empty()) return bind;
  }
  std::string recorded = base::trimmed_unicode_space(read_serve_launch().bind);
  if (!recorded.empty()) return recorded;
  return std::string(kDefaultBind);
}

std::string normalize_bind_arg(std::string_view bind) {
  std::string text = base::trimmed_unicode_space(bind);
  if (text.empty() || text == kDefaultBind) return resolve_serve_bind();
  return text;
}

fs::path pid_file_path() { return base::data_path("zelt-agent.pid"); }
fs::path bind_file_path() { return base::data_path("zelt-agent.bind"); }

Result<fs::path> write_bind_file(std::string_view bind) {
  ZELT_TRY(base::atomic_write(bind_file_path(), base::trimmed_unicode_space(bind)));
  return bind_file_path();
}

Result<fs::path> write_pid_file(std::uint32_t pid, std::string_view bind) {
  ZELT_TRY(base::atomic_write(pid_file_path(), std::to_string(pid)));
  ZELT_TRY(write_bind_file(bind));
  return pid_file_path();
}

std::optional<std::uint32_t> read_pid_file() {
  const auto text = read_text(pid_file_path());
  if (!text) return std::nullopt;
  std::string_view digits = base::trim_unicode_space(*text);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::uint32_t pid = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return pid;
}

void remove_serve_runtime_files() {
  std::error_code ec;
  fs::remove(pid_file_path(), ec);
  fs::remove(bind_file_path(), ec);
}

bool serve_uses_tls(std::string_view bind) {
  const ServeLaunch launch = read_serve_launch();
  if (!launch.tls_cert || !launch.tls_key) return false;
  const std::string recorded = base::trimmed_unicode_space(launch.bind);
  return recorded.empty() || recorded == base::trimmed_unicode_space(bind);
}

std::string serve_base_url(std::string_view bind) {
  return (serve_uses_tls(bind) ? "https://" : "http://") + base::trimmed_unicode_space(bind);
}

std::string serve_admin_url(std::string_view bind) { return serve_base_url(bind) + "/admin"; }

bool probe_health(std::string_view bind, bool https, std::chrono::milliseconds timeout) {
  return probe_health_url((https ? "https://" : "http://") + base::trimmed_unicode_space(bind), timeout);
}

std::optional<http::HttpResponse> probe_get(std::string_view url, std::chrono::milliseconds timeout,
                                            int max_redirects) {
  http::HttpClientOptions options;
  options.proxy.mode = http::ProxyMode::None;
  options.max_idle_per_host = 0;
  http::HttpClient client(options);
  http::HttpRequest request;
  request.url = std::string(url);
  request.timeout = timeout;
  request.connect_timeout = timeout;
  request.max_redirects = max_redirects;
  // The agent's own local server may run on a self-signed certificate; the probe sends no
  // credential.
  request.certificate_check = http::CertificateCheck::AcceptInvalid;
  auto response = client.send(request);
  if (!response) return std::nullopt;
  return std::move(*response);
}

bool probe_health_url(std::string_view base_url, std::chrono::milliseconds timeout) {
  while (base_url.ends_with('/')) base_url.remove_suffix(1);
  const auto response = probe_get(std::string(base_url) + "/health", timeout, http::HttpRequest{}.max_redirects);
  return response && response->is_success();
}

bool probe_serve_alive(std::string_view bind, std::chrono::milliseconds timeout) {
  const bool tls = serve_uses_tls(bind);
  return probe_health(bind, tls, timeout) || probe_health(bind, !tls, timeout);
}

}  // namespace zelt::core
