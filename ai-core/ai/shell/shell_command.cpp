#include "ai/shell/shell_command.hpp"

#include "ai/secret_guard/secret_redaction.hpp"

namespace zelt::shell {

sandbox::ClientCommand build_shell_command(const sandbox::BoundedCommand& bounded) {
  auto secrets = secret_guard::secret_references_to_env(bounded.script);
  if (bounded.kind == sandbox::BoundaryKind::Host) {
    base::ProcessCommand command = base::powershell_encoded_command(secrets.command);
    for (auto& [name, value] : secrets.variables) command.env(name, value);
    return {std::move(command), {}};
  }
  sandbox::BoundedCommand rewritten = bounded;
  rewritten.script = std::move(secrets.command);
  return sandbox::boundary_client_command(rewritten, secrets.variables);
}

sandbox::ClientCommand build_shell_command(std::string_view line) {
  return build_shell_command(sandbox::host_command(std::string(line)));
}

}  // namespace zelt::shell
