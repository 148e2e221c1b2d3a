// The reader of the POSIX ustar packs that incremental updates produce: unpacks an archive held in
// memory into a folder, refusing every entry whose path could leave it and every entry type other
// than plain files and folders.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace zelt::core {

// An octal header field: its text up to the first NUL, trimmed; empty is 0. Else an optional '+'
// and octal digits, or "tar 八进制字段无效: {:?}: {}" with the parser's description.
Result<std::uint64_t> parse_tar_octal(std::string_view field);

// Unpacks every entry of `archive` into `destination`; stops at the first failure with its
// message, leaving what was written before (the caller unpacks into a fresh folder). Paths are
// read with both '/' and '\' as separators; absolute paths, drive prefixes, ".." and empty paths
// are refused. Permissions, owners and times are not applied.
Result<void> read_ustar_pack(std::string_view archive, const std::filesystem::path& destination);

}  // namespace zelt::core
