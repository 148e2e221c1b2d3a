// Moving a session to another project root: the current topic saved, the topic index repaired
// when a project folder was moved, the new root stored in the configuration, the project's skills
// and permission rules reloaded and the newest topic of that project shown; the session's flapping
// breaker (root_flap_breaker.hpp) refuses roots pushed back and forth. Also the authorisation of a
// folder with its configuration save. Driver thread; the clock is the session services' `now`.
#pragma once

#include <string_view>

#include "ai/config/ai_config.hpp"

namespace zelt::session {

struct Session;

// True when the session now works on `new_root` or nothing needed changing; false when the
// breaker refused the switch (the session and the stored configuration are then unchanged).
bool switch_project_root(Session& session, std::string_view new_root);

// Authorises `folder` in `config` and, only when it was added, in the stored global configuration
// too (SessionServices::update_config); nothing else of `config` is stored.
void authorize_root_and_save(Session& session, config::AiConfig& config, std::string_view folder);

// For a session that had no root: when the index holds no topic of `new_root` and the topics of
// exactly one vanished folder, moves those to `new_root`.
void adopt_orphaned_topics(Session& session, std::string_view new_root);

}  // namespace zelt::session
