// The dispatch: runs the one handler that belongs to the chosen command path of the command
// record. Every row of the table is one function in dispatch.cpp; a row whose handler is not part
// of this build fails with an error that names the command, so nothing reports a success it did
// not achieve.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "agent/cli/cli.hpp"
#include "base/error.hpp"

namespace zelt::cli {

// Runs the handler of `cli` and gives its outcome: success, or the error the main routine prints
// as "Error: " and the quoted text (exit code 1). A few handlers end the process themselves with
// their own exit code (`org`, `doctor`, `ping`, `panel` in the foreground). Main thread.
Result<void> dispatch_command(Cli cli);

// `skills toggle` and `tasks toggle`: enabled unless `--disable` is given without `--enable`.
bool wanted_enabled_state(bool enable, bool disable);

// The request that `keys generate` hands to the key generator.
struct KeysGenerateRequest {
  std::filesystem::path out_dir;
  std::vector<std::string> hosts;  // sorted by bytes, without duplicates
  bool mtls = false;
  bool force = false;
  bool api_token_only = false;
  bool make_tokens = true;
  bool make_tls = true;
};

// Builds the request: `dir` or else `keys_dir`; the given hosts, or "127.0.0.1" and "localhost"
// when none, sorted and de-duplicated; tokens unless `tls_only`, TLS files unless `tokens_only`.
KeysGenerateRequest build_keys_generate_request(const KeysCommand::Generate& options,
                                                const std::filesystem::path& keys_dir);

}  // namespace zelt::cli
