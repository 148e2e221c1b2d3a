#include "ai/inbox/inbox_event.hpp"

namespace zelt::inbox {

Result<InboxEvent> read_inbox_event(std::string_view line) { return record::from_text<InboxEvent>(line); }

std::string write_inbox_event(const InboxEvent& event) { return record::to_text_compact(event); }

}  // namespace zelt::inbox
