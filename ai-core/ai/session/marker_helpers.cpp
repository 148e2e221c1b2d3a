#include "ai/session/marker_helpers.hpp"

#include <string>

#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "base/utf8.hpp"

namespace zelt::session {

bool flag_is_true(std::string_view line) { return base::trim_unicode_space(line) == "true"; }

bool flag_not_false(std::string_view line) { return base::trim_unicode_space(line) != "false"; }

std::vector<std::string> marker_payload_lines(std::string_view payload, std::size_t count) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (lines.size() < count) {
    if (at > payload.size()) {
      lines.emplace_back();
      continue;
    }
    const auto end = payload.find('\n', at);
    const auto line = payload.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    lines.emplace_back(base::trim_unicode_space(line));
    at = end == std::string_view::npos ? payload.size() + 1 : end + 1;
  }
  return lines;
}

void reload_session_skills(Session& session) {
  // A copy: the reload may change the configuration the root lives in.
  const std::string root = session.config.project_root.value_or(std::string());
  services_of(session).reload_project_skills(session, root);
}

}  // namespace zelt::session
