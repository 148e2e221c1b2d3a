#include "agent/core/serve_control.hpp"

#include <unistd.h>

#include <set>
#include <thread>

#include <fmt/format.h>

#include "agent/core/running_executable.hpp"
#include "agent/core/socket_address.hpp"
#include "ai/inbox/inbox_owner_lock.hpp"
#include "base/file_bytes.hpp"
#include "base/paths.hpp"
#include "base/platform/process_table.hpp"
#include "base/private_folders.hpp"
#include "base/process.hpp"
#include "base/program_lookup.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::core {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kAgentNames[] = {"zelt-agent", "zelt"};

}  // namespace

void real_pause(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

fs::path stdout_log_path() { return base::logs_dir() / "zelt-agent-stdout.log"; }
fs::path stderr_log_path() { return base::logs_dir() / "zelt-agent-stderr.log"; }

std::optional<fs::path> find_agent_executable() {
  const auto running = running_executable_path();
  if (!running) return std::nullopt;
  std::string stem = running->stem().string();
  if (stem == "zelt" || stem == "zelt-agent") return *running;
  for (const char* name : kAgentNames) {
    std::error_code ec;
    const fs::path beside = running->parent_path() / name;
    if (fs::is_regular_file(beside, ec)) return beside;
  }
  for (const char* name : kAgentNames)
    if (base::command_exists(name)) return fs::path(name);
  return std::nullopt;
}

ServeLaunch launch_for_bind(std::string_view bind) {
  ServeLaunch launch = read_serve_launch();
  launch.bind = base::trimmed_unicode_space(bind);
  return launch;
}

Result<std::pair<fs::path, std::vector<std::string>>> build_serve_args(std::string_view bind,
                                                                       const std::optional<ServeLaunch>& launch) {
  const auto executable = find_agent_executable();
  if (!executable) return std::unexpected(Error("未找到 zelt-agent 可执行文件"));
  std::vector<std::string> args = {"serve", "--bind", std::string(bind)};
  if (launch) {
    if (launch->tls_cert) args.insert(args.end(), {"--tls-cert", *launch->tls_cert});
    if (launch->tls_key) args.insert(args.end(), {"--tls-key", *launch->tls_key});
    if (launch->tls_client_ca) args.insert(args.end(), {"--tls-client-ca", *launch->tls_client_ca});
    if (launch->no_openai_gateway) args.emplace_back("--no-openai-gateway");
  }
  return std::pair{*executable, std::move(args)};
}

Result<std::uint32_t> spawn_serve_process(std::string_view bind, const ServeLaunch& launch) {
  auto [executable, args] = ZELT_TRY(build_serve_args(bind, launch));
  (void)base::create_private_folders(base::logs_dir());
  base::ProcessCommand command;
  command.program = executable.string();
  command.arguments = std::move(args);
  command.stdin_mode = base::Stdio::null();
  command.stdout_mode = base::Stdio::append_to(stdout_log_path());
  command.stderr_mode = base::Stdio::append_to(stderr_log_path());
  // The server takes the inbox owner lock at its start; this process must not keep it from it.
  inbox::release_inbox_owner_lock();
  auto pid = base::start_detached(std::move(command));
  if (!pid) return std::unexpected(Error::format("后台启动失败: {}", pid.error().message));
  ZELT_TRY(write_pid_file(static_cast<std::uint32_t>(*pid), bind));
  return static_cast<std::uint32_t>(*pid);
}

Result<std::uint32_t> start_detached_serve(std::string_view bind) {
  const std::string trimmed_bind = base::trimmed_unicode_space(bind);
  const ServeLaunch launch = launch_for_bind(trimmed_bind);
  ZELT_TRY(write_serve_launch(launch));
  return spawn_serve_process(trimmed_bind, launch);
}

ServeLaunch launch_with_tls(std::string_view bind, bool tls) {
  ServeLaunch launch = launch_for_bind(bind);
  if (!tls) {
    launch.tls_cert.reset();
    launch.tls_key.reset();
    launch.tls_client_ca.reset();
  } else if (!launch.tls_cert || !launch.tls_key) {
    const fs::path keys = base::data_dir() / "keys";
    std::error_code ec;
    if (fs::is_regular_file(keys / "server.pem", ec) && fs::is_regular_file(keys / "server.key", ec)) {
      launch.tls_cert = (keys / "server.pem").string();
      launch.tls_key = (keys / "server.key").string();
    }
  }
  return launch;
}

Result<std::uint32_t> start_detached_serve_with_tls(std::string_view bind, bool tls) {
  const std::string trimmed_bind = base::trimmed_unicode_space(bind);
  const ServeLaunch launch = launch_with_tls(trimmed_bind, tls);
  (void)write_serve_launch(launch);
  return spawn_serve_process(trimmed_bind, launch);
}

Result<void> ensure_serve_running(const std::optional<std::string>& given, bool tls, const Pause& pause) {
  const std::string bind = given ? *given : resolve_serve_bind();
  if (probe_serve_alive(bind)) return {};
  const std::uint32_t pid = ZELT_TRY(start_detached_serve_with_tls(bind, tls));
  log::info("daemon", fmt::format("正在启动 zelt-agent serve (pid={}, bind={})", pid, bind));
  if (wait_for_health(bind, 40, pause)) return {};
  std::string text = fmt::format("zelt-agent serve 启动超时，请手动执行: zelt-agent serve --detach --bind {}", bind);
  const std::string tail = tail_lines(stderr_log_path(), 15);
  if (!base::is_unicode_blank(tail)) text += fmt::format("\n最近启动日志({}):\n{}", stderr_log_path().string(), tail);
  return std::unexpected(Error(std::move(text)));
}

Result<void> ensure_serve_running_as_recorded(const std::optional<std::string>& given, const Pause& pause) {
  const std::string bind = given ? *given : resolve_serve_bind();
  return ensure_serve_running(bind, serve_uses_tls(bind), pause);
}

bool wait_for_health(std::string_view bind, int attempts, const Pause& pause) {
  for (int i = 0; i < attempts; ++i) {
    const bool tls = serve_uses_tls(bind);
    if (probe_health(bind, tls) || probe_health(bind, !tls)) return true;
    pause(250ms);
  }
  return false;
}

std::string tail_lines(const fs::path& path, std::size_t n) {
  const auto bytes = base::read_file_bytes(path);
  if (!bytes || !*bytes || !base::is_valid_utf8(**bytes)) return {};
  std::vector<std::string_view> lines;
  std::string_view text(**bytes);
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  const std::size_t from = lines.size() > n ? lines.size() - n : 0;
  std::string out;
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (i > from) out += '\n';
    out += lines[i];
  }
  return out;
}

