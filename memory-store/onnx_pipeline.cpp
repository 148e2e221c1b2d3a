#include "memory-store/onnx_pipeline.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/platform/shared_library.hpp"
#include "memory-store/onnx_runtime_api.hpp"
#include "memory-store/unigram_tokenizer.hpp"

namespace zelt::memory_store {

namespace {

constexpr std::size_t kModelDimensions = 384;
constexpr const char* kHiddenStateOutput = "last_hidden_state";

// The runtime's table, read once per loading: each entry the pipeline calls.
struct Runtime {
  ort::GetErrorMessageFn* error_message;
  ort::ReleaseFn<ort::OrtStatus>* release_status;
  ort::CreateEnvFn* create_env;
  ort::ReleaseFn<ort::OrtEnv>* release_env;
  ort::CreateSessionOptionsFn* create_session_options;
  ort::ReleaseFn<ort::OrtSessionOptions>* release_session_options;
  ort::CreateSessionFn* create_session;
  ort::ReleaseFn<ort::OrtSession>* release_session;
  ort::SessionGetCountFn* input_count;
  ort::SessionGetNameFn* input_name;
  ort::SessionGetCountFn* output_count;
  ort::SessionGetNameFn* output_name;
  ort::GetAllocatorWithDefaultOptionsFn* default_allocator;
  ort::AllocatorFreeFn* allocator_free;
  ort::CreateCpuMemoryInfoFn* create_cpu_memory_info;
  ort::ReleaseFn<ort::OrtMemoryInfo>* release_memory_info;
  ort::CreateTensorWithDataAsOrtValueFn* create_tensor;
  ort::ReleaseFn<ort::OrtValue>* release_value;
  ort::RunFn* run;
  ort::GetTensorTypeAndShapeFn* type_and_shape;
  ort::ReleaseFn<ort::OrtTensorTypeAndShapeInfo>* release_type_and_shape;
  ort::GetTensorElementTypeFn* element_type;
  ort::GetDimensionsCountFn* dimensions_count;
  ort::GetDimensionsFn* dimensions;
  ort::GetTensorMutableDataFn* tensor_data;

  // The runtime's message of a failed call, the status released; nothing for success.
  Result<void> check(ort::OrtStatus* status) const {
    if (status == nullptr) return {};
    std::string message = error_message(status);
    release_status(status);
    return std::unexpected(Error::format("ONNX Runtime: {}", message));
  }
};

Result<Runtime> open_runtime() {
  const auto library = platform::SharedLibrary::open(
      {"libonnxruntime.so.1", "the local embedding model", "", "ZELT_ONNXRUNTIME_LIBRARY",
       "place libonnxruntime.so.1 of ONNX Runtime 1.29 or later (CPU build) on the library path, or name the "
       "file in ZELT_ONNXRUNTIME_LIBRARY"});
  if (!library) return std::unexpected(library.error());
  ort::GetApiBaseFn* api_base = nullptr;
  ZELT_TRY(library->bind({{api_base, "OrtGetApiBase"}}));
  const ort::OrtApiBase* base = api_base();
  const ort::OrtApi* api = base != nullptr ? base->GetApi(ort::kApiVersion) : nullptr;
  if (api == nullptr)
    return std::unexpected(Error::format("{} (ONNX Runtime {}) lacks C API version {}: ONNX Runtime 1.29 or later is needed",
                                         library->file(), base != nullptr ? base->GetVersionString() : "?",
                                         ort::kApiVersion));
  using namespace ort;
  return Runtime{
      entry<GetErrorMessageFn>(api, kGetErrorMessage),
      entry<ReleaseFn<OrtStatus>>(api, kReleaseStatus),
      entry<CreateEnvFn>(api, kCreateEnv),
      entry<ReleaseFn<OrtEnv>>(api, kReleaseEnv),
      entry<CreateSessionOptionsFn>(api, kCreateSessionOptions),
      entry<ReleaseFn<OrtSessionOptions>>(api, kReleaseSessionOptions),
      entry<CreateSessionFn>(api, kCreateSession),
      entry<ReleaseFn<OrtSession>>(api, kReleaseSession),
      entry<SessionGetCountFn>(api, kSessionGetInputCount),
      entry<SessionGetNameFn>(api, kSessionGetInputName),
      entry<SessionGetCountFn>(api, kSessionGetOutputCount),
      entry<SessionGetNameFn>(api, kSessionGetOutputName),
      entry<GetAllocatorWithDefaultOptionsFn>(api, kGetAllocatorWithDefaultOptions),
      entry<AllocatorFreeFn>(api, kAllocatorFree),
      entry<CreateCpuMemoryInfoFn>(api, kCreateCpuMemoryInfo),
      entry<ReleaseFn<OrtMemoryInfo>>(api, kReleaseMemoryInfo),
      entry<CreateTensorWithDataAsOrtValueFn>(api, kCreateTensorWithDataAsOrtValue),
      entry<ReleaseFn<OrtValue>>(api, kReleaseValue),
      entry<RunFn>(api, kRun),
      entry<GetTensorTypeAndShapeFn>(api, kGetTensorTypeAndShape),
      entry<ReleaseFn<OrtTensorTypeAndShapeInfo>>(api, kReleaseTensorTypeAndShapeInfo),
      entry<GetTensorElementTypeFn>(api, kGetTensorElementType),
      entry<GetDimensionsCountFn>(api, kGetDimensionsCount),
      entry<GetDimensionsFn>(api, kGetDimensions),
      entry<GetTensorMutableDataFn>(api, kGetTensorMutableData),
  };
}

// An object of the runtime, released through its table entry.
template <class T>
struct Release {
  ort::ReleaseFn<T>* release = nullptr;
  void operator()(T* object) const {
    if (object != nullptr) release(object);
  }
};
template <class T>
using Owned = std::unique_ptr<T, Release<T>>;

// The names of a session's inputs or outputs.
Result<std::vector<std::string>> session_names(const Runtime& rt, const ort::OrtSession* session,
                                               ort::SessionGetCountFn* count_of, ort::SessionGetNameFn* name_of) {
  ort::OrtAllocator* allocator = nullptr;
  ZELT_TRY(rt.check(rt.default_allocator(&allocator)));
  std::size_t count = 0;
  ZELT_TRY(rt.check(count_of(session, &count)));
  std::vector<std::string> names;
  for (std::size_t i = 0; i < count; ++i) {
    char* name = nullptr;
    ZELT_TRY(rt.check(name_of(session, i, allocator, &name)));
    names.emplace_back(name);
    ZELT_TRY(rt.check(rt.allocator_free(allocator, name)));
  }
  return names;
}

class OnnxPipeline final : public EmbeddingPipeline {
 public:
  OnnxPipeline(Runtime rt, UnigramTokenizer tokenizer) : rt_(rt), tokenizer_(std::move(tokenizer)) {}

