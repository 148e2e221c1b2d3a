// One action of an extension, for the `invoke_extension` tool and the database tools. The e-mail
// extension ("email", compared exactly) lives in the agent; every other extension belongs to the
// IDE and runs there through the IDE tool executor. Without an IDE the model gets a normal output
// telling it an IDE connection is needed. The extension id is not checked here: the IDE answers
// for an id it does not have. Any thread.
#pragma once

#include <expected>
#include <functional>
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

// The pair (extension id, output) or the error text of the extension.
std::expected<std::pair<std::string, std::string>, std::string> invoke_extension_tool(std::string_view extension_id,
                                                                                      std::string_view action);

}  // namespace zelt::tools
