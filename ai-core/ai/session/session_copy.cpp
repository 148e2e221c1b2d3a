#include "ai/session/session.hpp"

namespace zelt::session {

Session::Session(const Session&) = default;

}  // namespace zelt::session