  Result<void> open(const std::filesystem::path& model_file) {
    ort::OrtEnv* env = nullptr;
    ZELT_TRY(rt_.check(rt_.create_env(ort::kLoggingLevelError, "zelt-memory", &env)));
    env_ = Owned<ort::OrtEnv>(env, {rt_.release_env});
    ort::OrtSessionOptions* options = nullptr;
    ZELT_TRY(rt_.check(rt_.create_session_options(&options)));
    const Owned<ort::OrtSessionOptions> owned_options(options, {rt_.release_session_options});
    ort::OrtSession* session = nullptr;
    ZELT_TRY(rt_.check(rt_.create_session(env_.get(), model_file.c_str(), options, &session)));
    session_ = Owned<ort::OrtSession>(session, {rt_.release_session});
    ort::OrtMemoryInfo* cpu = nullptr;
    ZELT_TRY(rt_.check(rt_.create_cpu_memory_info(ort::kArenaAllocator, ort::kMemTypeDefault, &cpu)));
    cpu_ = Owned<ort::OrtMemoryInfo>(cpu, {rt_.release_memory_info});

    const std::vector<std::string> inputs = ZELT_TRY(session_names(rt_, session, rt_.input_count, rt_.input_name));
    for (const char* needed : {"input_ids", "attention_mask"}) {
      if (std::find(inputs.begin(), inputs.end(), needed) == inputs.end())
        return std::unexpected(Error::format("the model has no input {}", needed));
    }
    for (const std::string& input : inputs) {
      if (input == "token_type_ids") {
        token_type_ids_ = true;
      } else if (input != "input_ids" && input != "attention_mask") {
        return std::unexpected(Error::format("the model asks for an input the pipeline does not give: {}", input));
      }
    }
    const std::vector<std::string> outputs = ZELT_TRY(session_names(rt_, session, rt_.output_count, rt_.output_name));
    if (std::find(outputs.begin(), outputs.end(), kHiddenStateOutput) == outputs.end())
      return std::unexpected(Error::format("the model has no output {}", kHiddenStateOutput));
    return {};
  }

  std::string name() const override { return std::string(kOnnxPipelineName); }

  Result<std::vector<Embedding>> embed(std::span<const std::string> inputs, std::size_t batch_size) override {
    std::vector<Embedding> vectors;
    vectors.reserve(inputs.size());
    const std::size_t step = std::max<std::size_t>(batch_size, 1);
    for (std::size_t at = 0; at < inputs.size(); at += step)
      ZELT_TRY(run_batch(inputs.subspan(at, std::min(step, inputs.size() - at)), vectors));
    return vectors;
  }

