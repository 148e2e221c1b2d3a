// How much verification a written file needs (its write level), which file a tool call writes and
// how many lines it changes. Pure functions of their inputs and the tool catalogue; any thread;
// none fails: missing or mistyped arguments give the neutral answer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace zelt::verify {

// Ordered: the level of a set of files is the highest level among them.
enum class WriteLevel : std::uint8_t {
  Asset = 0,   // no verification applies (unknown or binary kinds, no extension)
  Doc = 1,     // documentation
  Config = 2,  // configuration or data: needs a syntax check
  Script = 3,  // script, or source in a project without a test command: needs one smoke run
  Code = 4,    // source in a project with a detected test command: needs the tests
};

// Whether the caller found a test command for the project root.
enum class TestCommand { Absent, Present };

// The level of `path` by the ASCII-lower-cased extension of its final component.
WriteLevel classify_written_file_kind(std::string_view path, TestCommand test_command);

// As classify_written_file_kind, except that a tooling-script extension under one of
// `tooling_prefixes` (path_under_any_prefix) is `Script` even in a tested project.
WriteLevel write_needs_verification(std::string_view path, TestCommand test_command,
                                    std::span<const std::string> tooling_prefixes);

// True when the normalised path lies inside a folder named by one of `prefixes` (each trimmed of
// blanks and of "/" at both ends, then normalised): the path starts with "prefix/" or contains
// "/prefix/". Empty prefixes are skipped.
bool path_under_any_prefix(std::string_view path, std::span<const std::string> prefixes);

// Every "\" made "/" and ASCII letters lower-cased; "." and ".." are left as they are.
std::string normalize_path_text(std::string_view path);

// The file a call writes: for a file-writing catalogue tool (or any tool named `write_file`) the
// non-empty text argument `path`, else `file` when `path` is absent. None otherwise.
std::optional<std::string> tool_call_target_path(std::string_view tool_name, const nlohmann::json& arguments);

// The lines a writing call changes: those of `content`, else of a non-empty `new_string`, else of
// `old_string`; 0 for calls without a target.
std::uint64_t count_changed_lines(std::string_view tool_name, const nlohmann::json& arguments);

// The write targets of a shell call's `command`, in the order the shell write-target reader finds
// them; empty for every other call.
std::vector<std::string> shell_write_targets_of_call(std::string_view tool_name, const nlohmann::json& arguments);

// Lines as a line iterator counts them: none for empty text, a final break opens no new line.
std::uint64_t count_text_lines(std::string_view text);

}  // namespace zelt::verify
