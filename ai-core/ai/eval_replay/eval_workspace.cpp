#include "ai/eval_replay/eval_workspace.hpp"

#include <system_error>

#include "ai/eval_replay/replay_config.hpp"
#include "base/atomic_write.hpp"

namespace zelt::eval_replay {
namespace {

void replace_text(std::string& text, std::string_view replacement) {
  nlohmann::json value = text;
  replace_placeholder_in_json(value, kExtraRootPlaceholder, replacement);
  text = value.get<std::string>();
}

}  // namespace

bool relative_path_escapes(std::string_view relative) {
  const std::filesystem::path path(relative);
  if (path.is_absolute() || path.has_root_name() || path.has_root_directory()) return true;
  for (const auto& part : path) {
    const std::string text = part.string();
    if (text == "..") return true;
    const bool drive = text.size() >= 2 && text[1] == ':' &&
                       ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
    if (drive) return true;
  }
  return false;
}

Result<void> write_setup_files(const std::filesystem::path& workspace,
                               const std::map<std::string, std::string>& fixtures) {
  std::error_code ec;
  std::filesystem::remove_all(workspace, ec);
  ec.clear();
  std::filesystem::create_directories(workspace, ec);
  if (ec) return std::unexpected(Error::format("创建 workspace 失败 {}: {}", workspace.string(), ec.message()));
  for (const auto& [relative_text, content] : fixtures) {  // a std::map iterates in byte order
    const std::filesystem::path relative(relative_text);
    if (relative_path_escapes(relative_text)) {
      return std::unexpected(Error::format("fixture 路径不允许逃逸 workspace: {}", relative_text));
    }
    const auto target = (workspace / relative).lexically_normal();
    const auto parent = target.parent_path();
    std::filesystem::create_directories(parent, ec);
    if (ec) return std::unexpected(Error::format("创建 fixture 目录失败 {}: {}", parent.string(), ec.message()));
    if (auto written = base::atomic_write(target, content); !written) {
      return std::unexpected(Error::format("写入 fixture 失败 {}: {}", target.string(), written.error().message));
    }
  }
  return {};
}

evaluation::GoldenTrajectory expand_extra_root(const evaluation::GoldenTrajectory& trajectory,
                                               std::string_view extra_root) {
  evaluation::GoldenTrajectory copy = trajectory;
  for (auto& step : copy.steps) {
    replace_text(step.input, extra_root);
    for (auto& assertion : step.assertions) replace_text(assertion.value, extra_root);
  }
  nlohmann::json rules = evaluation::mock_rules_to_value(copy.mock);
  replace_placeholder_in_json(rules, kExtraRootPlaceholder, extra_root);
  if (auto read = evaluation::mock_rules_from_value(rules)) copy.mock = std::move(*read);
  return copy;
}

}  // namespace zelt::eval_replay
