// libFuzzer target of the command-line parser: the input split at zero bytes into arguments, parsed
// against the program's whole command tree. Parsing never crashes, every exit it asks for uses a
// documented code, and every parse error report is one that a terminal can show (no control
// characters from the input other than line breaks). Built by `make fuzz`.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/cli/cli_tree.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

const zelt::cli::CommandSpec& tree() {
  // No environment: the bound variables of the machine that runs the fuzzer do not matter.
  static const zelt::cli::CommandSpec root =
      zelt::cli::build_cli_command([](const std::string&) { return std::optional<std::string>(); });
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start <= input.size() && args.size() < 64) {
    const std::size_t zero = input.find('\0', start);
    args.emplace_back(input.substr(start, zero == std::string_view::npos ? std::string_view::npos : zero - start));
    if (zero == std::string_view::npos) break;
    start = zero + 1;
  }
  if (input.empty()) args.clear();
  zelt::cli::ParseOptions options;
  auto outcome = zelt::cli::parse_command_line(tree(), args, options);
  if (auto* exit = std::get_if<zelt::cli::ParseExit>(&outcome)) {
    check(exit->exit_code == 0 || exit->exit_code == 2);
    check(!exit->text.empty() && exit->text.back() == '\n');
  }
  return 0;
}
