// The few entry points of the ONNX Runtime C API that the embedding pipeline calls, declared here
// so that the runtime's headers need not be present: the library is opened on first use and its
// function table is read by position. Layout checked against the runtime's C API of version 29
// (runtime 1.29; later runtimes keep the table's order, they only append).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelt::memory_store::ort {

// Opaque objects of the runtime.
struct OrtStatus;
struct OrtEnv;
struct OrtSessionOptions;
struct OrtSession;
struct OrtMemoryInfo;
struct OrtValue;
struct OrtRunOptions;
struct OrtAllocator;
struct OrtTensorTypeAndShapeInfo;
struct OrtApi;  // the table: an array of function pointers

inline constexpr std::uint32_t kApiVersion = 29;

// Values of the runtime's enumerations that the pipeline passes or reads.
inline constexpr int kLoggingLevelError = 3;           // OrtLoggingLevel
inline constexpr int kArenaAllocator = 1;              // OrtAllocatorType
inline constexpr int kMemTypeDefault = 0;              // OrtMemType
inline constexpr int kElementTypeFloat = 1;            // ONNXTensorElementDataType
inline constexpr int kElementTypeInt64 = 7;

struct OrtApiBase {
  const OrtApi* (*GetApi)(std::uint32_t version) noexcept;
  const char* (*GetVersionString)() noexcept;
};
using GetApiBaseFn = const OrtApiBase* () noexcept;

using GetErrorMessageFn = const char*(const OrtStatus*) noexcept;
using CreateEnvFn = OrtStatus*(int level, const char* log_id, OrtEnv** out) noexcept;
using CreateSessionFn = OrtStatus*(const OrtEnv*, const char* model_path, const OrtSessionOptions*,
                                   OrtSession** out) noexcept;
using RunFn = OrtStatus*(OrtSession*, const OrtRunOptions*, const char* const* input_names,
                         const OrtValue* const* inputs, std::size_t input_count, const char* const* output_names,
                         std::size_t output_count, OrtValue** outputs) noexcept;
using CreateSessionOptionsFn = OrtStatus*(OrtSessionOptions** out) noexcept;
using SessionGetCountFn = OrtStatus*(const OrtSession*, std::size_t* out) noexcept;
using SessionGetNameFn = OrtStatus*(const OrtSession*, std::size_t index, OrtAllocator*, char** out) noexcept;
using CreateTensorWithDataAsOrtValueFn = OrtStatus*(const OrtMemoryInfo*, void* data, std::size_t data_bytes,
                                                    const std::int64_t* shape, std::size_t shape_length,
                                                    int element_type, OrtValue** out) noexcept;
using GetTensorMutableDataFn = OrtStatus*(OrtValue*, void** out) noexcept;
using GetTensorElementTypeFn = OrtStatus*(const OrtTensorTypeAndShapeInfo*, int* out) noexcept;
using GetDimensionsCountFn = OrtStatus*(const OrtTensorTypeAndShapeInfo*, std::size_t* out) noexcept;
using GetDimensionsFn = OrtStatus*(const OrtTensorTypeAndShapeInfo*, std::int64_t* dims, std::size_t count) noexcept;
using GetTensorTypeAndShapeFn = OrtStatus*(const OrtValue*, OrtTensorTypeAndShapeInfo** out) noexcept;
using CreateCpuMemoryInfoFn = OrtStatus*(int allocator_type, int mem_type, OrtMemoryInfo** out) noexcept;
using AllocatorFreeFn = OrtStatus*(OrtAllocator*, void* p) noexcept;
using GetAllocatorWithDefaultOptionsFn = OrtStatus*(OrtAllocator** out) noexcept;
template <class T>
using ReleaseFn = void(T*) noexcept;

// Each entry's position in the table.
inline constexpr std::size_t kGetErrorMessage = 2;
inline constexpr std::size_t kCreateEnv = 3;
inline constexpr std::size_t kCreateSession = 7;
inline constexpr std::size_t kRun = 9;
inline constexpr std::size_t kCreateSessionOptions = 10;
inline constexpr std::size_t kSessionGetInputCount = 30;
inline constexpr std::size_t kSessionGetOutputCount = 31;
inline constexpr std::size_t kSessionGetInputName = 36;
inline constexpr std::size_t kSessionGetOutputName = 37;
inline constexpr std::size_t kCreateTensorWithDataAsOrtValue = 49;
inline constexpr std::size_t kGetTensorMutableData = 51;
inline constexpr std::size_t kGetTensorElementType = 60;
inline constexpr std::size_t kGetDimensionsCount = 61;
inline constexpr std::size_t kGetDimensions = 62;
inline constexpr std::size_t kGetTensorTypeAndShape = 65;
inline constexpr std::size_t kCreateCpuMemoryInfo = 69;
inline constexpr std::size_t kAllocatorFree = 76;
inline constexpr std::size_t kGetAllocatorWithDefaultOptions = 78;
inline constexpr std::size_t kReleaseEnv = 92;
inline constexpr std::size_t kReleaseStatus = 93;
inline constexpr std::size_t kReleaseMemoryInfo = 94;
inline constexpr std::size_t kReleaseSession = 95;
inline constexpr std::size_t kReleaseValue = 96;
inline constexpr std::size_t kReleaseTensorTypeAndShapeInfo = 99;
inline constexpr std::size_t kReleaseSessionOptions = 100;

// The entry at `index` of `api`, as a function of type `Fn`.
template <class Fn>
Fn* entry(const OrtApi* api, std::size_t index) {
  return reinterpret_cast<Fn* const*>(api)[index];
}

}  // namespace zelt::memory_store::ort
