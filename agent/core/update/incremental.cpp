#include "agent/core/update/incremental.hpp"

#include <zstd.h>

#include <memory>
#include <new>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "agent/core/update/file_write.hpp"
#include "agent/core/update/install_layout.hpp"
#include "agent/core/update/unsigned_text.hpp"
#include "agent/core/update/verified_download.hpp"
#include "base/file_bytes.hpp"
#include "base/hash.hpp"
#include "base/platform/shared_library.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::core {

namespace {

constexpr std::string_view kMagic = "PZPATCH1\n";
constexpr std::size_t kOutputStep = 1 << 20;

// libzstd is opened when a patch is applied, not linked: only the update needs it, and every
// start of the program would load it.
struct ZstdLibrary {
  decltype(&::ZSTD_createDCtx) create_dctx = nullptr;
  decltype(&::ZSTD_freeDCtx) free_dctx = nullptr;
  decltype(&::ZSTD_DCtx_reset) dctx_reset = nullptr;
  decltype(&::ZSTD_DCtx_refPrefix) dctx_ref_prefix = nullptr;
  decltype(&::ZSTD_decompressStream) decompress_stream = nullptr;
  decltype(&::ZSTD_isError) is_error = nullptr;
  decltype(&::ZSTD_getErrorName) error_name = nullptr;
};

const Result<const ZstdLibrary*>& zstd_library() {
  static const Result<const ZstdLibrary*> loaded = platform::open_function_table<ZstdLibrary>(
      {"libzstd.so.1", "incremental update", "libzstd1", nullptr}, [](ZstdLibrary& lib) {
        return std::vector<platform::SymbolSlot>{
            {lib.create_dctx, "ZSTD_createDCtx"},
            {lib.free_dctx, "ZSTD_freeDCtx"},
            {lib.dctx_reset, "ZSTD_DCtx_reset"},
            {lib.dctx_ref_prefix, "ZSTD_DCtx_refPrefix"},
            {lib.decompress_stream, "ZSTD_decompressStream"},
            {lib.is_error, "ZSTD_isError"},
            {lib.error_name, "ZSTD_getErrorName"},
        };
      });
  return loaded;
}

struct DctxFree {
  const ZstdLibrary* zstd = nullptr;
  void operator()(ZSTD_DCtx* ctx) const { zstd->free_dctx(ctx); }
};

Result<std::string> read_whole(const std::filesystem::path& path) {
  auto bytes = base::read_file_bytes(path);
  if (!bytes) return std::unexpected(bytes.error());
  if (!*bytes) return std::unexpected(Error(std::system_category().message(ENOENT)));
  return std::move(**bytes);
}

// A header line as text: valid UTF-8, else the decoder's description.
Result<std::string_view> header_text(std::string_view bytes) {
  if (base::is_valid_utf8(bytes)) return base::trim_unicode_space(bytes);
  std::size_t valid = 0;
  while (valid < bytes.size()) {
    const auto step = base::decode_utf8_at(bytes, valid);
    if (!step.valid) break;
    valid += step.length;
  }
  return std::unexpected(Error::format("invalid utf-8 sequence from index {}", valid));
}

bool is_hex_digest(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

Result<std::filesystem::path> incremental_baseline_path(std::string_view version) {
  std::filesystem::path path = update_state_dir() / "packages" / fmt::format("{}.tar", version);
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec)) return path;
  return std::unexpected(Error("incremental baseline tar is macOS-only for now"));
}

UpdateResult<std::filesystem::path> download_incremental_patch(const IncrementalPatch& patch,
                                                               const std::filesystem::path& directory) {
  std::filesystem::path path = directory / fmt::format("patch-{}-{}.bin", patch.from_version, patch.to_version);
  ZELT_TRY(download_verified(patch.url, path, patch.sha256));
  return path;
}

