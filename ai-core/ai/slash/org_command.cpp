#include "ai/slash/org_command.hpp"

#include <variant>

#include <fmt/format.h>

#include "ai/session/session.hpp"
#include "ai/session/session_binding.hpp"
#include "ai/session/session_services.hpp"
#include "ai/slash/slash_listings.hpp"
#include "base/overloaded.hpp"

namespace zelt::slash {

std::string org_binding_command_reply(session::Session& session, const OrgArgument& argument,
                                      SlashServices& services) {
  const bool en = session.in_english();
  return std::visit(
      base::Overloaded{
          [&](const OrgShow&) { return org_binding_text(session, services); },
          [&](const OrgUnbind&) {
            session.org_id.reset();
            session.current_org.reset();
            if (!session.history().empty()) session::services_of(session).persist_conversation(session);
            return fmt::format("{}\n{}",
                               en ? "✅ Session org binding cleared; multi-org projects will no longer auto-charge or "
                                    "hard-stop."
                                  : "✅ 已解除当前会话的 org 绑定；多 org 项目将不再自动记账/硬停。",
                               org_binding_text(session, services));
          },
          [&](const OrgBind& bind) {
            if (auto bound = session::resolve_session_org_binding(session, bind.org_id); !bound)
              return fmt::format("{}{}\n\n{}", en ? "⚠️ Bind failed: " : "⚠️ 绑定失败：", bound.error().message,
                                 org_binding_text(session, services));
            return fmt::format("{} `{}`\n{}", en ? "✅ Session bound to org" : "✅ 当前会话已绑定 org", bind.org_id,
                               org_binding_text(session, services));
          },
      },
      argument);
}

}  // namespace zelt::slash
