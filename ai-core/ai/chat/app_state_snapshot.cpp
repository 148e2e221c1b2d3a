#include "ai/chat/app_state_snapshot.hpp"

#include <nlohmann/json.hpp>

namespace zelt::chat {

std::string app_state_text(const AppStateSnapshot& snapshot) { return record::to_text_pretty(snapshot); }

ZELT_RECORD_CODEC_DEFINE(TabSnapshot)
ZELT_RECORD_CODEC_DEFINE(AppStateSnapshot)

}  // namespace zelt::chat
