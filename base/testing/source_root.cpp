#include "base/testing/source_root.hpp"

namespace zelt::testing {

const std::filesystem::path& source_root() {
  static const std::filesystem::path root(ZELT_SOURCE_ROOT);
  return root;
}

}  // namespace zelt::testing
