#include "base/error.hpp"

#include <system_error>

namespace zelt {

Error os_error(int err) { return Error(std::error_code(err, std::system_category()).message()); }

}  // namespace zelt
