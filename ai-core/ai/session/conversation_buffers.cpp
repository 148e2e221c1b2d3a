#include "ai/session/conversation_buffers.hpp"

namespace zelt::session {

ConversationBuffers new_conversation_buffers() { return ConversationBuffers{}; }

}  // namespace zelt::session
