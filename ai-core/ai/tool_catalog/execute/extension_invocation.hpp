// One action of an extension, for the `invoke_extension` tool and the database tools. The e-mail
// extension ("email", compared exactly) lives in the agent; every other extension belongs to the
// IDE and runs there through the IDE tool executor. Without an IDE the model gets a normal output
// telling it an IDE connection is needed. The extension id is not checked here: the IDE answers
// for an id it does not have. Any thread.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zelt::tools {

inline constexpr std::string_view kEmailExtensionId = "email";

// The e-mail extension's action runner: its output, or its error text.
using EmailExtensionAction = std::function<std::expected<std::string, std::string>(std::string_view action)>;

// Installs the e-mail extension (empty: the built-in answer, an error saying the e-mail extension
// is not available in this build).
void install_email_extension(EmailExtensionAction action);

// "工具 {} 需要 IDE 连接（pelora-zelt）" with the extension id.
std::string ide_connection_note(std::string_view extension_id);

// The extension's output, its error text, or nothing when no IDE took the call.
std::expected<std::optional<std::string>, std::string> run_extension_action(std::string_view extension_id,
                                                                            std::string_view action);

// The pair (extension id, output) or the error text of the extension; without an IDE the output
// is ide_connection_note.
std::expected<std::pair<std::string, std::string>, std::string> invoke_extension_tool(std::string_view extension_id,
                                                                                      std::string_view action);

// The output alone (what the `invoke_extension` tool returns), or the error text.
std::expected<std::string, std::string> invoke_extension_output(std::string_view extension_id, std::string_view action);

// The road of the tools that run their work in an extension (the database tools): as above, but
// a call no IDE took is the error ide_connection_note.
std::expected<std::string, std::string> invoke_extension_or_refuse(std::string_view extension_id,
                                                                   std::string_view action);

}  // namespace zelt::tools
