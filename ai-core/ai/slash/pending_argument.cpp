#include "ai/slash/pending_argument.hpp"

#include "ai/slash/slash_text.hpp"
#include "base/text_case.hpp"

namespace zelt::slash {

PendingArgumentStore::PendingArgumentStore(Clock clock) : clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
}

void PendingArgumentStore::drop_expired(std::chrono::steady_clock::time_point now) {
  std::erase_if(entries_, [&](const auto& item) { return now - item.second.recorded_at >= kExpiry; });
}

void PendingArgumentStore::record(std::string_view source, MissingArgumentKind kind) {
  if (source.empty()) return;
  const auto now = clock_();
  std::lock_guard lock(mu_);
  drop_expired(now);
  entries_.insert_or_assign(std::string(source), Entry{now, kind});
}

std::optional<MissingArgumentKind> PendingArgumentStore::peek(std::string_view source) {
  const auto now = clock_();
  std::lock_guard lock(mu_);
  drop_expired(now);
  if (auto it = entries_.find(source); it != entries_.end()) return it->second.kind;
  return std::nullopt;
}

std::optional<MissingArgumentKind> PendingArgumentStore::take(std::string_view source) {
  const auto now = clock_();
  std::lock_guard lock(mu_);
  drop_expired(now);
  auto it = entries_.find(source);
  if (it == entries_.end()) return std::nullopt;
  const auto kind = it->second.kind;
  entries_.erase(it);
  return kind;
}

void PendingArgumentStore::clear(std::string_view source) {
  std::lock_guard lock(mu_);
  if (auto it = entries_.find(source); it != entries_.end()) entries_.erase(it);
}

PendingArgumentStore& pending_arguments() {
  static PendingArgumentStore store;
  return store;
}
void record_pending_argument(std::string_view source, MissingArgumentKind kind) { pending_arguments().record(source, kind); }
std::optional<MissingArgumentKind> peek_pending_argument(std::string_view source) { return pending_arguments().peek(source); }
std::optional<MissingArgumentKind> take_pending_argument(std::string_view source) { return pending_arguments().take(source); }
void clear_pending_argument(std::string_view source) { pending_arguments().clear(source); }

std::optional<std::string> pending_argument_line(MissingArgumentKind kind, std::string_view reply) {
  const std::string_view r = detail::trim(reply);
  const std::string lower = base::ascii_lower(r);
  auto one_of = [&](std::initializer_list<std::string_view> words) {
    for (const auto w : words)
      if (lower == w) return true;
    return false;
  };
  if (one_of({"/cancel", "取消", "cancel", "算了", "不了"})) return std::nullopt;
  switch (kind) {
    case MissingArgumentKind::TopicTitle:
      if (one_of({"-", "无", "skip", "none", "跳过", "无标题"})) return std::string("/new\u200B");
      return "/new " + std::string(r);
    case MissingArgumentKind::SteerText: return "/steer " + std::string(r);
    case MissingArgumentKind::SearchQuery: return "/search " + std::string(r);
    case MissingArgumentKind::ToolsSubcommand:
      if (r.empty()) return std::string("/tools reload");
      if (r.front() == '/') return std::string(r);
      return "/tools " + std::string(r);
    case MissingArgumentKind::AgentId: break;
  }
  return "/agent " + std::string(r);
}

}  // namespace zelt::slash
