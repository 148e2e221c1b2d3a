// The execution audit: one append-only JSON Lines file, ai/exec_audit.jsonl in the data
// directory, with a line for everything the agent makes the machine execute outside the file
// tools (shell commands, custom tools and plugins, hooks, MCP launches, automation drafts), with
// secrets redacted and one older generation kept (exec_audit.jsonl.1). Beside it, the check that
// custom-tool command templates pass before they are filled in. Any thread; no lock: whole lines
// interleave.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zelt::sandbox {

// A log that has reached this size moves to the older generation before the next line.
inline constexpr std::uintmax_t kExecAuditRotateBytes = 8 * 1024 * 1024;

std::filesystem::path exec_audit_path();

// Appends {"detail", "kind", "name", "ts"}: the detail redacted (a JSON object has its string
// values redacted) and cut to 2000 characters plus "…", `ts` the local RFC 3339 time. Never fails
// towards the caller; a failed append is logged as WARN "写 exec_audit 失败: …" under "ai.exec".
void append_exec_audit(std::string_view kind, std::string_view name, std::string_view detail);

// Nothing for an acceptable template; else the refusal: "命令模板为空", "命令含非法字符" or
// "命令模板含可疑片段「…」" naming the first suspicious fragment found (ASCII case ignored).
std::optional<std::string> find_dangerous_command_fragment(std::string_view command_template);

}  // namespace zelt::sandbox
