// How many tokens the conversation history may occupy in the next request: the fixed part of
// every request (the runtime-context block and the tool schemas), the window the session plans
// with (the smallest of the usable API profiles), and the limits derived from them: the pressure
// threshold, the history budget (the target of trimming), the hard line and the fixed overhead;
// and the status text of "/context" that shows them. All arithmetic is unsigned 32-bit and
// saturating; a budget of 0 means that no limit is known. Read-only; the session's thread.
#pragma once

#include <cstdint>
#include <string>

namespace zelt::session {

struct Session;

// A limit that may not apply (no usable API profile).
struct TokenLimit {
  bool known = false;
  std::uint32_t tokens = 0;
  bool operator==(const TokenLimit&) const = default;
};

// The runtime-context block of the cache (when keyed) plus the compact JSON of the request's tool
// definitions, estimated.
std::uint32_t estimate_fixed_prompt_tokens(const Session& session);

// The cached fixed-prompt estimate when the session holds one, else estimated now; at least
// 4096, plus the runtime-context tokens of the last request.
std::uint32_t fixed_context_overhead(const Session& session);

// The smallest window of the usable profiles (a profile's own `context_window_tokens`, else the
// model's known window, else 65536); 0 without a usable profile.
std::uint32_t min_context_window(const Session& session);

// The share of a window of `window` tokens that the conversation keeps whatever the fixed part of
// a request (prompt, tool definitions) takes: two fifths. The fixed part alone never stops a
// request, the session's own or a sub-agent's.
std::uint32_t history_floor_tokens(std::uint64_t window);

// 80 % of the smallest window less the overhead; not known without a usable profile.
TokenLimit context_pressure_threshold(const Session& session);

// The target of the history: the configured target (capped at the window) less the overhead;
// else 80 % of the smallest room left beside the output (at most 16384 counted) and the overhead,
// at least 40 % and at most the window less 512. 0 when no window is known.
std::uint32_t history_token_budget(const Session& session);

// The hard line: the configured hard limit (capped at the window) less the overhead, else 85 % of
// the window less the overhead; not known without either.
TokenLimit hard_history_limit(const Session& session);

// The "/context" status text in the prompt language.
std::string format_context_status(const Session& session);

}  // namespace zelt::session
