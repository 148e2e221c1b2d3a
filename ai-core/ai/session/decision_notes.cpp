#include "ai/session/decision_notes.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

#include "base/text_case.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "log/secret_hooks.hpp"

namespace zelt::session {

namespace {

std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  base::for_each_code_point(text, [&](char32_t cp) { out.push_back(cp); });
  return out;
}

std::string utf8_of(std::span<const char32_t> cps) {
  std::string out;
  for (char32_t cp : cps) base::append_utf8(out, cp);
  return out;
}

bool opens_mention(char32_t before) {
  static constexpr std::u32string_view kOpeners = U"!\"'(),-.:;>?[]！（），：；？、。【】“”";
  return base::is_unicode_space(before) || kOpeners.find(before) != std::u32string_view::npos;
}

}  // namespace

bool append_decision_note(std::vector<conversation::DecisionEntry>& log, conversation::DecisionSource source,
                          std::string_view text, std::size_t max_entries, std::uint64_t now_unix_secs) {
  const std::string masked = log::redact_secrets_in_text(text);
  std::string collapsed;
  for (std::string_view word : base::split_unicode_space(masked)) {
    if (!collapsed.empty()) collapsed += ' ';
    collapsed += word;
  }
  if (collapsed.empty()) return false;
  collapsed = base::cut_chars(collapsed, kDecisionTextLimit, "…");
  const std::string lowered = base::unicode_lower(collapsed);
  for (const auto& entry : log)
    if (entry.source == source && base::unicode_lower(entry.text) == lowered) return false;
  const std::size_t cap = std::max<std::size_t>(max_entries, 1);
  if (log.size() >= cap) log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(log.size() - (cap - 1)));
  std::uint64_t id = 1;
  if (!log.empty()) {
    const std::uint64_t last = log.back().id;
    id = last == std::numeric_limits<std::uint64_t>::max() ? last : last + 1;
  }
  log.push_back(conversation::DecisionEntry{id, static_cast<std::int64_t>(now_unix_secs), source, std::move(collapsed)});
  return true;
}

bool append_decision_note(std::vector<conversation::DecisionEntry>& log, conversation::DecisionSource source,
                          std::string_view text, std::size_t max_entries) {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return append_decision_note(log, source, text, max_entries, secs > 0 ? static_cast<std::uint64_t>(secs) : 0);
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  const std::string_view trimmed = base::trim_unicode_space(prefix);
  if (trimmed.empty()) return false;
  const auto t = code_points(base::unicode_lower(text));
  const auto p = code_points(base::unicode_lower(trimmed));
  return t.size() >= p.size() && std::equal(p.begin(), p.end(), t.begin());
}

std::vector<Mention> find_mentions(std::string_view text, std::span<const MentionCandidate> candidates) {
  std::vector<Mention> found;
  if (candidates.empty()) return found;
  const auto cps = code_points(text);
  std::size_t i = 0;
  while (i < cps.size()) {
    if (cps[i] != U'@' || (i > 0 && !opens_mention(cps[i - 1]))) {
      ++i;
      continue;
    }
    const std::string rest = utf8_of(std::span(cps).subspan(i + 1));
    const MentionCandidate* best = nullptr;
    std::size_t best_len = 0;
    for (const MentionCandidate& c : candidates) {
      if (!starts_with_ignoring_case(rest, c.display_name)) continue;
      const std::size_t len = base::count_chars(base::trim_unicode_space(c.display_name));
      if (!best || len >= best_len) {
        best = &c;
        best_len = len;
      }
    }
    if (!best) {
      ++i;
      continue;
    }
    if (std::none_of(found.begin(), found.end(), [&](const Mention& m) { return m.id == best->id; }))
      found.push_back(Mention{best->id, best->display_name});
    i += 1 + best_len;
  }
  return found;
}

std::vector<Mention> keep_running_mentions(std::span<const Mention> mentions, const std::set<std::string>& running) {
  std::vector<Mention> kept;
  for (const Mention& m : mentions)
    if (running.contains(m.id)) kept.push_back(m);
  return kept;
}

std::string shorten_for_notice(std::string_view text) { return base::cut_chars(text, 48, "…"); }

}  // namespace zelt::session
