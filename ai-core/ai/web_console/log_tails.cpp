#include "ai/web_console/log_tails.hpp"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <vector>

#include <nlohmann/json.hpp>

#include "log/log.hpp"

namespace zelt::web_console {

namespace {

constexpr std::uint64_t kMostLines = 2000;

std::string tail_json(std::vector<std::string> (*read)(std::size_t), const std::filesystem::path& path,
                      std::uint64_t lines) {
  const auto clamped = static_cast<std::size_t>(std::clamp<std::uint64_t>(lines, 1, kMostLines));
  return nlohmann::json{{"lines", read(clamped)}, {"path", path.string()}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string app_log_tail_json(std::uint64_t lines) {
  return tail_json(&log::read_main_log_tail, log::main_log_path(), lines);
}

std::string chat_log_tail_json(std::uint64_t lines) {
  return tail_json(&log::read_chat_log_tail, log::chat_log_path(), lines);
}

}  // namespace zelt::web_console
