// Test helper: a name resolver answering from a table, counting the lookups it was asked for.
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "ai/web/address_guard.hpp"

namespace zelt::web::testing {

class FakeResolver final : public HostResolver {
 public:
  // `name` answers `addresses` (an empty list answers "no address").
  void add(std::string name, std::vector<std::string> addresses) { table_[std::move(name)] = std::move(addresses); }

  std::expected<std::vector<std::string>, std::string> resolve(const std::string& host,
                                                                std::uint16_t) const override {
    ++lookups_;
    const auto it = table_.find(host);
    if (it == table_.end()) return std::unexpected(std::string("Name or service not known"));
    return it->second;
  }

  int lookups() const { return lookups_; }

 private:
  std::map<std::string, std::vector<std::string>> table_;
  mutable std::atomic<int> lookups_{0};
};

}  // namespace zelt::web::testing
