// Entry of the zelt-agent program.
#include <string>
#include <vector>

#include "agent/cli/agent_main.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return zelt::cli::finish_agent_main(zelt::cli::run_agent_main(args));
}
