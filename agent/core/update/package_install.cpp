#include "agent/core/update/package_install.hpp"

#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "agent/core/running_executable.hpp"
#include "agent/core/update/install_layout.hpp"
#include "agent/core/update/staged_install.hpp"
#include "agent/core/update/tarpack.hpp"
#include "base/file_bytes.hpp"
#include "base/platform/zip_library.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::core {

namespace fs = std::filesystem;

namespace {

using platform::ZipClose;
using platform::ZipFileClose;
using platform::ZipLibrary;

UpdateError io_error(const std::error_code& ec) { return UpdateError::network(ec.message()); }
UpdateError errno_error(int error) { return UpdateError::network(std::system_category().message(error)); }

// The entry name as a path below the destination; nothing for a name that could leave it. Both
// separators count, so that a name meant for another system cannot climb out either.
std::optional<fs::path> entry_path(std::string_view name) {
  if (name.find('\0') != std::string_view::npos || name.empty()) return std::nullopt;
  if (name.front() == '/' || name.front() == '\\') return std::nullopt;
  if (name.size() >= 2 && name[1] == ':') return std::nullopt;  // a drive prefix
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= name.size()) {
    std::size_t end = name.find_first_of("/\\", at);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(at, end - at);
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    at = end + 1;
  }
  fs::path out;
  for (const auto& p : parts) out /= p;
  return out;
}

// The staging folder, made empty and fresh; the version checked first.
UpdateResult<fs::path> fresh_staging_folder(std::string_view version) {
  ZELT_TRY(validate_version_name(version));
  std::error_code ec;
  fs::create_directories(versions_dir(), ec);
  if (ec) return std::unexpected(io_error(ec));
  const fs::path staging = version_staging_dir(version);
  fs::remove_all(staging, ec);
  ec.clear();
  fs::create_directories(staging, ec);
  if (ec) return std::unexpected(io_error(ec));
  return staging;
}

UpdateResult<void> promoted(const fs::path& staging, std::string_view version) {
  ZELT_TRY(promote_staged_version(staging, version));
  return {};
}

}  // namespace

fs::path version_staging_dir(std::string_view version) {
  return versions_dir() / fmt::format(".staging-{}-{}", version, ::getpid());
}

bool is_zip_bundle(const fs::path& bundle) {
  const std::string extension = bundle.extension().string();
  if (base::is_valid_utf8(extension) && base::ascii_lower(extension) == ".zip") return true;
  std::ifstream in(bundle, std::ios::binary);
  char head[4] = {};
  in.read(head, sizeof head);
  return in.gcount() >= 2 && head[0] == 'P' && head[1] == 'K';
}

namespace {

// The package's program, named like the running one, may be started: unpacked or downloaded files
// carry no execute permission, and the switch to the new version runs that file.
void mark_program_executable(const fs::path& folder) {
  const auto running = running_executable_path();
  if (!running || !running->has_filename()) return;
  const fs::path program = folder / running->filename();
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(program, ec))) return;
  fs::permissions(program, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add, ec);
}

}  // namespace

UpdateResult<void> install_full_package(const fs::path& bundle, const UpdateManifest& manifest) {
  const fs::path staging = ZELT_TRY(fresh_staging_folder(manifest.version));
  if (is_zip_bundle(bundle)) {
    ZELT_TRY(extract_zip_archive(bundle, staging));
  } else {
    const fs::path name = bundle.has_filename() ? bundle.filename() : fs::path("payload.bin");
    std::error_code ec;
    fs::copy_file(bundle, staging / name, fs::copy_options::overwrite_existing, ec);
    if (ec) return std::unexpected(io_error(ec));
  }
  mark_program_executable(staging);
  return promoted(staging, manifest.version);
}

UpdateResult<void> install_incremental_pack(const fs::path& pack, const UpdateManifest& manifest) {
  const fs::path staging = ZELT_TRY(fresh_staging_folder(manifest.version));
  const auto bytes = base::read_file_bytes(pack);
  if (!bytes || !*bytes)
    return std::unexpected(UpdateError::manifest(fmt::format(
        "读取增量 tar: {}", bytes ? std::system_category().message(ENOENT) : bytes.error().message)));
  if (auto unpacked = read_ustar_pack(**bytes, staging); !unpacked) {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    return std::unexpected(UpdateError::manifest(fmt::format("解包增量 tar: {}", unpacked.error().message)));
  }
  return promoted(staging, manifest.version);
}

UpdateResult<void> extract_zip_archive(const fs::path& zip_path, const fs::path& destination) {
  {
    std::ifstream probe(zip_path, std::ios::binary);
    if (!probe) return std::unexpected(errno_error(errno));
  }
  const auto& library = platform::zip_library();
  if (!library) return std::unexpected(UpdateError::network(library.error().message));
  const ZipLibrary& zip = **library;
  int error_code = 0;
  std::unique_ptr<zip_t, ZipClose> archive(zip.open(zip_path.c_str(), ZIP_RDONLY, &error_code), ZipClose{&zip});
  if (!archive) {
    zip_error_t error;
    zip.error_init_with_code(&error, error_code);
    const std::string text = zip.error_strerror(&error);
    zip.error_fini(&error);
    return std::unexpected(UpdateError::network("zip: " + text));
  }
  const zip_int64_t count = zip.get_num_entries(archive.get(), 0);
  std::vector<char> buffer(1 << 16);
  for (zip_int64_t i = 0; i < count; ++i) {
    const zip_uint64_t index = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    zip.stat_init(&stat);
    if (zip.stat_index(archive.get(), index, ZIP_FL_ENC_RAW, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME))
      return std::unexpected(UpdateError::network(zip.strerror(archive.get())));
    std::unique_ptr<zip_file_t, ZipFileClose> entry(zip.fopen_index(archive.get(), index, 0), ZipFileClose{&zip});
    if (!entry) return std::unexpected(UpdateError::network(zip.strerror(archive.get())));
    const std::string_view name(stat.name);
    const auto relative = entry_path(name);
    if (!relative) continue;
    const fs::path output = destination / *relative;
    std::error_code ec;
    if (name.ends_with('/') || name.ends_with('\\')) {
      fs::create_directories(output, ec);
      if (ec) return std::unexpected(io_error(ec));
      continue;
    }
    if (relative->empty()) continue;
    if (output.has_parent_path()) {
      fs::create_directories(output.parent_path(), ec);
      if (ec) return std::unexpected(io_error(ec));
    }
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    if (!out) return std::unexpected(errno_error(errno));
    while (true) {
      const zip_int64_t n = zip.fread(entry.get(), buffer.data(), buffer.size());
      if (n < 0) return std::unexpected(UpdateError::network(zip.file_strerror(entry.get())));
      if (n == 0) break;
      out.write(buffer.data(), static_cast<std::streamsize>(n));
      if (!out) return std::unexpected(errno_error(errno != 0 ? errno : EIO));
    }
    out.close();
    if (!out) return std::unexpected(errno_error(errno != 0 ? errno : EIO));
  }
  return {};
}

}  // namespace zelt::core
