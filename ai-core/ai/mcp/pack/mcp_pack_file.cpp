#include "ai/mcp/pack/mcp_pack_file.hpp"

namespace zelt::mcp {

Result<McpPackFile> mcp_pack_file_from_json(std::string_view text) { return record::from_text<McpPackFile>(text); }

}  // namespace zelt::mcp
