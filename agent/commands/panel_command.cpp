#include "agent/commands/panel_command.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "agent/core/running_executable.hpp"
#include "agent/core/serve_control.hpp"
#include "agent/core/serve_records.hpp"
#include "base/platform/child_process.hpp"

extern char** environ;

namespace zelt::commands {

namespace fs = std::filesystem;

namespace {

void print_to(std::FILE* out, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), out);
  std::fputc('\n', out);
  std::fflush(out);
}

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// Whether `path` lies inside `folder`, compared by whole components after normalising.
bool lies_inside(const fs::path& path, const fs::path& folder) {
  std::error_code ec;
  const fs::path p = fs::weakly_canonical(path, ec);
  if (ec) return false;
  const fs::path f = fs::weakly_canonical(folder, ec);
  if (ec) return false;
  auto pi = p.begin();
  for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi) {
    if (fi->empty()) continue;  // the trailing empty component of "dir/"
    if (pi == p.end() || *pi != *fi) return false;
  }
  return true;
}

std::vector<std::string> current_environment() {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) out.emplace_back(*e);
  return out;
}

}  // namespace

std::optional<fs::path> find_panel_program(const std::optional<fs::path>& program,
                                           const std::optional<fs::path>& working_dir) {
  if (!program || !program->has_parent_path()) return std::nullopt;
  const fs::path beside = program->parent_path() / kPanelProgram;
  if (is_file(beside)) return beside;
  if (!working_dir || !lies_inside(*program, *working_dir)) return std::nullopt;
  for (const fs::path& candidate : {*working_dir / "build" / "bin" / kPanelProgram, *working_dir / "dist" / kPanelProgram})
    if (is_file(candidate)) return candidate;
  return std::nullopt;
}

Error panel_not_found() {
  return Error(
      "未找到 zelt-agent-panel 可执行文件。\n"
      "构建: cmake --build build --target zelt-agent-panel\n"
      "安装: 将 zelt-agent-panel 放在 zelt-agent 同一目录（macOS: dist/Zelt Agent Panel.app）");
}

Result<void> launch_panel(bool detach) {
  const std::string bind = core::resolve_serve_bind();
  if (auto running = core::ensure_serve_running_as_recorded(bind)) {
    print_to(stdout, fmt::format("zelt-agent serve 已运行: {}", core::serve_admin_url(bind)));
  } else {
    print_to(stderr, fmt::format("警告: {}", running.error().message));
  }

  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  const auto panel = find_panel_program(core::running_executable_path(),
                                        ec ? std::nullopt : std::optional<fs::path>(cwd));
  if (!panel) return std::unexpected(panel_not_found());

  platform::ChildLaunch launch;
  launch.program = panel->string();
  launch.argv = {panel->string()};
  launch.environment = current_environment();
  if (detach) {
    auto child = platform::ChildProcess::spawn(launch);
    if (!child) return std::unexpected(Error(child.error().message()));
    std::move(*child).detach();
    print_to(stdout, "Zelt Agent Panel 已在后台打开（命令行已返回；serve 仍在运行）");
    return {};
  }
  print_to(stdout, "正在打开 GUI… 关闭窗口后本命令行将返回（serve 默认继续运行）");
  auto child = platform::ChildProcess::spawn(launch);
  if (!child) return std::unexpected(Error(child.error().message()));
  auto ended = child->wait(std::nullopt);
  if (!ended) return std::unexpected(Error(ended.error().message()));
  const int code = *ended && (*ended)->code ? *(*ended)->code : 0;
  if (code != 0) {
    std::fflush(stdout);
    std::exit(code);
  }
  return {};
}

}  // namespace zelt::commands
