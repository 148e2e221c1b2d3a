#include "ai/chat/app_state_snapshot.hpp"

namespace zelt::chat {

std::string app_state_text(const AppStateSnapshot& snapshot) { return record::to_text_pretty(snapshot); }

}  // namespace zelt::chat
