#include "ai/remote/inbox_follow_up.hpp"

#include <memory>
#include <mutex>

#include "base/utf8.hpp"

namespace zelt::remote {

namespace {

struct Slot {
  std::mutex mu;
  std::shared_ptr<const InboxFollowUpServices> services = std::make_shared<const InboxFollowUpServices>();
};

Slot& slot() {
  static auto* s = new Slot;  // a follow-up thread may still run while the process exits
  return *s;
}

std::shared_ptr<const InboxFollowUpServices> services() {
  std::lock_guard lock(slot().mu);
  return slot().services;
}

}  // namespace

void install_inbox_follow_up_services(InboxFollowUpServices installed) {
  auto held = std::make_shared<const InboxFollowUpServices>(std::move(installed));
  std::lock_guard lock(slot().mu);
  slot().services = std::move(held);
}

void answer_inbox_leftovers_thread(InboxFollowUpJob job) {
  const auto s = services();
  if (!s->handle_inbound) return;
  const auto reply = s->handle_inbound(job.config, job.source_key, job.text);
  if (base::is_unicode_blank(reply)) return;
  if (s->send_to_chat) s->send_to_chat(job.source_key, reply);
}

}  // namespace zelt::remote
