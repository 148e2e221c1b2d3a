#include "ai/browser/browser_helper.hpp"

#include <array>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "ai/browser/browser_fallback.hpp"
#include "ai/sandbox/browser_container.hpp"
#include "base/paths.hpp"
#include "base/program_lookup.hpp"
#include "base/utf8.hpp"

namespace zelt::browser {
namespace fs = std::filesystem;
namespace {

bool file_is_regular(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool folder_exists(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

fs::path canonical_or_as_is(const fs::path& path) {
  std::error_code ec;
  auto absolute = fs::absolute(path, ec);
  if (ec) return path;
  auto canonical = fs::canonical(absolute, ec);
  return ec ? absolute : canonical;
}

std::optional<fs::path> given_file(std::string_view raw) {
  const std::string_view trimmed = base::trim_unicode_space(raw);
  if (trimmed.empty() || !file_is_regular(fs::path(std::string(trimmed)))) return std::nullopt;
  return fs::path(std::string(trimmed));
}

std::mutex& program_folder_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::optional<fs::path>& program_folder_override() {
  static std::optional<fs::path> folder;
  return folder;
}

std::optional<fs::path> program_folder() {
  {
    std::lock_guard lock(program_folder_mutex());
    if (program_folder_override()) return program_folder_override();
  }
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

// True when `inner` is `outer` or lies below it (both canonical).
bool lies_within(const fs::path& inner, const fs::path& outer) {
  auto o = outer.begin();
  auto i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

struct ProbeCache {
  std::mutex mutex;
  std::optional<std::pair<fs::path, bool>> entry;
};

ProbeCache& probe_cache() {
  static ProbeCache cache;
  return cache;
}

// The helper slot: the lock is held for a whole exchange attempt.
struct HelperSlot {
  std::mutex mutex;
  std::optional<BrowserHelper> helper;
};

HelperSlot& helper_slot() {
  static HelperSlot slot;
  return slot;
}

void close_locked(std::optional<BrowserHelper>& slot) {
  if (!slot) return;
  BrowserHelper& helper = *slot;
  if (helper.input) (void)platform::write_without_sigpipe(helper.input.get(), "{\"cmd\":\"close\"}\n");
  (void)helper.process.kill();
  const auto container = helper.container_name;
  // A background thread collects the killed child; nothing waits for it here.
  std::move(helper.process).detach();
  slot.reset();
  if (container) sandbox::remove_browser_container(*container);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    auto written = platform::write_without_sigpipe(fd, bytes);
    if (!written) return false;
    if (*written == 0) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 1000);
      continue;
    }
    bytes.remove_prefix(*written);
  }
  return true;
}

struct ReadOutcome {
  enum class Kind { Line, End, Failed, TimedOut } kind;
  std::string text;  // the line, or the failure's description
};

// One line from the helper's output, read in chunks of 8 KiB, waiting at most until `deadline`.
ReadOutcome read_line(BrowserHelper& helper, std::chrono::steady_clock::time_point deadline) {
  constexpr std::size_t kChunk = 8192;
  char buffer[kChunk];
  while (true) {
    if (const auto nl = helper.pending.find('\n'); nl != std::string::npos) {
      std::string line = helper.pending.substr(0, nl);
      helper.pending.erase(0, nl + 1);
      return {ReadOutcome::Kind::Line, std::move(line)};
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {ReadOutcome::Kind::TimedOut, {}};
    pollfd p{helper.output.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return {ReadOutcome::Kind::Failed, std::strerror(errno)};
    }
    if (ready == 0) continue;
    const ssize_t n = ::read(helper.output.get(), buffer, kChunk);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return {ReadOutcome::Kind::Failed, std::strerror(errno)};
    }
    if (n == 0) {
      // End of output: a last line without a line feed still counts.
      if (helper.pending.empty()) return {ReadOutcome::Kind::End, {}};
      return {ReadOutcome::Kind::Line, std::exchange(helper.pending, {})};
    }
    helper.pending.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string env_value(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::expected<BrowserHelper, std::string> start_locally(const config::BrowserSettings& settings, const fs::path& script) {
  if (!base::command_exists("node")) return std::unexpected(std::string("未找到 Node.js（请安装 node 18+ 或配置 PATH）"));
  if (!playwright_package_available(script))
    return std::unexpected(
        std::string("找不到 playwright 包。请在仓库根执行：bash scripts/setup-browser.sh（会 npm i + 安装 Chromium）"));
  base::ProcessCommand command = base::hidden_command("node");
  command.arg(script.string());
  command.env("HEADLESS", settings.headless ? "1" : "0");
  const fs::path folder = script.has_parent_path() ? script.parent_path() : fs::path(".");
  command.current_dir(folder);
  if (auto modules = helper_node_modules_dir(script)) {
    std::string value = modules->string();
    // The module search path is separated as the system separates it (":" here).
    if (const std::string own = env_value("NODE_PATH"); !own.empty()) value += ":" + own;
    command.env("NODE_PATH", value);
  }
  bool browsers_found = false;
  for (const char* candidate : {"../ms-playwright", ".ms-playwright", "ms-playwright"}) {
    const fs::path joined = folder / candidate;
    if (folder_exists(joined)) {
      command.env("PLAYWRIGHT_BROWSERS_PATH", canonical_or_as_is(joined).string());
      browsers_found = true;
      break;
    }
  }
  if (!browsers_found && std::getenv("PLAYWRIGHT_CHANNEL") == nullptr) command.env("PLAYWRIGHT_CHANNEL", "msedge");
  return spawn_browser_helper(std::move(command), std::nullopt);
}

std::expected<void, std::string> start_into(std::optional<BrowserHelper>& slot, const config::BrowserSettings& settings) {
  const auto script = locate_helper_script(settings);
  if (!script)
    return std::unexpected(
        std::string("未找到 browser-playwright.mjs（请运行 bash scripts/setup-browser.sh 或配置 browser.helper_script）"));
  if (sandbox::browser_container_available(settings)) {
    auto container = sandbox::build_container_command(settings, *script);
    if (!container) return std::unexpected(std::move(container.error()));
    auto helper = spawn_browser_helper(std::move(container->command), container->name);
    if (!helper) {
      sandbox::remove_browser_container(container->name);
      return std::unexpected(std::move(helper.error()));
    }
    slot = std::move(*helper);
    return {};
  }
  auto helper = start_locally(settings, *script);
  if (!helper) return std::unexpected(std::move(helper.error()));
  slot = std::move(*helper);
  return {};
}

// The answer line to a helper's question whether the browser may send a request, or nothing when
// `line` is no such question.
std::optional<std::string> check_answer(const nlohmann::json& line, const BrowserGuard* guard) {
  if (!line.is_object()) return std::nullopt;
  const auto url = line.find("check");
  const auto id = line.find("id");
  if (url == line.end() || !url->is_string() || id == line.end() || !id->is_number_integer()) return std::nullopt;
  nlohmann::json answer{{"check_id", *id}};
  const auto allowed = guard != nullptr ? check_browser_request(url->get<std::string>(), *guard)
                                        : std::expected<void, std::string>(std::unexpected(std::string("浏览器请求无地址检查，已阻止")));
  answer["allow"] = allowed.has_value();
  if (!allowed) answer["error"] = allowed.error();
  return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::chrono::milliseconds reply_bound(const config::BrowserSettings& settings, const nlohmann::json& request,
                                      const ExchangeOptions& options) {
  std::chrono::milliseconds wait{static_cast<long long>(settings.timeout_secs) * 1000};
  if (auto it = request.find("timeout_ms"); it != request.end() && it->is_number_integer())
    wait = std::chrono::milliseconds(std::max<long long>(0, it->get<long long>()));
  return wait + options.reply_margin;
}

}  // namespace

std::optional<fs::path> locate_helper_script(const config::BrowserSettings& settings) {
  if (const char* raw = std::getenv("ZELT_BROWSER_HELPER"); raw && base::is_valid_utf8(raw)) {
    if (auto found = given_file(raw)) return found;
  }
  if (auto found = given_file(settings.helper_script)) return found;

  std::vector<fs::path> candidates;
  const auto program = program_folder();
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  // The working folder's scripts are taken only in a development tree: the program itself lies
  // inside that folder. Otherwise a cloned project's own script would run under node.
  if (!ec && program && lies_within(canonical_or_as_is(*program), canonical_or_as_is(cwd))) {
    candidates.push_back(cwd / "zelt-ai-core/scripts" / kHelperScriptName);
    candidates.push_back(cwd / "scripts" / kHelperScriptName);
  }
  if (program) {
    candidates.push_back(*program / "scripts" / kHelperScriptName);
    candidates.push_back(*program / kHelperScriptName);
    candidates.push_back(*program / "../Resources/scripts" / kHelperScriptName);
    candidates.push_back(*program / "Resources/scripts" / kHelperScriptName);
  }
  candidates.push_back(base::data_dir() / "ai" / "scripts" / kHelperScriptName);
  for (const auto& candidate : candidates)
    if (file_is_regular(candidate)) return canonical_or_as_is(candidate);
  return std::nullopt;
}

void set_program_folder_for_testing(std::optional<fs::path> folder) {
  std::lock_guard lock(program_folder_mutex());
  program_folder_override() = std::move(folder);
}

std::optional<fs::path> helper_node_modules_dir(const fs::path& script) {
  if (!script.has_parent_path()) return std::nullopt;
  const fs::path folder = script.parent_path();
  if (folder_exists(folder / "node_modules")) return folder / "node_modules";
  const fs::path up = folder / ".." / ".." / "node_modules";
  if (folder_exists(up) && folder_exists(up / "playwright")) return canonical_or_as_is(up);
  return std::nullopt;
}

bool playwright_package_available(const fs::path& script) {
  if (!base::command_exists("node")) return false;
  if (script.string().find("mock") != std::string::npos) return true;
  auto& cache = probe_cache();
  {
    std::lock_guard lock(cache.mutex);
    if (cache.entry && cache.entry->first == script) return cache.entry->second;
  }
  base::ProcessCommand command = base::hidden_command("node");
  command.arg("-e").arg("import('playwright').then(m=>{if(!m.chromium)process.exit(2)}).catch(()=>process.exit(1))");
  if (script.has_parent_path()) command.current_dir(script.parent_path());
  if (auto modules = helper_node_modules_dir(script)) command.env("NODE_PATH", modules->string());
  command.stdout_mode = base::Stdio::null();
  command.stderr_mode = base::Stdio::null();
  base::CaptureOptions capture;
  capture.timeout = std::chrono::seconds(30);
  auto run = base::run_captured(std::move(command), capture);
  const bool available = run && !run->timed_out && run->status.success();
  std::lock_guard lock(cache.mutex);
  cache.entry = std::pair{script, available};
  return available;
}

bool playwright_ready(const config::BrowserSettings& settings) {
  const auto script = locate_helper_script(settings);
  if (!script) return false;
  if (sandbox::browser_container_available(settings)) return true;
  return base::command_exists("node") && playwright_package_available(*script);
}

std::string browser_status(const config::BrowserSettings& settings) {
  const auto script = locate_helper_script(settings);
  const bool package = script && playwright_package_available(*script);
  const bool node = base::command_exists("node");
  bool playwright = false;
  std::string mode = "disabled";
  if (settings.enabled) {
    playwright = script && node && package;
    mode = playwright ? "playwright" : settings.fallback_fetch ? "fetch_fallback" : "disabled";
  }
  const std::string node_path = base::augmented_path("node").value_or("—");
  std::string hint;
  if (!settings.enabled) {
    hint = "打开设置 browser.enabled=true";
  } else if (!node) {
    hint = "安装 Node.js 18+";
  } else if (!script) {
    hint = "缺少 browser-playwright.mjs（开发树或打包 Resources/scripts）";
  } else if (package) {
    hint = "就绪";
  } else {
    hint = "运行 bash scripts/setup-browser.sh（npm i playwright + Chromium）";
  }
  const auto page = current_fallback_page();
  auto flag = [](bool value) { return value ? "true" : "false"; };
  return fmt::format(
      "browser.enabled={}\nmode={}\nplaywright={}\nhelper_script={}\nplaywright_package={}\nnode={}\nheadless={}\n"
      "fallback_fetch={}\nhint={}\ncurrent_url={}",
      flag(settings.enabled), mode, flag(playwright), script ? script->string() : std::string("—"), flag(package),
      node_path, flag(settings.headless), flag(settings.fallback_fetch), hint, page ? page->url : std::string("—"));
}

void drain_pipe_to_end(platform::UniqueFd pipe) {
  std::array<char, 8192> chunk;
  while (true) {
    const ssize_t n = ::read(pipe.get(), chunk.data(), chunk.size());
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    break;  // the end of the stream, or a read error, which ends the drain the same way
  }
}

std::expected<BrowserHelper, std::string> spawn_browser_helper(base::ProcessCommand command,
                                                               std::optional<std::string> container_name) {
  command.stdin_mode = base::Stdio::pipe();
  command.stdout_mode = base::Stdio::pipe();
  command.stderr_mode = base::Stdio::pipe();
  auto process = base::Process::start(command);
  if (!process) return std::unexpected("启动 Playwright 助手失败: " + process.error().message);
  auto input = process->take_stdin();
  auto output = process->take_stdout();
  auto error = process->take_stderr();
  if (!input || !output) {
    (void)process->kill();
    std::move(*process).detach();
    return std::unexpected(std::string(!input ? "stdin 不可用" : "stdout 不可用"));
  }
  if (error) {
    // What the helper writes to its error stream is read and dropped, so it never fills the pipe.
    std::thread(drain_pipe_to_end, std::move(error)).detach();
  }
  return BrowserHelper{.process = std::move(*process),
                       .input = std::move(input),
                       .output = std::move(output),
                       .pending = {},
                       .container_name = std::move(container_name)};
}

std::expected<nlohmann::json, std::string> send_helper_request(const config::BrowserSettings& settings,
                                                               const nlohmann::json& request,
                                                               const ExchangeOptions& options) {
  std::string line;
  try {
    line = request.dump();
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  line += '\n';
  const auto bound = reply_bound(settings, request, options);
  auto& slot = helper_slot();
  for (int attempt = 0; attempt < 2; ++attempt) {
    const bool last = attempt == 1;
    std::unique_lock lock(slot.mutex);
    if (!slot.helper) {
      if (auto started = start_into(slot.helper, settings); !started) return std::unexpected(std::move(started.error()));
    }
    if (!write_all(slot.helper->input.get(), line)) {
      close_locked(slot.helper);
      if (!last) continue;
      return std::unexpected(std::string("写入 Playwright 失败"));
    }
    const auto deadline = std::chrono::steady_clock::now() + bound;
    nlohmann::json reply;
    bool restart = false;
    while (true) {
      auto read = read_line(*slot.helper, deadline);
      if (read.kind == ReadOutcome::Kind::Failed) {
        close_locked(slot.helper);
        if (!last) {
          restart = true;
          break;
        }
        return std::unexpected("读取 Playwright 响应失败: " + read.text);
      }
      const std::string_view trimmed = base::trim_unicode_space(read.text);
      // End of output, an empty line and a reply that does not come within the bound are all a
      // silent helper: it is closed and, once, started afresh.
      if (read.kind != ReadOutcome::Kind::Line || trimmed.empty()) {
        close_locked(slot.helper);
        if (!last) {
          restart = true;
          break;
        }
        return std::unexpected(std::string("Playwright 子进程无响应（请确认已 npm i playwright）"));
      }
      try {
        reply = nlohmann::json::parse(trimmed);
      } catch (const nlohmann::json::exception& e) {
        return std::unexpected(fmt::format("JSON 解析失败: {}", e.what()));
      }
      auto answer = check_answer(reply, options.guard);
      if (!answer) break;
      if (!write_all(slot.helper->input.get(), *answer)) {
        close_locked(slot.helper);
        if (!last) {
          restart = true;
          break;
        }
        return std::unexpected(std::string("写入 Playwright 失败"));
      }
    }
    if (restart) continue;
    if (reply.is_object()) {
      if (auto ok = reply.find("ok"); ok != reply.end() && ok->is_boolean() && !ok->get<bool>()) {
        auto error = reply.find("error");
        if (error != reply.end() && error->is_string()) return std::unexpected(error->get<std::string>());
        return std::unexpected(std::string("Playwright 错误"));
      }
    }
    return reply;
  }
  return std::unexpected(std::string("Playwright 子进程无响应（请确认已 npm i playwright）"));
}

void close_browser_helper() {
  auto& slot = helper_slot();
  std::lock_guard lock(slot.mutex);
  close_locked(slot.helper);
}

}  // namespace zelt::browser
