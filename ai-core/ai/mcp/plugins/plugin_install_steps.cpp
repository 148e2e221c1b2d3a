#include "ai/mcp/plugins/plugin_install_steps.hpp"

#include <system_error>

#include "base/utf8.hpp"

namespace zelt::mcp {

namespace {

void remove_trailing(std::string_view& part, std::string_view suffix) {
  while (part.ends_with(suffix)) part.remove_suffix(suffix.size());
}

bool kept_in_id(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'_' || c == U'-';
}

}  // namespace

std::string plugin_id_from_url(std::string_view url) {
  const auto slash = url.rfind('/');
  std::string_view part = slash == std::string_view::npos ? url : url.substr(slash + 1);
  // ".toml" goes before ".zip": a "name.toml.zip" keeps its ".toml" as "-toml".
  remove_trailing(part, ".toml");
  remove_trailing(part, ".zip");
  std::string id;
  for (std::size_t at = 0; at < part.size();) {
    const auto step = base::decode_utf8_at(part, at);
    id += step.valid && kept_in_id(step.code_point) ? static_cast<char>(step.code_point) : '-';
    at += step.length;
  }
  return id;
}

std::string remove_dir_on_error(const std::filesystem::path& folder, const Error& failure) {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return failure.message;
}

}  // namespace zelt::mcp
