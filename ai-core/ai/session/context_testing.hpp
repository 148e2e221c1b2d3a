// Test helper of the context tests: the memory store as the relief sees it. Tests only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ai/session/session_services.hpp"
#include "base/text_truncate.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::session::testing {

// The memory store seen from the relief: spills are recorded and answered with a spill note,
// distillations only counted.
class RecordingMemory : public SessionServices {
 public:
  std::vector<std::size_t> spilled_lengths;
  std::size_t distillations = 0;
  SpilledResult spill_tool_result(Session&, std::string_view, std::string text, std::size_t, std::size_t) override {
    spilled_lengths.push_back(base::count_chars(text));
    return {"[tool result spilled · memory_id=7]", 0};
  }
  void start_compaction_distillation(const Session&, std::vector<chat::ChatMessage> removed) override {
    distillations += removed.empty() ? 0 : 1;
  }
};

}  // namespace zelt::session::testing
