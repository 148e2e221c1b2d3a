#include "ai/session/marker_helpers.hpp"

#include <string>

#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "base/utf8.hpp"

namespace zelt::session {

bool flag_is_true(std::string_view line) { return base::trim_unicode_space(line) == "true"; }

bool flag_not_false(std::string_view line) { return base::trim_unicode_space(line) != "false"; }

void reload_session_skills(Session& session) {
  // A copy: the reload may change the configuration the root lives in.
  const std::string root = session.config.project_root.value_or(std::string());
  services_of(session).reload_project_skills(session, root);
}

}  // namespace zelt::session
