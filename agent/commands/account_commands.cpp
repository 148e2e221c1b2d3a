#include "agent/commands/account_commands.hpp"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/core/account_service.hpp"
#include "agent/core/update/update_settings.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/provider/managed/managed_ai.hpp"
#include "base/atomic_write.hpp"
#include "base/file_bytes.hpp"
#include "base/http/url_text.hpp"
#include "base/record/record.hpp"
#include "base/record/state_file.hpp"
#include "base/text_case.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"

namespace zelt::commands {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kSessionFile = "session.json";
constexpr std::string_view kTerminalFile = "terminal.json";

// `value`'s member `key`; null when `value` is no object or lacks it.
json member(const json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  return it == value.end() ? json() : *it;
}

std::optional<std::string> string_member(const json& value, std::string_view key) {
  const json found = member(value, key);
  if (!found.is_string()) return std::nullopt;
  return found.get<std::string>();
}

// The reply's `error.message` when it is a string.
std::optional<std::string> error_message(const json& reply) { return string_member(member(reply, "error"), "message"); }

// A non-negative integer member, none for any other value (reals, strings, negatives).
std::optional<std::uint64_t> count_member(const json& value, std::string_view key) {
  const json found = member(value, key);
  if (found.is_number_unsigned()) return found.get<std::uint64_t>();
  if (found.is_number_integer() && found.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(found.get<std::int64_t>());
  return std::nullopt;
}

// A member that is a signed 64-bit integer.
std::optional<std::int64_t> signed_member(const json& value, std::string_view key) {
  const json found = member(value, key);
  if (found.is_number_unsigned()) {
    const auto n = found.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (found.is_number_integer()) return found.get<std::int64_t>();
  return std::nullopt;
}

bool is_success(int status) { return status >= 200 && status <= 299; }

// One exchange; a failure to get an answer is the client's error text.
Result<http::HttpResponse> exchange(const AccountEnvironment& env, http::Method method, const std::string& url,
                                    std::optional<std::string> bearer = std::nullopt, const json* body = nullptr) {
  auto answer = core::send_account_request(
      {.method = method, .url = url, .bearer = std::move(bearer), .body = body, .timeout = env.timeout});
  if (!answer) return std::unexpected(Error(answer.error().full_text()));
  return std::move(*answer);
}

// The terminal id as one path segment of the service's addresses.
std::string terminal_path(std::string_view base_url, std::string_view terminal_id, std::string_view action) {
  return fmt::format("{}/v1/terminals/{}/{}", base_url, http::form_urlencode(terminal_id), action);
}

json platform_body(const AccountEnvironment& env, std::string_view terminal_id) {
  return {{"app_version", env.app_version}, {"arch", env.arch}, {"os", env.os}, {"terminal_id", terminal_id}};
}

std::optional<json> read_account_json(const AccountEnvironment& env, std::string_view name) {
  const auto bytes = base::read_file_bytes(account_file_path(env, name));
  if (!bytes || !*bytes) return std::nullopt;
  auto parsed = record::parse_json(**bytes);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// An anonymous terminal's id made here: the installation id when it is not blank, else one of
// the process and the moment.
std::string made_terminal_id(const AccountEnvironment& env) {
  const std::string install_id = env.install_id ? env.install_id() : std::string();
  if (!base::is_unicode_blank(install_id)) return install_id;
  return fmt::format("term-{}-{}", static_cast<long>(::getpid()), base::unix_time_millis());
}

// Registers an anonymous terminal and keeps its credentials in `terminal.json`; its id.
Result<std::string> register_anonymous_terminal(std::string_view base_url, const AccountEnvironment& env) {
  std::string terminal_id = made_terminal_id(env);
  const json body = platform_body(env, terminal_id);
  const http::HttpResponse answer =
      ZELT_TRY(exchange(env, http::Method::Post, std::string(base_url) + "/v1/terminals/anonymous", std::nullopt, &body));
  const json reply = core::account_reply_json(answer);
  if (!is_success(answer.status))
    return std::unexpected(Error::format("匿名终端注册失败: HTTP {} — {}", http::status_text(answer.status),
                                         error_message(reply).value_or("unknown")));
  const auto token = string_member(reply, "token");
  if (!token) return std::unexpected(Error("匿名终端响应缺少 token"));
  if (auto id = string_member(reply, "terminal_id")) terminal_id = std::move(*id);
  ZELT_TRY(write_account_json(env, kTerminalFile, json{{"terminal_id", terminal_id}, {"terminal_token", *token}}));
  return terminal_id;
}

// The terminal the device login names: the managed terminal, else the one kept in
// `terminal.json`, else a newly registered anonymous one.
Result<std::string> device_terminal_id(std::string_view base_url, const AccountEnvironment& env) {
  if (auto credentials = env.managed->managed_credentials()) return std::move(credentials->first);
  if (auto registered = env.managed->ensure_managed_terminal()) return std::move(registered->first);
  if (const auto kept = read_account_json(env, kTerminalFile)) {
    const auto id = string_member(*kept, "terminal_id");
    if (id && string_member(*kept, "terminal_token")) return *id;
  }
  return register_anonymous_terminal(base_url, env);
}

std::chrono::milliseconds deadline_after(std::chrono::milliseconds now, std::uint64_t seconds) {
  using Ms = std::chrono::milliseconds;
  const auto max = std::numeric_limits<Ms::rep>::max();
  const std::uint64_t left = static_cast<std::uint64_t>(max - now.count()) / 1000;
  // A lifetime too long for the clock waits without bound.
  if (seconds >= left) return Ms(max);
  return now + Ms(static_cast<Ms::rep>(seconds) * 1000);
}

}  // namespace

AccountEnvironment account_environment(std::string app_version) {
  AccountEnvironment env;
  env.account_dir = core::account_dir();
  env.managed = &provider::managed_ai();
  env.print = [](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  };
  env.now = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
  };
  env.sleep = [](std::chrono::seconds duration) { std::this_thread::sleep_for(duration); };
  env.install_id = [] { return core::load_update_settings().install_id; };
  env.app_version = std::move(app_version);
  return env;
}

fs::path account_file_path(const AccountEnvironment& env, std::string_view name) { return env.account_dir / name; }

Result<void> write_account_json(const AccountEnvironment& env, std::string_view name, const json& object) {
  const std::string text = ZELT_TRY(record::json_text(object, record::JsonLayout::Pretty));
  return base::atomic_write_owner_only(account_file_path(env, name), text);
}

Result<std::string> account_base_url(std::string_view url) {
  std::string base = base::trimmed_unicode_space(url);
  while (base.ends_with('/')) base.pop_back();
  if (base.empty()) return std::unexpected(Error("账户服务地址为空（--url / ZELT_MARKET_URL）"));
  return base;
}

Result<void> account_login(std::string_view url, std::string_view account, std::string_view token,
                           const AccountEnvironment& env) {
  const std::string base_url = ZELT_TRY(account_base_url(url));
  const std::string wanted = base::trimmed_unicode_space(account);
  if (wanted.empty()) return std::unexpected(Error("账户邮箱为空（--account / ZELT_MARKET_ACCOUNT）"));
  const std::string session_token = base::trimmed_unicode_space(token);
  if (!session_token.starts_with(core::kAccountSessionTokenPrefix))
    return std::unexpected(Error::format("需要账户会话令牌（{}...）；请在账户管理页面登录后获取",
                                         core::kAccountSessionTokenPrefix));

  const http::HttpResponse answer =
      ZELT_TRY(exchange(env, http::Method::Get, base_url + "/v1/auth/me", session_token));
  const json reply = core::account_reply_json(answer);
  if (!is_success(answer.status))
    return std::unexpected(Error::format("账户验证失败: HTTP {} — {}", http::status_text(answer.status),
                                         error_message(reply).value_or("账户验证失败")));
  const json user = member(reply, "user");
  const std::string email = string_member(user, "email").value_or("");
  if (!base::ascii_iequals(email, wanted))
    return std::unexpected(Error::format("账户令牌与账户不匹配：令牌属于 {}", email));

  std::string out = fmt::format("✓ 账户验证通过: {}\n", email);
  if (const auto role = string_member(user, "role")) out += fmt::format("  角色: {}\n", *role);
  if (const auto status = string_member(user, "status")) out += fmt::format("  状态: {}\n", *status);
  if (const auto balance = signed_member(user, "balance_micros")) out += fmt::format("  余额: {} µUSD\n", *balance);
  if (const auto quota = signed_member(user, "monthly_quota_micros"))
    out += fmt::format("  月度配额: {} µUSD\n", *quota);
  env.print(out);

  ZELT_TRY(write_account_json(env, kSessionFile, json{{"email", email}, {"session_token", session_token}}));
  ZELT_TRY(bind_managed_terminal(base_url, session_token, env));
  env.print("  会话已保存（0600），托管终端已绑定到账户。\n");
  return {};
}

Result<void> bind_managed_terminal(std::string_view base_url, std::string_view session_token,
                                   const AccountEnvironment& env) {
  const auto terminal_id = env.managed->managed_terminal_id();
  if (!terminal_id) return {};
  auto answer = core::send_account_request({.method = http::Method::Post,
                                            .url = terminal_path(base_url, *terminal_id, "link"),
                                            .bearer = std::string(session_token),
                                            .timeout = env.timeout});
  if (!answer) return std::unexpected(Error::format("终端绑定请求失败: {}", answer.error().full_text()));
  if (!is_success(answer->status))
    return std::unexpected(Error::format("账户已登录，但托管终端绑定失败（HTTP {}）", http::status_text(answer->status)));
  return {};
}

Result<void> device_code_login(std::string_view url, const AccountEnvironment& env) {
  const std::string base_url = ZELT_TRY(account_base_url(url));
  const std::string terminal_id = ZELT_TRY(device_terminal_id(base_url, env));

  const json start_body = platform_body(env, terminal_id);
  const http::HttpResponse started =
      ZELT_TRY(exchange(env, http::Method::Post, base_url + "/v1/auth/device", std::nullopt, &start_body));
  if (!is_success(started.status))
    return std::unexpected(Error::format("设备码申请失败: HTTP {}", http::status_text(started.status)));
  const json device = core::account_reply_json(started);
  const auto device_code = string_member(device, "device_code");
  if (!device_code) return std::unexpected(Error("缺少 device_code"));
  const std::string user_code = string_member(device, "user_code").value_or("-");
  const std::string verification_uri = string_member(device, "verification_uri").value_or("-");
  std::uint64_t interval = count_member(device, "interval").value_or(3);
  if (interval == 0) interval = 1;
  const std::uint64_t expires_in = count_member(device, "expires_in").value_or(600);

  env.print(fmt::format("请在浏览器打开: {}\n设备码: {}\n等待批准（最多 {} 秒）…\n", verification_uri, user_code,
                        expires_in));

  const std::chrono::milliseconds deadline = deadline_after(env.now(), expires_in);
  const json poll_body = {{"device_code", *device_code}};
  json approved;
  for (;;) {
    if (env.now() >= deadline) return std::unexpected(Error("设备码等待超时，请重新运行 account device"));
    env.sleep(std::chrono::seconds(static_cast<std::chrono::seconds::rep>(
        std::min<std::uint64_t>(interval, std::numeric_limits<std::uint32_t>::max()))));
    const http::HttpResponse polled =
        ZELT_TRY(exchange(env, http::Method::Post, base_url + "/v1/auth/device/token", std::nullopt, &poll_body));
    if (polled.status == 202) continue;
    if (!is_success(polled.status))
      return std::unexpected(Error::format("设备码登录失败: HTTP {}", http::status_text(polled.status)));
    approved = core::account_reply_json(polled);
    break;
  }

  const auto session_token = string_member(approved, "session_token");
  if (!session_token) return std::unexpected(Error("设备码响应缺少 session_token"));
  const std::string email = string_member(member(approved, "user"), "email").value_or("");
  ZELT_TRY(write_account_json(env, kSessionFile,
                              json{{"email", email},
                                   {"plan", member(approved, "plan")},
                                   {"session_token", *session_token},
                                   {"terminal_id", member(approved, "terminal_id")}}));
  env.print(fmt::format("✓ 账户登录成功: {}\n  会话已保存到 {}（0600）\n", email,
                        account_file_path(env, kSessionFile).string()));
  return {};
}

Result<void> account_logout(std::string_view url, const AccountEnvironment& env) {
  const std::string base_url = ZELT_TRY(account_base_url(url));
  const auto session = read_account_json(env, kSessionFile);
  const auto session_token = session ? string_member(*session, "session_token") : std::nullopt;
  const auto terminal_id = env.managed->managed_terminal_id();
  if (session_token && terminal_id) {
    const http::HttpResponse answer =
        ZELT_TRY(exchange(env, http::Method::Post, terminal_path(base_url, *terminal_id, "detach"), *session_token));
    if (!is_success(answer.status) && answer.status != 401 && answer.status != 404)
      return std::unexpected(Error::format("终端解绑失败: HTTP {}", http::status_text(answer.status)));
  }
  const fs::path session_file = account_file_path(env, kSessionFile);
  std::error_code ec;
  if (fs::exists(session_file, ec) && !fs::remove(session_file, ec) && ec) return std::unexpected(Error(ec.message()));
  if (ec) return std::unexpected(Error(ec.message()));
  env.print("✓ 已退出账户；托管终端已解绑\n");
  return {};
}

Result<void> managed_quota_command(std::string_view action, const AccountEnvironment& env) {
  std::string word = base::ascii_lower(base::trim_unicode_space(action));
  if (word.empty()) word = "status";
  const provider::ManagedAi& managed = *env.managed;

  if (word == "on" || word == "off") {
    const bool on = word == "on";
    provider::ManagedProfileResult outcome = provider::ManagedProfileStatus::Removed;
    ZELT_TRY(config_store::update_ai_config([&](config::AiConfig& config) -> Result<void> {
      outcome = managed.set_managed_enabled(config, on);
      return {};
    }));
    if (!on) {
      env.print("托管额度已关闭；请自备 API Key\n");
      return {};
    }
    if (!outcome) return std::unexpected(Error::format("托管额度开启失败（可稍后重试）: {}", outcome.error()));
    env.print(*outcome == provider::ManagedProfileStatus::Ready ? "托管额度已开启并注册\n" : "托管额度已开启\n");
    return {};
  }

  if (word == "status") {
    const bool enabled = managed.managed_enabled();
    std::string out = fmt::format("托管额度: {}\n", enabled ? "开启（默认）" : "关闭");
    if (enabled) {
      config::AiConfig config = config_store::current_ai_config();
      const provider::ManagedProfileResult outcome = managed.ensure_managed_ai_profile(config, false);
      if (!outcome) {
        out += fmt::format("状态: 暂不可用：{}\n", outcome.error());
      } else if (*outcome == provider::ManagedProfileStatus::Ready) {
        out += "状态: 已就绪（匿名/账户计量，令牌不显示）\n";
      } else if (*outcome == provider::ManagedProfileStatus::Unregistered) {
        out += "状态: 尚未注册（下次启动会自动注册，或运行 account managed on）\n";
      } else {
        out += "状态: 已关闭\n";
      }
    }
    env.print(out);
    return {};
  }

  return std::unexpected(Error::format("未知 action: {}（status|on|off）", word));
}

}  // namespace zelt::commands
