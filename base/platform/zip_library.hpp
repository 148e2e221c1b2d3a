// libzip, opened on first use instead of linked: only installing an update package or a workflow
// pack reads zip archives, and linking it would load it and the compression libraries under it at
// every start of the program. Callers call through the table; <zip.h> gives the types only.
#pragma once

#include <zip.h>

#include "base/error.hpp"

namespace zelt::platform {

struct ZipLibrary {
  decltype(&::zip_open) open = nullptr;
  decltype(&::zip_open_from_source) open_from_source = nullptr;
  decltype(&::zip_source_buffer_create) source_buffer_create = nullptr;
  decltype(&::zip_source_free) source_free = nullptr;
  decltype(&::zip_discard) discard = nullptr;
  decltype(&::zip_error_init) error_init = nullptr;
  decltype(&::zip_error_init_with_code) error_init_with_code = nullptr;
  decltype(&::zip_error_strerror) error_strerror = nullptr;
  decltype(&::zip_error_fini) error_fini = nullptr;
  decltype(&::zip_get_num_entries) get_num_entries = nullptr;
  decltype(&::zip_stat_init) stat_init = nullptr;
  decltype(&::zip_stat_index) stat_index = nullptr;
  decltype(&::zip_strerror) strerror = nullptr;
  decltype(&::zip_fopen_index) fopen_index = nullptr;
  decltype(&::zip_fread) fread = nullptr;
  decltype(&::zip_file_strerror) file_strerror = nullptr;
  decltype(&::zip_fclose) fclose = nullptr;
};

// The process's table, opened at the first call; the error says which package to install. Any
// thread.
const Result<const ZipLibrary*>& zip_library();

// Owners for std::unique_ptr: an archive opened for reading (discarded) and an entry (closed).
struct ZipClose {
  const ZipLibrary* zip = nullptr;
  void operator()(zip_t* archive) const { zip->discard(archive); }
};
struct ZipFileClose {
  const ZipLibrary* zip = nullptr;
  void operator()(zip_file_t* file) const { zip->fclose(file); }
};

}  // namespace zelt::platform
