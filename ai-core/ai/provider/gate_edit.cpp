#include "ai/provider/gate_edit.hpp"

namespace zelt::provider {

std::string gate_edit_to_json(const GateEdit& edit) { return record::to_text_compact(edit); }

}  // namespace zelt::provider
