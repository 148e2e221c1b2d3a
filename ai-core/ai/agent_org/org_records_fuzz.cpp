// libFuzzer target of the readers of the organisation's files and of the inbox journal, which other
// processes, other organisations and the user write: the first byte picks one, the rest is the
// text. `org.json`, work items, the merge queue, the memory file, secondmate jobs, usage, a
// review verdict, and one line of the durable inbox journal. Built by `make fuzz`.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ai/agent_org/merge_queue.hpp"
#include "ai/agent_org/org_definition.hpp"
#include "ai/agent_org/org_memory.hpp"
#include "ai/agent_org/org_tool_args.hpp"
#include "ai/agent_org/org_usage.hpp"
#include "ai/agent_org/secondmate_job.hpp"
#include "ai/agent_org/work_item.hpp"
#include "ai/inbox/inbox_event.hpp"

namespace {

using namespace zelt::agent_org;
using Reader = void (*)(std::string_view);

constexpr Reader kReaders[] = {
    [](std::string_view t) { (void)org_definition_from_json(t); },
    [](std::string_view t) { (void)work_item_from_json(t); },
    [](std::string_view t) { (void)merge_queue_from_json(t); },
    [](std::string_view t) { (void)memory_file_from_json(t); },
    [](std::string_view t) { (void)local_secondmate_job_from_json(t); },
    [](std::string_view t) { (void)org_usage_from_json(t); },
    [](std::string_view t) { (void)parse_review_verdict(t); },
    [](std::string_view t) { (void)zelt::inbox::read_inbox_event(t); },
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  kReaders[data[0] % std::size(kReaders)](std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  return 0;
}
