// A zip archive read from bytes already in memory (a download, a file read whole): its entries
// in archive order with their folder and encrypted flags, and the bytes of one entry read under a
// bound, so that an entry's declared size (the archive's word) never sizes an allocation. The
// archive keeps a view of the bytes, which must outlive it. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/platform/zip_library.hpp"

namespace zelt::platform {

struct ZipMemoryEntry {
  std::uint64_t index = 0;
  std::string name;        // as stored (folders end with "/")
  bool folder = false;
  bool encrypted = false;  // reading it fails with libzip's text for a password-protected entry
};

class ZipMemoryArchive {
 public:
  // Errors: the library's absence, or its text for bytes that are no zip archive ("zip: ...").
  static Result<ZipMemoryArchive> open(std::string_view bytes);

  const std::vector<ZipMemoryEntry>& entries() const { return entries_; }

  // The entry's bytes. Errors: libzip's text (a damaged header, an encrypted entry), or
  // "zip: 条目 `{name}` 超过 {bound} MiB" once more than `max_bytes` came out.
  Result<std::string> read(const ZipMemoryEntry& entry, std::size_t max_bytes) const;

 private:
  const ZipLibrary* zip_ = nullptr;
  std::unique_ptr<zip_t, ZipClose> archive_;
  std::vector<ZipMemoryEntry> entries_;
};

}  // namespace zelt::platform
