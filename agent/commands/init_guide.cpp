#include "agent/commands/init_guide.hpp"

#include <fmt/format.h>

#include "agent/core/autostart.hpp"
#include "agent/core/key_set.hpp"
#include "agent/core/serve_control.hpp"
#include "agent/core/serve_records.hpp"
#include "agent/core/socket_address.hpp"
#include "ai/config/config_queries.hpp"
#include "ai/config_store/config_store.hpp"
#include "base/process.hpp"
#include "base/process_command.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::commands {

namespace fs = std::filesystem;

namespace {

void out(std::string_view text = {}) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}
void out_partial(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}
void err(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
}

// One line of `in` without its line break; nothing at the end of input or on a read error.
std::optional<std::string> read_line(std::FILE* in) {
  std::string line;
  int c = 0;
  bool any = false;
  while ((c = std::fgetc(in)) != EOF) {
    any = true;
    if (c == '\n') return line;
    line += static_cast<char>(c);
  }
  if (!any) return std::nullopt;
  return line;
}

std::optional<std::string> non_blank(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return base::trimmed_unless_blank(*text);
}

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

fs::path keys_cert() { return core::keys_dir() / "server.pem"; }
fs::path keys_key() { return core::keys_dir() / "server.key"; }

bool running_on(const std::string& bind) { return core::probe_health(bind, core::serve_uses_tls(bind)); }

// The keys-folder pair, generated when missing.
Result<std::pair<std::string, std::string>> keys_folder_pair() {
  if (is_file(keys_cert()) && is_file(keys_key())) {
    out("✓ 使用已生成的 TLS 证书:");
    out(fmt::format("  {}", keys_cert().string()));
    out(fmt::format("  {}", keys_key().string()));
    return std::pair{keys_cert().string(), keys_key().string()};
  }
  core::KeysGenerateOptions options = core::default_key_options();
  options.tokens = false;
  options.tls = true;
  options.force = false;
  auto generated = core::generate_keys(options);
  if (!generated) return std::unexpected(Error::format("生成 TLS 证书失败: {}", generated.error().message));
  const std::string cert = generated->server_cert ? generated->server_cert->string() : "";
  const std::string key = generated->server_key ? generated->server_key->string() : "";
  out("✓ 已生成自签名 TLS 证书:");
  out(fmt::format("  {}", cert));
  out(fmt::format("  {}", key));
  return std::pair{cert, key};
}

// A token drawn for the dialogue; a failure of the random source leaves it empty, silently.
std::string drawn_token() {
  auto token = core::generate_token();
  return token ? *token : std::string();
}

bool no_option_given(const InitOptions& o) {
  return !non_blank(o.bind) && o.token.empty() && o.admin_token.empty() && o.tls == TlsChoice::Unspecified &&
         !non_blank(o.tls_cert) && !non_blank(o.tls_key) && !o.generate_tokens && !o.no_tls && !o.generate_tls &&
         !o.open && !o.autostart && !o.interactive && !o.no_interactive;
}

void run_dialogue(InitOptions& o, std::FILE* in) {
  for (const char* line : {"", "=== zelt-agent 初始化引导 ===", "", "本向导将逐步引导你完成最小可用配置：",
                           "  ① 服务监听地址（端口）", "  ② HTTPS / TLS（推荐局域网/公网访问时开启）",
                           "  ③ 连接密码（Admin Token / API Token）", "  ④ 开机自启", "  ⑤ 打开 Web 配置页", "",
                           "每步回车即采用方括号中的默认值；Ctrl-C 可随时退出。", ""})
    out(line);
  out("① 服务监听地址");
  out("   默认 127.0.0.1:9876 仅本机可访问；");
  out("   如需局域网访问请用 0.0.0.0:9876（务必设置密码）。");
  o.bind = ask_text("监听地址", core::resolve_serve_bind(), in);

  out();
  out("② HTTPS / TLS");
  const bool found = is_file(keys_cert()) && is_file(keys_key());
  const bool tls = ask_yes_no("是否启用 HTTPS（TLS 加密）？", found, in);
  o.tls = tls ? TlsChoice::On : TlsChoice::Off;
  if (tls && found) {
    out("   ✓ 检测到已生成的证书:");
    out(fmt::format("     {}", keys_cert().string()));
    out(fmt::format("     {}", keys_key().string()));
    o.tls_cert = keys_cert().string();
    o.tls_key = keys_key().string();
  } else if (tls) {
    if (ask_yes_no("自动生成自签名证书（server.pem / server.key）？", true, in)) {
      o.generate_tls = true;
    } else {
      o.tls_cert = ask_text("TLS 证书路径", "", in);
      o.tls_key = ask_text("TLS 私钥路径", "", in);
    }
  }

  out();
  out("③ 连接密码");
  const auto token_question = [in](std::string_view set, std::string_view generate, std::string_view manual) {
    if (!ask_yes_no(set, true, in)) return std::string();
    if (ask_yes_no(generate, true, in)) return drawn_token();
    return ask_text(manual, "", in);
  };
  o.admin_token = token_question("是否设置 Admin Token（Web 管理页密码）？", "自动生成随机 Admin Token？", "Admin Token");
  o.token = token_question("是否设置 API Token（OpenAI 网关 / IDE 连接密码）？", "自动生成随机 API Token？", "API Token");

  out();
  out("④ 开机自启");
  o.autostart = ask_yes_no("是否注册开机自启（登录后自动运行）？", true, in);
  out();
  out("⑤ Web 配置页");
  o.open = ask_yes_no("是否用默认浏览器打开配置页？", true, in);
  out();
  o.generate_tokens = false;
  o.no_tls = false;
  o.interactive = false;
  o.no_interactive = false;
}

}  // namespace

