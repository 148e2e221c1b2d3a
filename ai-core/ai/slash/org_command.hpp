// The reply of "/org": a bare "/org" shows the session's organisation binding, "/org <id>" binds
// the session to an organisation of its multi-organisation project (its usage and budget are then
// charged there), "/org off" removes the binding. Worded in the session's language; runs on the
// session's thread.
#pragma once

#include <string>

#include "ai/slash/slash_command.hpp"
#include "ai/slash/slash_services.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::slash {

// Carries out `argument` on `session` and gives the reply. The status (org_binding_text) is
// computed after the change. Unbinding clears the bound organisation and its stored detail and
// saves the conversation only when it has messages: "✅ 已解除当前会话的 org 绑定；多 org 项目将不再
// 自动记账/硬停。" (English: "✅ Session org binding cleared; multi-org projects will no longer
// auto-charge or hard-stop.") and the status. Binding goes through resolve_session_org_binding,
// which checks the id before it names a folder: "✅ 当前会话已绑定 org `{id}`" ("✅ Session bound to
// org `{id}`") and the status, or "⚠️ 绑定失败：" ("⚠️ Bind failed: ") directly followed by the
// error, a blank line and the status; a failure leaves the binding as it was.
std::string org_binding_command_reply(session::Session& session, const OrgArgument& argument,
                                      SlashServices& services = slash_services());

}  // namespace zelt::slash
