// Installing a staged update file: a full package (a zip archive, or a single executable) or a tar
// pack rebuilt from an incremental patch is unpacked into a private staging folder beside the
// installed versions and handed to `promote_staged_version`. Runs on the thread that applies the
// update; the staged file stays where it is.
#pragma once

#include <filesystem>

#include "agent/core/update/update_manifest.hpp"

namespace zelt::core {

// The version staging folder: `versions_dir`/.staging-<version>-<pid>.
std::filesystem::path version_staging_dir(std::string_view version);

// True for a ".zip" extension (ASCII case ignored), or a file whose first two bytes are "PK".
bool is_zip_bundle(const std::filesystem::path& bundle);

// Unpacks `bundle` (zip) or copies it (any other file) into the staging folder, then promotes it.
// An invalid version fails first with `Manifest` "非法版本号: {}" and creates nothing.
UpdateResult<void> install_full_package(const std::filesystem::path& bundle, const UpdateManifest& manifest);

// Unpacks the tar pack into the staging folder, then promotes it: `Manifest` "读取增量 tar: {}" or
// "解包增量 tar: {}" (the staging folder then deleted).
UpdateResult<void> install_incremental_pack(const std::filesystem::path& pack, const UpdateManifest& manifest);

// Writes every entry of the zip archive below `destination`; entries whose names are absolute,
// carry a drive or root prefix, a NUL, or climb above the destination are skipped. Failures:
// `Network` with the system error text, "zip: {}" or the archive reader's description.
UpdateResult<void> extract_zip_archive(const std::filesystem::path& zip, const std::filesystem::path& destination);

}  // namespace zelt::core
