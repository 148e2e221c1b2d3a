#include "ai/checkpoints/destructive_call.hpp"

#include <array>
#include <string>

#include <nlohmann/json.hpp>

#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::checkpoints {

namespace {

constexpr std::array<std::string_view, 20> kDestructivePatterns{
    "rm -rf",        "rm -fr",      "rm -r ",      "sudo rm ",    "git reset --hard", "git clean -f", "git clean -x",
    "git checkout -- ", "git checkout .", "git restore ", "git restore --", "dd if=", "mkfs", "truncate -s",
    "shred ",        "chmod -r",    "chown -r",    "drop table",  "truncate table",   "> /dev/sd"};

std::string text_argument(const nlohmann::json& arguments, const char* name) {
  if (!arguments.is_object()) return {};
  const auto it = arguments.find(name);
  return it != arguments.end() && it->is_string() ? it->get<std::string>() : std::string{};
}

bool has_why_outside(const nlohmann::json& arguments) {
  return !base::trim_unicode_space(text_argument(arguments, "why_outside")).empty();
}

bool common_rule(const nlohmann::json& arguments) {
  return has_why_outside(arguments) || is_destructive_command(text_argument(arguments, "command"));
}

}  // namespace

bool is_destructive_command(std::string_view command) {
  const std::string lower = base::ascii_lower(command);
  if (base::trim_unicode_space(lower).empty()) return false;
  for (const auto pattern : kDestructivePatterns)
    if (lower.find(pattern) != std::string::npos) return true;
  return lower.find("find ") != std::string::npos && lower.find("-delete") != std::string::npos;
}

bool is_destructive_tool_call(std::string_view tool, const nlohmann::json& arguments) {
  if (tool == "bg_shell") {
    const bool start = !arguments.is_object() || !arguments.contains("action") || !arguments["action"].is_string() ||
                       arguments["action"].get<std::string>() == "start";
    return start && common_rule(arguments);
  }
  if (tool == "database") return text_argument(arguments, "action") == "execute";
  if (tool == "write_file") return has_why_outside(arguments);
  if (tool == "terminal_command" || tool == "run_shell_command") return common_rule(arguments);
  return false;
}

}  // namespace zelt::checkpoints
