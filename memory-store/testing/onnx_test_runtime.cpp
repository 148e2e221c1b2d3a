#include "memory-store/testing/onnx_test_model.hpp"

namespace zelt::memory_store::testing {

// Alone in its object with the build tree's path, so the other files' compile flags name no
// folder of this machine.
std::filesystem::path test_onnxruntime_library() { return ZELT_TEST_ONNXRUNTIME_LIBRARY; }

}  // namespace zelt::memory_store::testing
