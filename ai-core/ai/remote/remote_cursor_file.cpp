#include "ai/remote/remote_cursor_file.hpp"

#include "base/paths.hpp"

namespace zelt::remote {

std::filesystem::path remote_cursors_path() { return base::data_dir() / "ai" / "remote_cursors.json"; }

std::string remote_cursor_file_to_text(const RemoteCursorFile& file) { return record::to_text_pretty(file); }

Result<RemoteCursorFile> remote_cursor_file_from_text(std::string_view text) {
  return record::from_text<RemoteCursorFile>(text);
}

}  // namespace zelt::remote
