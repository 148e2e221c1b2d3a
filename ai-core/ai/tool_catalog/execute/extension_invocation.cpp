#include "ai/tool_catalog/execute/extension_invocation.hpp"

#include <memory>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/tool_catalog/execute/ide_tool_executor.hpp"

namespace zelt::tools {

namespace {

constexpr std::string_view kEmailUnavailable = "邮件扩展（email）在此构建中不可用";

struct EmailSlot {
  std::mutex mu;
  std::shared_ptr<const EmailExtensionAction> action = std::make_shared<const EmailExtensionAction>();  // guarded by mu
};

EmailSlot& email_slot() {
  static auto* slot = new EmailSlot;  // outlives every thread that may still call it at exit
  return *slot;
}

std::shared_ptr<const EmailExtensionAction> email_action() {
  auto& slot = email_slot();
  std::lock_guard lock(slot.mu);
  return slot.action;
}

}  // namespace

void install_email_extension(EmailExtensionAction action) {
  auto held = std::make_shared<const EmailExtensionAction>(std::move(action));
  auto& slot = email_slot();
  std::lock_guard lock(slot.mu);
  slot.action = std::move(held);
}

std::string ide_connection_note(std::string_view extension_id) {
  return fmt::format("工具 {} 需要 IDE 连接（pelora-zelt）", extension_id);
}

std::expected<std::optional<std::string>, std::string> run_extension_action(std::string_view extension_id,
                                                                            std::string_view action) {
  if (extension_id == kEmailExtensionId) {
    const auto email = email_action();
    if (!*email) return std::unexpected(std::string(kEmailUnavailable));
    auto output = (*email)(action);
    if (!output) return std::unexpected(std::move(output.error()));
    return std::optional<std::string>(std::move(*output));
  }
  const nlohmann::json arguments{{"extension_id", std::string(extension_id)}, {"action", std::string(action)}};
  auto outcome = run_via_ide_tool_executor("invoke_extension", arguments);
  switch (outcome.kind) {
    case IdeToolOutcome::Kind::Output:
      return std::optional<std::string>(std::move(outcome.text));
    case IdeToolOutcome::Kind::Failure:
      return std::unexpected(std::move(outcome.text));
    case IdeToolOutcome::Kind::NotHandled:
      break;
  }
  return std::optional<std::string>();
}

std::expected<std::pair<std::string, std::string>, std::string> invoke_extension_tool(std::string_view extension_id,
                                                                                      std::string_view action) {
  auto ran = run_extension_action(extension_id, action);
  if (!ran) return std::unexpected(std::move(ran.error()));
  return std::pair{std::string(extension_id), ran->has_value() ? std::move(**ran) : ide_connection_note(extension_id)};
}

std::expected<std::string, std::string> invoke_extension_output(std::string_view extension_id, std::string_view action) {
  auto invoked = invoke_extension_tool(extension_id, action);
  if (!invoked) return std::unexpected(std::move(invoked.error()));
  return std::move(invoked->second);
}

std::expected<std::string, std::string> invoke_extension_or_refuse(std::string_view extension_id,
                                                                   std::string_view action) {
  auto ran = run_extension_action(extension_id, action);
  if (!ran) return std::unexpected(std::move(ran.error()));
  if (!ran->has_value()) return std::unexpected(ide_connection_note(extension_id));
  return std::move(**ran);
}

}  // namespace zelt::tools
