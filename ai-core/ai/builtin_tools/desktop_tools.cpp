#include "ai/builtin_tools/desktop_tools.hpp"

#include <cstdlib>
#include <type_traits>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "ai/desktop/desktop_action.hpp"
#include "ai/desktop/host_desktop.hpp"
#include "ai/desktop/osworld.hpp"
#include "ai/desktop/screen_capture.hpp"
#include "ai/permissions/tool_isolation.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::tools::builtin {
namespace {

// The window mode's list goes into the conversation: a dozen windows are enough to choose from.
constexpr std::size_t kListedWindows = 12;

enum class DesktopTarget { Vm, Host };

template <class T>
std::expected<std::string, std::string> text_of(Result<T> result) {
  if (!result) return std::unexpected(std::move(result.error().message));
  if constexpr (std::is_same_v<T, std::string>)
    return std::move(*result);
  else
    return result->string();
}

bool osworld_endpoint_set() {
  const char* endpoint = std::getenv(std::string(desktop::kOsworldEndpointVar).c_str());
  return endpoint != nullptr && !base::trim_unicode_space(endpoint).empty();
}

std::expected<DesktopTarget, std::string> desktop_target(const nlohmann::json& arguments) {
  if (const auto word = optional_str_arg(arguments, "target")) {
    const std::string target = base::ascii_lower(base::trim_unicode_space(*word));
    if (target == "vm") return DesktopTarget::Vm;
    if (target == "host") return DesktopTarget::Host;
    return std::unexpected(fmt::format("computer: 未知 target `{}`（支持 vm / host）", target));
  }
  if (osworld_endpoint_set()) return DesktopTarget::Vm;
  if (desktop::env_flag(desktop::kHostDesktopVar)) return DesktopTarget::Host;
  return std::unexpected(
      fmt::format("computer: 未配置目标。VM：设置 {}（或 target=vm）；宿主：设置 {}=1 并传 target=host（高风险，需确认）",
                  desktop::kOsworldEndpointVar, desktop::kHostDesktopVar));
}

// The saved picture's path, or the failure text.
std::expected<std::string, std::string> window_capture(const nlohmann::json& arguments) {
  const std::string fragment(base::trim_unicode_space(optional_str_arg(arguments, "title_fragment").value_or("")));
  if (!fragment.empty()) return text_of(desktop::capture_window(fragment));
  const std::vector<desktop::CapturableWindow> windows = desktop::list_capturable_windows();
  if (windows.empty()) return std::unexpected(std::string("mode=window 需要 title_fragment；当前无法枚举窗口（Linux 或权限不足）"));
  std::string listed;
  for (std::size_t i = 0; i < windows.size() && i < kListedWindows; ++i) {
    if (i > 0) listed += '\n';
    listed += fmt::format("{}: {}", windows[i].app_name, windows[i].title);
  }
  return std::unexpected(fmt::format("mode=window 需要 title_fragment。可选窗口（脱敏）：\n{}", listed));
}

}  // namespace

std::expected<std::string, std::string> computer_tool(const nlohmann::json& arguments, const ToolContext& context) {
  if (auto refusal = permissions::check_non_shell_container_policy(context_config(context), "computer"))
    return std::unexpected(std::move(*refusal));
  const auto action_word = optional_str_arg(arguments, "action");
  if (!action_word) return std::unexpected(std::string("computer: 缺少 action"));
  const std::string action = base::ascii_lower(*action_word);
  auto target = desktop_target(arguments);
  if (!target) return std::unexpected(std::move(target.error()));

  if (*target == DesktopTarget::Host) {
    if (action == "status") return text_of(desktop::host_status());
    if (action == "screenshot") return text_of(desktop::host_screenshot());
    auto parsed = desktop::parse_computer_action(arguments);
    if (!parsed) return std::unexpected(std::move(parsed.error().message));
    return text_of(desktop::host_execute(*parsed));
  }
  // Even the reports need the endpoint: the client is made first.
  auto client = desktop::osworld_client_from_env();
  if (!client) return std::unexpected(std::move(client.error().message));
  if (action == "status") return text_of(desktop::osworld_status(*client));
  if (action == "screenshot") return text_of(desktop::osworld_screenshot(*client));
  auto parsed = desktop::parse_computer_action(arguments);
  if (!parsed) return std::unexpected(std::move(parsed.error().message));
  return text_of(desktop::osworld_execute(*client, *parsed));
}

std::expected<std::string, std::string> capture_screen_tool(const nlohmann::json& arguments) {
  const std::string mode = base::ascii_lower(optional_str_arg(arguments, "mode").value_or("full"));
  std::expected<std::string, std::string> saved;  // the saved picture's path
  if (mode.empty() || mode == "full") {
    saved = text_of(desktop::capture_full());
  } else if (mode == "monitor") {
    const auto it = arguments.is_object() ? arguments.find("monitor_index") : arguments.end();
    // A negative, fractional or absent index is the first monitor.
    std::uint64_t index = 0;
    if (it != arguments.end() && it->is_number_unsigned())
      index = it->get<std::uint64_t>();
    else if (it != arguments.end() && it->is_number_integer() && it->get<std::int64_t>() >= 0)
      index = static_cast<std::uint64_t>(it->get<std::int64_t>());
    saved = text_of(desktop::capture_monitor(index));
  } else if (mode == "window") {
    saved = window_capture(arguments);
  } else {
    return std::unexpected(fmt::format("未知 mode `{}`（支持 full / monitor / window）", mode));
  }
  if (!saved) return std::unexpected(std::move(saved.error()));
  return fmt::format(
      "__ATTACH_IMAGE__\n{}\n桌面截屏（mode={}）\n坐标说明：本图为桌面像素；browser click_xy 使用视口坐标，二者不可混用。\n"
      "下一步可用 browser(action=screenshot|act, sub_action=click_xy/type)；宿主桌面键鼠用 computer(target=host)，需 "
      "ZELT_HOST_DESKTOP=1。",
      *saved, mode);
}

}  // namespace zelt::tools::builtin
