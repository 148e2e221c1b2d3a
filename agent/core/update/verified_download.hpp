// Downloads that only ever leave a verified file in place: the body streams into a part file
// beside the destination while its SHA-256 is computed, and the part file takes the destination's
// place only when the digest matches the manifest's. A destination therefore holds a verified copy
// or stays as it was.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "agent/core/update/update_manifest.hpp"

namespace zelt::core {

inline constexpr std::chrono::seconds kDownloadRequestTimeout{300};

// Called with the body bytes written so far and the declared total (the response's content length
// when it declares one above zero). Runs on the downloading thread.
using DownloadProgressCallback = std::function<void(std::uint64_t written, std::optional<std::uint64_t> total)>;

// `destination` with the extension of its last component replaced by "part" ("payload" gets
// ".part" appended; a leading '.' is no extension).
std::filesystem::path part_file_path(const std::filesystem::path& destination);

// GETs `url` into `destination` through its part file and checks the body's SHA-256 against
// `expected_sha256` (trimmed, ASCII lower-cased). A blank digest fails with `Manifest`
// "清单缺少 sha256" before anything is touched; a status of 400-599 fails with `Network` before a
// part file exists; a mismatch with `Manifest` "SHA256 不匹配：期望 {}，实际 {}" after deleting the
// part file. A left-over part file is replaced. Blocks the calling thread.
UpdateResult<void> download_verified(std::string_view url, const std::filesystem::path& destination,
                                     std::string_view expected_sha256);

// `download_verified` of `package` into `folder`/full-package.zip, reporting (0, total) once the
// part file exists and (written, total) after every written piece. Gives the destination path.
UpdateResult<std::filesystem::path> download_full_package(const FullPackage& package,
                                                          const std::filesystem::path& folder,
                                                          const DownloadProgressCallback& progress);

// The digest rule alone, for bytes already in memory.
UpdateResult<void> check_sha256_digest(std::string_view bytes, std::string_view expected_sha256);

}  // namespace zelt::core
