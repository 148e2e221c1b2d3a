// The readers and writers of the snapshot and of the records it holds, compiled apart from the
// store: the snapshot is the largest record the conversation keeps, and its codec alone cost as
// much to compile as the rest of the store.
#include "ai/conversation/conversation_snapshot.hpp"

#include <nlohmann/json.hpp>

namespace zelt::conversation {

ZELT_RECORD_CODEC_DEFINE(DecisionEntry)
ZELT_RECORD_CODEC_DEFINE(SummaryChunk)
ZELT_RECORD_CODEC_DEFINE(DevContext)
ZELT_RECORD_CODEC_DEFINE(WorkSessionPin)
ZELT_RECORD_CODEC_DEFINE(WorkSessionState)
ZELT_RECORD_CODEC_DEFINE(ConversationSnapshot)

}  // namespace zelt::conversation