bool ask_yes_no(std::string_view question, bool default_yes, std::FILE* in) {
  while (true) {
    out_partial(fmt::format("{} {}: ", question, default_yes ? "[Y/n]" : "[y/N]"));
    const auto line = read_line(in);
    if (!line) {
      out();
      return default_yes;
    }
    const std::string answer = base::ascii_lower(base::trim_unicode_space(*line));
    if (answer.empty()) return default_yes;
    if (answer == "y" || answer == "yes") return true;
    if (answer == "n" || answer == "no") return false;
    out("请输入 y 或 n（回车取默认值）。");
  }
}

std::string ask_text(std::string_view question, std::string_view default_text, std::FILE* in) {
  while (true) {
    out_partial(default_text.empty() ? fmt::format("{}: ", question) : fmt::format("{} [{}]: ", question, default_text));
    const auto line = read_line(in);
    if (!line) {
      out();
      return std::string(default_text);
    }
    const std::string answer = base::trimmed_unicode_space(*line);
    if (!answer.empty()) return answer;
    if (!default_text.empty()) return std::string(default_text);
    out("请输入内容或直接回车使用默认值。");
  }
}

Result<void> run_init(InitOptions options, const InitInput& input) {
  const bool dialogue =
      options.interactive || (!options.no_interactive && no_option_given(options) && input.is_terminal);
  if (dialogue) run_dialogue(options, input.in);
  return run_init_with_options(options);
}

