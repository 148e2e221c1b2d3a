#include "base/platform/powershell.hpp"

namespace zelt::platform {

std::vector<std::string> powershell_program_names(std::string_view written) {
  std::vector<std::string> names;
  if (!written.empty()) names.emplace_back(written);
  if (written != "pwsh") names.emplace_back("pwsh");
  return names;
}

}  // namespace zelt::platform