Result<void> apply_incremental_patch(const std::filesystem::path& patch_path, const std::filesystem::path& baseline_path,
                                     const std::filesystem::path& output) {
  const std::string patch = ZELT_TRY(read_whole(patch_path));
  const std::string baseline = ZELT_TRY(read_whole(baseline_path));
  const std::string_view view(patch);

  if (!view.starts_with(kMagic)) return std::unexpected(Error("补丁头无效（缺 PZPATCH1）"));
  const std::size_t digest_end = view.find('\n', kMagic.size());
  if (digest_end == std::string_view::npos) return std::unexpected(Error("补丁头缺少 SHA-256 行"));
  const std::string_view digest_text = ZELT_TRY(header_text(view.substr(kMagic.size(), digest_end - kMagic.size())));
  const std::string expected_digest = base::ascii_lower(digest_text);
  if (!is_hex_digest(expected_digest)) return std::unexpected(Error("补丁头 SHA-256 非法"));

  const std::size_t size_begin = digest_end + 1;
  const std::size_t size_end = size_begin < view.size() ? view.find('\n', size_begin) : std::string_view::npos;
  if (size_end == std::string_view::npos) return std::unexpected(Error("补丁头缺少大小行"));
  const std::string_view size_text = ZELT_TRY(header_text(view.substr(size_begin, size_end - size_begin)));
  const auto declared = parse_unsigned_text(size_text, 10);
  if (!declared) return std::unexpected(Error::format("补丁头大小非法: {}", declared.error()));
  if (*declared > kMaxPatchedSize)
    return std::unexpected(Error::format("补丁声明大小 {} 超过上限 {}", *declared, kMaxPatchedSize));
  const std::string_view compressed = view.substr(size_end + 1);

  const auto& library = zstd_library();
  if (!library) return std::unexpected(library.error());
  const ZstdLibrary& zstd = **library;
  std::unique_ptr<ZSTD_DCtx, DctxFree> ctx(zstd.create_dctx(), DctxFree{&zstd});
  if (!ctx) return std::unexpected(Error("zstd init: memory allocation failed"));
  if (const size_t r = zstd.dctx_reset(ctx.get(), ZSTD_reset_session_only); zstd.is_error(r))
    return std::unexpected(Error::format("zstd init: {}", zstd.error_name(r)));
  if (const size_t r = zstd.dctx_ref_prefix(ctx.get(), baseline.data(), baseline.size()); zstd.is_error(r))
    return std::unexpected(Error::format("zstd ref_prefix: {}", zstd.error_name(r)));

  std::string result;
  try {
    result.reserve(static_cast<std::size_t>(*declared));
  } catch (const std::exception&) {
    return std::unexpected(Error::format("补丁声明大小 {} 无法分配内存", *declared));
  }
  std::string chunk(kOutputStep, '\0');
  ZSTD_inBuffer in{compressed.data(), compressed.size(), 0};
  while (true) {
    ZSTD_outBuffer out{chunk.data(), chunk.size(), 0};
    const size_t remaining = zstd.decompress_stream(ctx.get(), &out, &in);
    if (zstd.is_error(remaining)) return std::unexpected(Error::format("zstd decode: {}", zstd.error_name(remaining)));
    result.append(chunk.data(), out.pos);
    if (result.size() > *declared) return std::unexpected(Error::format("补丁解码超过声明大小 {}", *declared));
    if (remaining == 0) {
      if (result.size() != *declared)
        return std::unexpected(Error::format("补丁解码大小不符: {} != {}", result.size(), *declared));
      break;
    }
    if (out.pos == 0 && in.pos == in.size) return std::unexpected(Error("补丁数据被截断"));
  }

  const std::string actual_digest = base::sha256_hex_full(result);
  if (actual_digest != expected_digest)
    return std::unexpected(Error::format("补丁目标 SHA-256 不符: {} != {}", actual_digest, expected_digest));
  return write_whole_file(output, result);
}

}  // namespace zelt::core
