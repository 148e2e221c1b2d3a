// Entry of the zelt-agent program.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("zelt-agent 1.0.20\n");
    return 0;
  }
  std::fprintf(stderr, "Usage: zelt-agent <COMMAND>\n");
  return 2;
}
