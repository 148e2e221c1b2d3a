#include "ai/agent_org/merge_queue.hpp"

namespace zelt::agent_org {

Result<MergeQueue> merge_queue_from_json(std::string_view text) { return record::from_text<MergeQueue>(text); }

std::string merge_queue_text(const MergeQueue& queue) { return record::to_text_pretty(queue); }

}  // namespace zelt::agent_org
