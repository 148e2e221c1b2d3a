#include "base/platform/zip_library.hpp"

#include <vector>

#include "base/platform/shared_library.hpp"

namespace zelt::platform {

const Result<const ZipLibrary*>& zip_library() {
  static const Result<const ZipLibrary*> loaded = open_function_table<ZipLibrary>(
      {"libzip.so.4", "zip archive support", "libzip4", nullptr}, [](ZipLibrary& lib) {
        return std::vector<SymbolSlot>{
            {lib.open, "zip_open"},
            {lib.open_from_source, "zip_open_from_source"},
            {lib.source_buffer_create, "zip_source_buffer_create"},
            {lib.source_free, "zip_source_free"},
            {lib.discard, "zip_discard"},
            {lib.error_init, "zip_error_init"},
            {lib.error_init_with_code, "zip_error_init_with_code"},
            {lib.error_strerror, "zip_error_strerror"},
            {lib.error_fini, "zip_error_fini"},
            {lib.get_num_entries, "zip_get_num_entries"},
            {lib.stat_init, "zip_stat_init"},
            {lib.stat_index, "zip_stat_index"},
            {lib.strerror, "zip_strerror"},
            {lib.fopen_index, "zip_fopen_index"},
            {lib.fread, "zip_fread"},
            {lib.file_strerror, "zip_file_strerror"},
            {lib.fclose, "zip_fclose"},
        };
      });
  return loaded;
}

}  // namespace zelt::platform
