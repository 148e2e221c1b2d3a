// The registration of one entry in a per-source table of the remote runtime (the session pool, the
// running turns): whoever registers holds the registration, and releasing it (destruction
// included) removes the entry under its key only while the entry still carries the
// registration's id; an entry registered anew meanwhile stays. The entry is let go after the
// table's lock, so that nothing it closes runs with the table locked. Move-only; a moved-from or
// released registration does nothing. Any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

namespace zelt::session {

struct RemoteRuntime;

// `Table` names the runtime's guarded map member, `Id` the member of its entries that holds the id.
template <auto Table, auto Id>
class SourceRegistration {
 public:
  SourceRegistration() = default;
  SourceRegistration(std::shared_ptr<RemoteRuntime> runtime, std::string key, std::uint64_t id)
      : runtime_(std::move(runtime)), key_(std::move(key)), id_(id) {}
  SourceRegistration(SourceRegistration&& other) noexcept
      : runtime_(std::exchange(other.runtime_, nullptr)), key_(std::move(other.key_)), id_(other.id_) {}
  SourceRegistration& operator=(SourceRegistration&& other) noexcept {
    if (this != &other) {
      release();
      runtime_ = std::exchange(other.runtime_, nullptr);
      key_ = std::move(other.key_);
      id_ = other.id_;
    }
    return *this;
  }
  SourceRegistration(const SourceRegistration&) = delete;
  SourceRegistration& operator=(const SourceRegistration&) = delete;
  ~SourceRegistration() { release(); }

  void release() {
    const auto runtime = std::exchange(runtime_, nullptr);
    if (!runtime) return;
    auto& table = (*runtime).*Table;
    typename std::remove_reference_t<decltype(table.value)>::mapped_type released;
    std::lock_guard lock(table.mu);
    const auto it = table.value.find(key_);
    if (it == table.value.end() || it->second.*Id != id_) return;
    released = std::move(it->second);
    table.value.erase(it);
  }

  bool armed() const { return runtime_ != nullptr; }
  const std::string& key() const { return key_; }
  std::uint64_t id() const { return id_; }

 private:
  std::shared_ptr<RemoteRuntime> runtime_;
  std::string key_;
  std::uint64_t id_ = 0;
};

}  // namespace zelt::session
