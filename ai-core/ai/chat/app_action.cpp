#include "ai/chat/app_action.hpp"

#include <nlohmann/json.hpp>

// The readers and writers of the records of app_action.hpp, compiled once here for every file
// that reads or writes them.

namespace zelt::chat {

ZELT_RECORD_CODEC_DEFINE(NotebookOp)
ZELT_RECORD_CODEC_DEFINE(AppAction)

}  // namespace zelt::chat
