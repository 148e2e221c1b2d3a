#include "ai/conversation/delegation_records.hpp"

#include <nlohmann/json.hpp>

// The readers and writers of the records of delegation_records.hpp, compiled once here for every file
// that reads or writes them.

namespace zelt::conversation {

ZELT_RECORD_CODEC_DEFINE(DelegationRecord)
ZELT_RECORD_CODEC_DEFINE(PendingDelegationDelivery)

}  // namespace zelt::conversation
