#include "base/platform/shell_open.hpp"

namespace zelt::platform {

ShellOpenLaunch shell_open_launch(std::string_view target) {
  return ShellOpenLaunch{.program = "xdg-open", .arguments = {std::string(target)}};
}

}  // namespace zelt::platform