DetachMessage detach_outcome_message(DetachOutcome outcome, std::uint32_t pid, std::optional<std::uint32_t> listening,
                                     std::string_view bind, const fs::path& pid_file, std::string_view recent_output) {
  const std::string extra = listening ? fmt::format("（实际监听 pid={}）", *listening) : std::string();
  switch (outcome) {
    case DetachOutcome::AlreadyRunning:
      return {fmt::format("zelt-agent 已在运行{}：{}\n本次**未启动新实例**（重复启动是安全的：子进程发现端口已占会自己退出）。\n探活: "
                          "zelt-agent ping",
                          extra, serve_admin_url(bind)),
              false};
    case DetachOutcome::Started:
      return {fmt::format("zelt-agent 已在后台启动 (pid={})\npid 文件: {}\n管理页: {}\n日志:   zelt-agent logs --tail\nGUI:    "
                          "zelt-agent panel\n探活: zelt-agent ping",
                          pid, pid_file.string(), serve_admin_url(bind)),
              false};
    case DetachOutcome::StartedNotReady:
      return {fmt::format("zelt-agent 已启动但**尚未就绪** (pid={}) —— 别当成成功：\n用 `zelt-agent ping` 确认；起不来就看 "
                          "`zelt-agent logs --tail`。",
                          pid),
              false};
    case DetachOutcome::Exited: {
      std::string output = base::trimmed_unicode_space(recent_output);
      if (output.empty()) output = "（守护 stdout 日志为空）";
      return {fmt::format("❌ zelt-agent **启动失败**：子进程已退出 (pid={})。\n最常见的原因是这个 bind 已被别的实例占用{}。\n最近进程输出：\n{}",
                          pid, extra, output),
              true};
    }
  }
  return {};
}