 private:
  // One run of the model over `texts`, padded to the longest; appends one vector per text.
  Result<void> run_batch(std::span<const std::string> texts, std::vector<Embedding>& vectors) {
    std::vector<std::vector<std::int64_t>> ids;
    ids.reserve(texts.size());
    std::size_t length = 0;
    for (const std::string& text : texts) {
      ids.push_back(tokenizer_.encode(text, kMaxInputTokens));
      length = std::max(length, ids.back().size());
    }
    const std::size_t rows = texts.size();
    std::vector<std::int64_t> input_ids(rows * length, tokenizer_.pad_id());
    std::vector<std::int64_t> mask(rows * length, 0);
    std::vector<std::int64_t> token_types(rows * length, 0);
    for (std::size_t r = 0; r < rows; ++r) {
      std::copy(ids[r].begin(), ids[r].end(), input_ids.begin() + static_cast<std::ptrdiff_t>(r * length));
      std::fill_n(mask.begin() + static_cast<std::ptrdiff_t>(r * length), ids[r].size(), 1);
    }
    const std::int64_t shape[] = {static_cast<std::int64_t>(rows), static_cast<std::int64_t>(length)};
    const auto tensor = [&](std::vector<std::int64_t>& data) -> Result<Owned<ort::OrtValue>> {
      ort::OrtValue* value = nullptr;
      ZELT_TRY(rt_.check(rt_.create_tensor(cpu_.get(), data.data(), data.size() * sizeof(std::int64_t), shape, 2,
                                           ort::kElementTypeInt64, &value)));
      return Owned<ort::OrtValue>(value, {rt_.release_value});
    };
    const Owned<ort::OrtValue> ids_value = ZELT_TRY(tensor(input_ids));
    const Owned<ort::OrtValue> mask_value = ZELT_TRY(tensor(mask));
    const Owned<ort::OrtValue> types_value = ZELT_TRY(tensor(token_types));
    const char* const names[] = {"input_ids", "attention_mask", "token_type_ids"};
    const ort::OrtValue* const values[] = {ids_value.get(), mask_value.get(), types_value.get()};
    const char* const output_names[] = {kHiddenStateOutput};
    ort::OrtValue* output = nullptr;
    ZELT_TRY(rt_.check(rt_.run(session_.get(), nullptr, names, values, token_type_ids_ ? 3 : 2, output_names, 1, &output)));
    const Owned<ort::OrtValue> hidden(output, {rt_.release_value});

    ort::OrtTensorTypeAndShapeInfo* info = nullptr;
    ZELT_TRY(rt_.check(rt_.type_and_shape(hidden.get(), &info)));
    const Owned<ort::OrtTensorTypeAndShapeInfo> owned_info(info, {rt_.release_type_and_shape});
    int element = 0;
    ZELT_TRY(rt_.check(rt_.element_type(info, &element)));
    std::size_t rank = 0;
    ZELT_TRY(rt_.check(rt_.dimensions_count(info, &rank)));
    std::vector<std::int64_t> dims(rank);
    ZELT_TRY(rt_.check(rt_.dimensions(info, dims.data(), rank)));
    const std::vector<std::int64_t> expected = {shape[0], shape[1], static_cast<std::int64_t>(kModelDimensions)};
    if (element != ort::kElementTypeFloat || dims != expected)
      return std::unexpected(Error::format("{} of the model is not float [{}] but type {} [{}]", kHiddenStateOutput,
                                           fmt::join(expected, ", "), element, fmt::join(dims, ", ")));
    void* data = nullptr;
    ZELT_TRY(rt_.check(rt_.tensor_data(hidden.get(), &data)));
    const float* hidden_states = static_cast<const float*>(data);

    // Mean over the attended tokens, then unit length (the e5 convention).
    for (std::size_t r = 0; r < rows; ++r) {
      Embedding v(kModelDimensions, 0.0f);
      const std::size_t tokens = ids[r].size();
      for (std::size_t t = 0; t < tokens; ++t) {
        const float* row = hidden_states + (r * length + t) * kModelDimensions;
        for (std::size_t h = 0; h < kModelDimensions; ++h) v[h] += row[h];
      }
      float sum = 0.0f;
      for (float& x : v) {
        x /= static_cast<float>(tokens);
        sum += x * x;
      }
      if (sum > 0.0f) {
        const float norm = std::sqrt(sum);
        for (float& x : v) x /= norm;
      }
      vectors.push_back(std::move(v));
    }
    return {};
  }

  Runtime rt_;
  UnigramTokenizer tokenizer_;
  bool token_type_ids_ = false;
  Owned<ort::OrtEnv> env_;          // released after the session
  Owned<ort::OrtSession> session_;
  Owned<ort::OrtMemoryInfo> cpu_;
};

}  // namespace

Result<std::unique_ptr<EmbeddingPipeline>> load_onnx_pipeline(const std::filesystem::path& folder) {
  const std::filesystem::path model_file = folder / kOnnxModelFile;
  const std::filesystem::path tokenizer_file = folder / kTokenizerFile;
  std::error_code ec;
  for (const std::filesystem::path& file : {model_file, tokenizer_file}) {
    if (!std::filesystem::is_regular_file(file, ec))
      return std::unexpected(Error::format("model file not found: {}", file.string()));
  }
  Runtime rt = ZELT_TRY(open_runtime());
  UnigramTokenizer tokenizer = ZELT_TRY(UnigramTokenizer::load(tokenizer_file));
  auto pipeline = std::make_unique<OnnxPipeline>(rt, std::move(tokenizer));
  ZELT_TRY(pipeline->open(model_file));
  return std::unique_ptr<EmbeddingPipeline>(std::move(pipeline));
}

}  // namespace zelt::memory_store
