#include "agent/commands/web_doctor.hpp"

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "agent/core/serve_control.hpp"
#include "agent/core/serve_records.hpp"
#include "agent/core/socket_address.hpp"
#include "base/http/http_message.hpp"
#include "base/utf8.hpp"

namespace zelt::commands {

namespace {

constexpr std::chrono::milliseconds kProbeTimeout{3000};
constexpr std::chrono::milliseconds kConnectLimit{2000};

void line(std::string_view text = {}) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

std::optional<int> status_of(const std::optional<http::HttpResponse>& response) {
  if (!response) return std::nullopt;
  return response->status;
}

// The line of the expected protocol's health check; false for a problem.
bool expected_health(std::string_view protocol, std::optional<int> status, std::string_view unanswered) {
  if (!status) {
    line(unanswered);
    return false;
  }
  if (*status == 200) {
    line(fmt::format("  ✓ {} /health 返回 200", protocol));
    return true;
  }
  line(fmt::format("  ✗ {} /health 返回 {}", protocol, *status));
  return false;
}

bool opens(const std::string& path) {
  if (path.empty()) return false;
  std::ifstream in(path, std::ios::binary);
  return in.good();
}

}  // namespace

bool run_web_doctor() {
  const std::string bind = core::resolve_serve_bind();
  const core::ServeLaunch launch = core::read_serve_launch();
  const bool https = core::serve_uses_tls(bind);
  const std::string scheme = https ? "https" : "http";
  line("=== zelt-agent Web 访问诊断 ===");
  line();
  line(fmt::format("bind:      {}", bind));
  line(fmt::format("期望协议:  {}", scheme));
  line();

  bool passed = false;
  line("[1] 服务进程");
  if (const auto pid = core::read_pid_file()) {
    passed = core::pid_is_agent(*pid);
    line(passed ? fmt::format("  ✓ 进程存活 (pid={})", *pid) : fmt::format("  ✗ pid 文件存在但进程已退出 (pid={})", *pid));
  } else {
    line("  ✗ 未发现 pid 文件，服务未在运行");
  }

  line("[2] 端口监听");
  const auto address = core::parse_socket_address(bind);
  if (address && core::connect_within(*address, kConnectLimit).get() >= 0) {
    line(fmt::format("  ✓ {} 有进程在监听", bind));
  } else {
    line(fmt::format("  ✗ {} 无监听，服务未启动或端口被占用", bind));
    passed = false;
  }

  line("[3] HTTP / HTTPS 探测");
  const std::optional<int> plain = status_of(core::probe_get(fmt::format("http://{}/health", bind), kProbeTimeout, 0));
  const std::optional<int> tls = status_of(core::probe_get(fmt::format("https://{}/health", bind), kProbeTimeout, 0));
  if (!https) {
    if (!expected_health("HTTP", plain, "  ✗ HTTP /health 无法连接")) passed = false;
    if (tls) line(fmt::format("  ○ HTTPS 也返回 {}（当前配置为纯 HTTP，忽略即可）", *tls));
  } else {
    if (!expected_health("HTTPS", tls, "  ✗ HTTPS /health 无法连接（TLS 握手失败或服务未启动）")) passed = false;
    if (!plain) {
      line("  ○ HTTP 请求无响应（符合预期：已启用 HTTPS）");
    } else if (*plain == 200) {
      line("  ✗ HTTP 返回 200，说明服务实际是纯 HTTP（TLS 未生效）");
      passed = false;
    } else if (*plain == 301) {
      line("  ✓ HTTP 请求返回 301，自动跳转 HTTPS 正常");
    } else {
      line(fmt::format("  ○ HTTP 请求返回 {}", *plain));
    }
  }

  line("[4] Web 管理页");
  const std::string admin = core::serve_admin_url(bind);
  const auto page = core::probe_get(admin, kProbeTimeout, 0);
  if (!page) {
    line(fmt::format("  ✗ {} 无法访问", admin));
    passed = false;
  } else if (page->status == 200) {
    const auto declared = http::find_header(page->headers, "content-length");
    line(fmt::format("  ✓ {} 返回 200 (页面 {} 字节)", admin, declared ? std::string(base::trim_unicode_space(*declared)) : "0"));
  } else {
    line(fmt::format("  ✗ {} 返回 {}", admin, page->status));
    passed = false;
  }

  line("[5] TLS 证书");
  if (!https) {
    line("  ○ 未启用 TLS（纯 HTTP，无证书检查）");
  } else {
    const std::string cert = launch.tls_cert.value_or("");
    const std::string key = launch.tls_key.value_or("");
    if (opens(cert) && opens(key)) {
      line("  ✓ 证书/私钥可读:");
      line(fmt::format("    {}", cert));
      line(fmt::format("    {}", key));
      line("  ○ 若为自签名证书，浏览器首次访问会提示“不安全”，需点“继续访问/高级”放行");
    } else {
      if (!cert.empty() && !opens(cert)) line(fmt::format("  ✗ TLS 证书无法读取（权限不足或路径错误）: {}", cert));
      if (!key.empty() && !opens(key)) line(fmt::format("  ✗ TLS 私钥无法读取（权限不足或路径错误）: {}", key));
      line("    修复: chmod 644 证书文件; chmod 600 私钥文件，并确认当前用户可读");
      passed = false;
    }
  }

  line("[6] 访问建议");
  const bool loopback = !address || core::is_loopback_bind(*address);
  const std::size_t colon = bind.rfind(':');
  const std::string port = colon == std::string::npos ? bind : bind.substr(colon + 1);
  const std::string local = loopback ? std::string(base::trim_unicode_space(bind)) : "127.0.0.1:" + port;
  const std::string local_admin = fmt::format("{}://{}/admin", scheme, local);
  if (loopback) {
    line("  ○ 当前绑定 loopback（仅本机可访问）:");
    line(fmt::format("    本机请打开: {}", local_admin));
    line("    局域网其他设备无法访问；如需局域网访问，请执行:");
    line(fmt::format("    zelt-agent init --bind 0.0.0.0:{}", port));
  } else {
    line("  ✓ 当前绑定非 loopback，局域网可访问:");
    line(fmt::format("    本机:   {}", local_admin));
    line(fmt::format("    局域网: {}://<本机IP>:{}", scheme, port));
  }
  if (https) line("    注意必须用 https:// 开头；http:// 会自动跳转");
  line();

  if (passed) {
    line("结论: Web 服务正常，浏览器仍打不开请检查：");
    line(fmt::format("  1) 是否用 {} 这个地址", admin));
    line("  2) 自签名证书警告页是否点了“继续访问”");
    line("  3) 是否被代理/防火墙拦截（如系统代理或 VPN 劫持本地端口）");
  } else {
    line("结论: 发现问题，请按上面的 ✗ 项修复后重试。");
    line("快速修复: zelt-agent init --tls --generate-tokens");
  }
  line();
  std::fflush(stdout);
  return passed;
}

}  // namespace zelt::commands