std::vector<std::uint32_t> find_listening_pids(std::string_view bind) {
  const auto address = parse_socket_address(base::trimmed_unicode_space(bind));
  if (!address) return {};
  return platform::listening_pids(address->port);
}

std::optional<std::uint32_t> first_listening_pid(std::string_view bind) {
  const auto pids = find_listening_pids(bind);
  if (pids.empty()) return std::nullopt;
  return pids.front();
}

bool kill_pid(std::uint32_t pid) { return platform::end_process(pid) == platform::EndOutcome::Ended; }

Result<bool> stop_serve(std::string_view bind_text, const Pause& pause) {
  const std::string bind = base::trimmed_unicode_space(bind_text);
  if (bind.empty()) return std::unexpected(Error("bind 地址为空"));
  (void)write_bind_file(bind);
  std::set<std::uint32_t> tried;
  bool killed = false;
  // A stale pid file may name a process id that this very command now has.
  const auto self = static_cast<std::uint32_t>(::getpid());
  // Only agent processes are ended: a listener of another program on the same port, or a stale
  // pid file naming a process that is now another program, is left alone.
  const auto end_listeners = [&] {
    bool any = false;
    for (const std::uint32_t pid : find_listening_pids(bind)) {
      if (pid == 0 || pid == self || tried.contains(pid) || !pid_is_agent(pid)) continue;
      tried.insert(pid);
      if (kill_pid(pid)) any = killed = true;
    }
    return any;
  };
  if (const auto pid = read_pid_file(); pid && *pid != 0 && *pid != self && pid_is_agent(*pid)) {
    tried.insert(*pid);
    if (kill_pid(*pid)) killed = true;
  }
  end_listeners();
  for (int pass = 0; pass < 5; ++pass) {
    if (!probe_serve_alive(bind)) {
      remove_serve_runtime_files();
      return killed;
    }
    const bool ended_now = end_listeners();
    if (pass >= 2 && !ended_now) break;
    pause(250ms);
  }
  if (probe_serve_alive(bind))
    return std::unexpected(Error::format("zelt-agent serve 仍在运行（{}）。可尝试终端执行: zelt-agent stop", bind));
  remove_serve_runtime_files();
  return killed;
}

Result<bool> stop_serve_resolved(const Pause& pause) { return stop_serve(resolve_serve_bind(), pause); }

Result<std::uint32_t> restart_serve(const std::optional<std::string>& bind, const Pause& pause) {
  const std::string target = bind ? *bind : resolve_serve_bind();
  (void)stop_serve(resolve_serve_bind(), pause);
  pause(400ms);
  return start_detached_serve(target);
}

std::string serve_status(const ServeStatus& s) {
  std::string out = fmt::format("autostart: {}\n", s.autostart ? "enabled" : "disabled");
  if (s.pid)
    out += fmt::format("pid_file: {} (pid={}{})\n", s.pid_file.string(), *s.pid, s.pid_alive ? "" : ", 已退出");
  else
    out += fmt::format("pid_file: {} (缺失)\n", s.pid_file.string());
  if (s.running) {
    out += s.listening_pid ? fmt::format("service: running (实际监听 pid={})\n", *s.listening_pid) : "service: running\n";
    if (s.pid && !s.pid_alive)
      out += fmt::format("⚠ pid 文件里的 {} 早已退出 —— 现在在服务的是**别的实例**（可能是面板或开机自启拉起的），不是你上次 "
                         "`serve --detach` 起的那个。\n",
                         *s.pid);
    else if (s.pid && s.pid_alive && s.listening_pid && *s.listening_pid != *s.pid)
      out += fmt::format("⚠ pid 文件记的是 {}，真正监听的是 {}。\n", *s.pid, *s.listening_pid);
  } else {
    out += "service: stopped\n";
    out += fmt::format("hint: zelt-agent serve --detach --bind {}\n", s.bind);
  }
  return out;
}

}  // namespace zelt::core
