#include "agent/cli/usage_name.hpp"

#include <array>
#include <filesystem>

#include "base/utf8.hpp"

namespace zelt::cli {

std::string choose_usage_name(std::string_view program_path) {
  constexpr std::string_view kFallback = "zelt-agent";
  if (!base::is_valid_utf8(program_path)) return std::string(kFallback);
  const std::filesystem::path path{std::string(program_path)};
  const std::string file = path.filename().string();
  if (file.empty()) return std::string(kFallback);
  const std::string stem = path.stem().string();
  constexpr std::array<std::string_view, 4> kShortNames{"zelt", "zelk", "agent", "zelt-agent"};
  for (auto name : kShortNames)
    if (stem == name) return stem;
  return file;
}

}  // namespace zelt::cli
