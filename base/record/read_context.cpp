#include "base/record/read_context.hpp"

namespace zelt::record {

base::WallTime ReadContext::now() const { return clock ? clock() : std::chrono::system_clock::now(); }

const ReadContext& ReadContext::standard() {
  static const ReadContext instance{};
  return instance;
}

}  // namespace zelt::record
