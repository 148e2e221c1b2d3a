#include "ai/session/session.hpp"

namespace zelt::session {

Session& Session::operator=(const Session&) = default;

}  // namespace zelt::session