Result<void> run_init_with_options(const InitOptions& o) {
  const config::AiConfig config = config_store::current_ai_config();
  out("=== zelt-agent 初始化引导 ===");
  out();

  // 1. Listen address.
  const std::string current = base::trimmed_unicode_space(core::resolve_serve_bind());
  const std::string requested = o.bind ? base::trimmed_unicode_space(*o.bind) : "";
  const std::string bind = requested.empty() ? current : requested;
  if (!requested.empty() && requested != current) {
    if (auto written = core::write_bind_file(requested)) {
      out(fmt::format("✓ 监听地址已写入: {} → {}", written->string(), requested));
      if (running_on(current)) out(fmt::format("  ⚠ 服务正在旧地址 {} 上运行，重启后新地址生效", current));
    } else {
      out(fmt::format("⚠ 写入监听地址失败: {}", written.error().message));
    }
  }

  // 2. Tokens.
  std::string token = o.token;
  std::string admin = o.admin_token;
  if (o.generate_tokens) {
    const auto draw = [](std::string& into, std::string_view name) {
      if (!into.empty()) return;
      if (auto drawn = core::generate_token()) {
        into = *drawn;
      } else {
        err(fmt::format("⚠ 生成 {} 失败: {}", name, drawn.error().message));
      }
    };
    draw(token, "API Token");
    draw(admin, "Admin Token");
  }
  if (!token.empty() || !admin.empty()) {
    if (auto written = core::write_tokens_env(token, admin)) {
      out(fmt::format("✓ 连接密码已写入: {}", written->string()));
      out("  环境变量（优先级更高，可选写入 ~/.zshrc / ~/.bashrc）:");
      if (!token.empty()) out(fmt::format("    export ZELT_AGENT_TOKEN={}", token));
      if (!admin.empty()) out(fmt::format("    export ZELT_AGENT_ADMIN_TOKEN={}", admin));
      if (running_on(bind)) out("  ⚠ 服务正在运行，重启后新密码生效");
    } else {
      out(fmt::format("⚠ 写入密码失败: {}", written.error().message));
    }
  } else if (!o.generate_tokens) {
    const core::TokenPair stored = core::read_tokens_env();
    if (!stored.api_token.empty() || !stored.admin_token.empty()) {
      out(fmt::format("✓ 已存在连接密码: {}", (core::keys_dir() / "tokens.env").string()));
      out("  也可用环境变量覆盖（优先级更高）:");
      if (!stored.api_token.empty()) out("    export ZELT_AGENT_TOKEN=***");
      if (!stored.admin_token.empty()) out("    export ZELT_AGENT_ADMIN_TOKEN=***");
    } else {
      out("○ 未设置连接密码（本机 127.0.0.1 监听可不设）");
      out("  设置方式: zelt-agent init --generate-tokens（随机生成）");
      out("        或: zelt-agent init --token <token> --admin-token <token>");
    }
  }

  // 3. HTTPS.
  const core::ServeLaunch record = core::read_serve_launch();
  const bool same = base::trimmed_unicode_space(record.bind) == bind;
  const auto cert = non_blank(o.tls_cert);
  const auto key = non_blank(o.tls_key);
  if (cert.has_value() != key.has_value()) return std::unexpected(Error("请同时指定 --tls-cert 与 --tls-key"));
  std::optional<std::pair<std::string, std::string>> pair;
  if (o.generate_tls) {
    pair = cert ? std::pair{*cert, *key} : ZELT_TRY(keys_folder_pair());
  } else if (cert) {
    pair = std::pair{*cert, *key};
  } else if (o.no_tls) {
  } else if (o.tls == TlsChoice::On) {
    pair = ZELT_TRY(keys_folder_pair());
  } else if (o.tls == TlsChoice::Unspecified && same && record.tls_cert && record.tls_key) {
    pair = std::pair{*record.tls_cert, *record.tls_key};
  }
  const bool https = pair.has_value();
  core::ServeLaunch launch;
  launch.bind = bind;
  if (pair) {
    launch.tls_cert = pair->first;
    launch.tls_key = pair->second;
  }
  launch.tls_client_ca = https && same ? record.tls_client_ca : std::nullopt;
  launch.no_openai_gateway = same && record.no_openai_gateway;
  ZELT_TRY(core::write_serve_launch(launch));
  if (!https) {
    out("○ 未启用 HTTPS（纯 HTTP）");
    out("  启用方式: zelt-agent init --tls（自动生成证书）");
    out("        或: zelt-agent init --tls-cert <cert.pem> --tls-key <key.pem>");
  } else {
    out("✓ HTTPS 已启用（管理页将使用 https://）");
    out("  环境变量（优先级更高，可选写入 ~/.zshrc / ~/.bashrc）:");
    out(fmt::format("    export ZELT_AGENT_TLS_CERT={}", pair->first));
    out(fmt::format("    export ZELT_AGENT_TLS_KEY={}", pair->second));
    const bool tls_now = core::serve_uses_tls(bind);
    if (core::probe_health(bind, tls_now) || core::probe_health(bind, !tls_now))
      out("  ⚠ 服务正在运行，重启后新的 TLS 设置生效");
  }

  // 4.
  out();

  // 5. AI status.
  if (config::ai_configured_hooked(config)) {
    out("✓ AI 配置已就绪");
    if (const config::ApiProfile* active = config::active_api_profile(config))
      out(fmt::format("  当前模型: {} (profile: {})", active->model, active->id));
  } else {
    out("○ AI 尚未就绪（未配置可用的 api_profiles）");
    out("  稍后在 Web 配置页完成即可，无需手工编辑配置文件。");
  }
  out(fmt::format("  全局配置: {}", config_store::config_json_path().string()));
  out();

  // 6. Tokens for an address other machines reach.
  if (const auto address = core::parse_socket_address(bind); address && !core::is_loopback_bind(*address)) {
    const core::TokenPair stored = core::read_tokens_env();
    const std::string api = token.empty() ? stored.api_token : token;
    const std::string adm = admin.empty() ? stored.admin_token : admin;
    if (api.empty() || adm.empty()) {
      out("✗ 非本机 bind 必须设置连接密码（Token）");
      out(fmt::format("  请使用: zelt-agent init --bind {} --generate-tokens", bind));
      return std::unexpected(Error("非本机 bind 时必须设置 ZELT_AGENT_TOKEN 与 ZELT_AGENT_ADMIN_TOKEN"));
    }
  }

  // 7. Start.
  out_partial("启动服务… ");
  if (running_on(bind)) {
    out(fmt::format("已在运行 ({})", bind));
  } else if (auto started = core::ensure_serve_running(bind, https)) {
    out(fmt::format("已启动 ({})", bind));
  } else {
    out("失败");
    out();
    out(fmt::format("⚠ {}", started.error().message));
    out(fmt::format("  可手动启动后重试: zelt-agent serve --detach --bind {}", bind));
    return std::unexpected(started.error());
  }
  out();

  // 8. Autostart.
  if (o.autostart) {
    out_partial("注册开机自启… ");
    if (auto installed = core::install_autostart(bind)) {
      out("已注册");
      out("  macOS: ~/Library/LaunchAgents/com.zelt-agent.daemon.plist (RunAtLoad + KeepAlive)");
      out("  Linux: ~/.config/autostart/zelt-agent.desktop + systemd user unit");
    } else {
      out(fmt::format("失败: {}", installed.error().message));
    }
  } else if (core::query_autostart()) {
    out("✓ 开机自启已注册");
  } else {
    out("○ 开机自启未注册");
    out("  注册方式: zelt-agent init --autostart（或 zelt-agent install --autostart --start）");
  }
  out();

  // 9. Web page.
  const std::string url = core::serve_admin_url(bind);
  for (const std::string& line :
       {std::string("请在浏览器中打开配置页面完成剩余设置:"), std::string(), "    " + url, std::string(),
        std::string("在 Web 页面上可以完成:"), std::string("  • 配置 API Key 与模型（api_profiles）"),
        std::string("  • 启用/调整 AI 能力、代理、记忆库"), std::string("  • 配置任务策略（工具轮次、自动信任、验证要求等）"),
        std::string("  • 管理密钥、日志与定时任务"), std::string()})
    out(line);
  if (o.open) {
    if (auto browser = base::Process::start(base::open_with_shell_start(url))) {
      std::move(*browser).detach();
      out("✓ 已尝试在默认浏览器中打开配置页");
    } else {
      out(fmt::format("⚠ 无法自动打开浏览器: {}", browser.error().message));
    }
  } else {
    out("提示: 使用 `zelt-agent init --open` 可直接打开配置页");
  }
  out();

  // 10. Closing hints.
  if (config::ai_configured_hooked(config)) {
    out("配置就绪后，常用命令:");
    out("  终端对话:  zelt-agent ai -m \"你的问题\" --yes");
    out("  图形界面:  zelt-agent panel");
    out("  状态检查:  zelt-agent status");
  } else {
    out("配置完成后，回到终端运行:");
    out("  zelt-agent config doctor   # 复查配置健康度");
    out("  zelt-agent ai -m \"你好\"    # 测试 AI 对话");
  }
  for (const char* line : {"", "环境变量（均可选，优先级高于持久化配置）:", "  ZELT_AGENT_BIND            监听地址，如 127.0.0.1:9876",
                           "  ZELT_AGENT_TOKEN           IDE / OpenAI 网关连接密码", "  ZELT_AGENT_ADMIN_TOKEN     Web 管理页密码",
                           "  ZELT_AGENT_TLS_CERT        TLS 证书路径（PEM）", "  ZELT_AGENT_TLS_KEY         TLS 私钥路径（PEM）",
                           "  ZELT_AGENT_TLS_CLIENT_CA   mTLS 客户端 CA 路径（可选）", "写入 shell 配置（zsh 示例）:",
                           "  echo 'export ZELT_AGENT_BIND=127.0.0.1:9876' >> ~/.zshrc",
                           "  echo 'export ZELT_AGENT_TLS_CERT=...' >> ~/.zshrc", "  source ~/.zshrc", "",
                           "=== 引导完成 ==="})
    out(line);
  return {};
}

}  // namespace zelt::commands
