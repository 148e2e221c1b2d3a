#include "base/platform/zip_memory.hpp"

#include <array>

namespace zelt::platform {

Result<ZipMemoryArchive> ZipMemoryArchive::open(std::string_view bytes) {
  const auto& library = zip_library();
  if (!library) return std::unexpected(Error("zip: " + library.error().message));
  ZipMemoryArchive out;
  out.zip_ = *library;
  const ZipLibrary& zip = *out.zip_;
  zip_error_t error;
  zip.error_init(&error);
  zip_source_t* source = zip.source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  // The archive owns the source once it opened; before that the source is ours to free.
  out.archive_ = std::unique_ptr<zip_t, ZipClose>(
      source != nullptr ? zip.open_from_source(source, ZIP_RDONLY, &error) : nullptr, ZipClose{&zip});
  if (!out.archive_) {
    const std::string why = zip.error_strerror(&error);
    if (source != nullptr) zip.source_free(source);
    zip.error_fini(&error);
    return std::unexpected(Error("zip: " + why));
  }
  zip.error_fini(&error);
  const zip_int64_t count = zip.get_num_entries(out.archive_.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip.stat_init(&stat);
    const auto index = static_cast<zip_uint64_t>(i);
    if (zip.stat_index(out.archive_.get(), index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME)) continue;
    ZipMemoryEntry entry;
    entry.index = index;
    entry.name = stat.name;
    entry.folder = entry.name.ends_with('/');
    entry.encrypted = (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE;
    out.entries_.push_back(std::move(entry));
  }
  return out;
}

Result<std::string> ZipMemoryArchive::read(const ZipMemoryEntry& entry, std::size_t max_bytes) const {
  std::unique_ptr<zip_file_t, ZipFileClose> file(zip_->fopen_index(archive_.get(), entry.index, 0), ZipFileClose{zip_});
  if (!file) return std::unexpected(Error(zip_->strerror(archive_.get())));
  std::string content;
  std::array<char, 65536> buffer;
  for (;;) {
    const zip_int64_t n = zip_->fread(file.get(), buffer.data(), buffer.size());
    if (n < 0) return std::unexpected(Error(zip_->file_strerror(file.get())));
    if (n == 0) break;
    content.append(buffer.data(), static_cast<std::size_t>(n));
    if (content.size() > max_bytes)
      return std::unexpected(Error("zip: 条目 `" + entry.name + "` 超过 " + std::to_string(max_bytes / (1024 * 1024)) +
                                   " MiB"));
  }
  return content;
}

}  // namespace zelt::platform
