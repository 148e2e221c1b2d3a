#include "ai/secret_guard/argon2_library.hpp"

#include <vector>

#include "base/platform/shared_library.hpp"

namespace zelt::secret_guard {

const Result<const Argon2Library*>& argon2_library() {
  static const Result<const Argon2Library*> loaded = platform::open_function_table<Argon2Library>(
      {"libargon2.so.1", "Argon2", "libargon2-1", nullptr}, [](Argon2Library& lib) {
        return std::vector<platform::SymbolSlot>{
            {lib.ctx, "argon2_ctx"},
            {lib.id_hash_encoded, "argon2id_hash_encoded"},
            {lib.encodedlen, "argon2_encodedlen"},
            {lib.error_message, "argon2_error_message"},
        };
      });
  return loaded;
}

}  // namespace zelt::secret_guard
