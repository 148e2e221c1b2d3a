#include "base/platform/shared_library.hpp"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

namespace zelt::platform {
namespace {

Error unavailable(const SharedLibraryInfo& info, const std::string& reason) {
  if (info.remedy != nullptr) return Error::format("{} is not available: {}; {}", info.feature, info.remedy, reason);
  return Error::format("{} is not available: install the Debian package {} (apt-get install {}); {}", info.feature,
                       info.package, info.package, reason);
}

}  // namespace

Result<SharedLibrary> SharedLibrary::open(const SharedLibraryInfo& info) {
  SharedLibraryInfo opened = info;
  if (info.override_variable != nullptr) {
    if (const char* named = std::getenv(info.override_variable); named != nullptr && *named != '\0')
      opened.file = named;
  }
  // RTLD_LOCAL: the library's symbols serve only the tables bound from it.
  void* handle = ::dlopen(opened.file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = ::dlerror();
    return std::unexpected(unavailable(opened, reason != nullptr ? reason : opened.file));
  }
  return SharedLibrary(handle, std::move(opened));
}

Result<void> SharedLibrary::bind(std::span<const SymbolSlot> slots) const {
  for (const SymbolSlot& slot : slots) {
    // A program linked to the library gets copies of the variables it names, and the library then
    // works on those copies, not on its own definitions.
    void* symbol = slot.variable ? ::dlsym(RTLD_DEFAULT, slot.name) : nullptr;
    if (symbol == nullptr) symbol = ::dlsym(handle_, slot.name);
    if (symbol == nullptr) return std::unexpected(unavailable(info_, info_.file + " has no " + slot.name));
    // POSIX guarantees that a function pointer and void* share one representation.
    static_assert(sizeof(void (*)()) == sizeof(void*));
    std::memcpy(slot.address, &symbol, sizeof symbol);
  }
  return {};
}

}  // namespace zelt::platform
