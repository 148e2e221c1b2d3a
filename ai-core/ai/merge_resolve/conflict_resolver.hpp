// Resolving a file that git left with conflict markers during a rebase: by rule (the "AST"
// resolver: a one-sided change, sides equal but for white space, or both sides kept in prose and
// data files), or by asking the configured model for the resolved file. The setting
// `task.merge_conflict_resolver.mode` says how far to go. Every failure is an error text; nothing
// here writes a file. Blocks the calling thread for the model call; any thread.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "ai/config/ai_config.hpp"
#include "ai/config/merge_conflict_resolver_settings.hpp"

namespace zelt::merge_resolve {

// One parsed conflict: the two sides and the byte offsets of the block (`start` at its
// "<<<<<<<" line, `end` just after its ">>>>>>>" line).
struct ConflictBlock {
  std::string ours;
  std::string theirs;
  std::size_t start = 0;
  std::size_t end = 0;
};

// Files larger than this many bytes are never sent to the model.
inline constexpr std::size_t kModelMaxBytes = 48000;

// "Off", "Ast" or "Llm": the mode as the rebase messages write it.
std::string_view resolver_mode_word(config::MergeConflictResolverMode mode);

// The rule-based resolver in one pass. Markers count only as git writes them: a line that begins
// with "<<<<<<<" or ">>>>>>>" followed by a blank or the line's end, and a line that is exactly
// "=======" (a carriage return before the line feed allowed). A block with a diff3 base section
// (a "|||||||" line) is refused. Text without either outer marker is returned unchanged.
std::expected<std::string, std::string> resolve_merge_conflicts(std::string_view path, std::string_view content);

// Asks the model (one `complete_with_failover` call, no preferred profile, one user message) for
// the resolved file; refuses files over kModelMaxBytes; unwraps a fenced reply; refuses an empty
// reply or one still holding markers.
std::expected<std::string, std::string> resolve_conflicts_with_model(const config::AiConfig& config,
                                                                     std::string_view path, std::string_view content,
                                                                     std::span<const std::string> produces,
                                                                     std::span<const std::string> consumes);

// By mode: `off` refuses, `ast` the rules, `llm` the rules and then the model for what they
// refuse ("AST 失败（{}）；LLM：{}" when both fail).
std::expected<std::string, std::string> resolve_conflicted_file(config::MergeConflictResolverMode mode,
                                                                const config::AiConfig& config, std::string_view path,
                                                                std::string_view content,
                                                                std::span<const std::string> produces,
                                                                std::span<const std::string> consumes);

}  // namespace zelt::merge_resolve
