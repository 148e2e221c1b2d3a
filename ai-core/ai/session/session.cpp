#include "ai/session/session.hpp"

namespace zelt::session {

// The copy constructor is in session_copy.cpp: each of these members takes seconds to compile for
// the session's some two hundred members, and apart they compile side by side.
Session::Session() = default;
Session::Session(Session&&) noexcept = default;
Session& Session::operator=(Session&&) noexcept = default;
Session::~Session() = default;

}  // namespace zelt::session
