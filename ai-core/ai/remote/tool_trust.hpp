// The tool trust a chat user gives from a chat: after answering a confirmation with a trust reply,
// the next calls of that tool in that chat's remote-driven turns run without asking, a number of
// times. The counts are kept per source (one chat), so that a trust typed by any member of a
// shared channel never lets another chat, the owner's own included, skip confirmations. Tools
// with side effects (session::is_side_effect_tool, with the allow list of
// PELORA_REMOTE_TRUST_ALLOW) are never trusted. The counts live in the remote runtime, are read
// from `remote_tool_trust.json` once per process and written back after every grant and every
// spend under the sibling lock file, which is waited for; a save merges what other processes of
// the data directory wrote meanwhile. Any thread; the runtime's trust lock is held for one
// operation and its file access.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/error.hpp"

namespace zelt::session {
struct RemoteRuntime;
}

namespace zelt::remote {

struct RemoteToolTrustStore;

// The most later calls one trust grant lets a tool make without asking.
inline constexpr std::uint32_t kMaxRemoteTrustUses = 20;

// `ai/remote_tool_trust.json` in the data directory.
std::filesystem::path remote_tool_trust_path();

// The file as it stands: an empty store when it is missing, unreadable, not UTF-8 or not a valid
// record (the file is left as it is), and without the counts of tools with side effects.
RemoteToolTrustStore load_remote_trust();
// Writes `store` (two-space indented JSON) atomically. Errors: "创建目录失败: {}", "序列化失败: {}",
// "写入失败: {}". The caller holds the lock file.
Result<void> save_remote_trust(const RemoteToolTrustStore& store);

// Lets `tool` (canonical name) make min(`uses`, 20) later calls in `source`'s turns without
// asking, replacing an older count (INFO "远程工具 `{}` 已信任，接下来 {} 次免确认"; a failed
// save is WARN "保存远程工具信任失败: {}" and keeps the grant in memory). A tool with side effects
// is refused (WARN "拒绝信任高风险工具 `{}`（远程信任池禁止写/壳/MCP/落盘/桌面控制）"), and a
// refusal or 0 uses also drops the tool's count and every count of a tool with side effects of
// that source. An empty source grants nothing. True when granted.
bool grant_remote_trust(session::RemoteRuntime& runtime, std::string_view source, std::string_view tool,
                        std::uint32_t uses);

// Spends one of `source`'s uses of `tool`; true when the call may run without confirmation. False,
// with nothing touched, while no remote-driven turn runs (session::remote_channel_active), for an
// empty source and for a tool with side effects.
bool consume_remote_trust(session::RemoteRuntime& runtime, std::string_view source, std::string_view tool);

// Whether `source` trusts `tool` now (a count above 0), without spending: false for a tool with
// side effects; a legacy tool name finds the count of its current name.
bool tool_flag_lookup(session::RemoteRuntime& runtime, std::string_view source, std::string_view tool);

}  // namespace zelt::remote
