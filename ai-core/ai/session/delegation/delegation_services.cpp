#include "ai/session/delegation/delegation_services.hpp"

#include <sys/statvfs.h>

#include "ai/session/session.hpp"

namespace zelt::delegation {

std::optional<std::uint64_t> DelegationServices::available_disk_bytes(const std::filesystem::path& path) {
  struct statvfs info {};
  if (::statvfs(path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

DelegationServices& delegation_services(session::Session& session) {
  static DelegationServices builtin;
  return session.delegation_services ? *session.delegation_services : builtin;
}

}  // namespace zelt::delegation
