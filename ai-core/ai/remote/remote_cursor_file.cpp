#include "ai/remote/remote_cursor_file.hpp"

#include "base/paths.hpp"

namespace zelt::remote {

std::filesystem::path remote_cursors_path() { return base::data_dir() / "ai" / "remote_cursors.json"; }

std::string cursor_store_to_text(const CursorStore& file) { return record::to_text_pretty(file); }

Result<CursorStore> cursor_store_from_json(std::string_view text) {
  return record::from_text<CursorStore>(text);
}

}  // namespace zelt::remote
