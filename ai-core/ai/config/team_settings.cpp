#include "ai/config/team_settings.hpp"

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/utf8.hpp"

namespace zelt::config {
namespace {

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The pieces of `text` between commas and white space, each lowered in A-Z; empty pieces dropped.
std::vector<std::string> pieces(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  for (std::size_t i = 0; i < text.size();) {
    const base::Utf8Step step = base::decode_utf8_at(text, i);
    const std::size_t n = step.length;
    if (step.valid && (step.code_point == U',' || base::is_unicode_space(step.code_point))) {
      if (!current.empty()) out.push_back(std::move(current));
      current.clear();
    } else {
      current += lowered(text.substr(i, n));
    }
    i += n;
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

}  // namespace

bool is_remote_admin_source(const TeamSettings& settings, std::string_view source) {
  const std::string wanted = lowered(base::trim_unicode_space(source));
  if (wanted.empty()) return false;
  for (const std::string& piece : pieces(settings.remote_admin_sources)) {
    if (piece.back() == '*') {
      if (std::string_view(wanted).starts_with(std::string_view(piece).substr(0, piece.size() - 1))) return true;
    } else if (piece == wanted) {
      return true;
    }
  }
  return false;
}

ZELT_RECORD_CODEC_DEFINE(TeamSettings)

}  // namespace zelt::config
