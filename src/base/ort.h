#pragma once
// A small RAII layer over the ONNX Runtime C API.
//
// The runtime library is opened with dlopen on first use: the file that ORT_DYLIB_PATH names when
// that variable is set and non-empty (and then nothing else), otherwise libonnxruntime.so.1 beside
// the running executable, otherwise the copy fetched into the source tree at build time. Once it
// has loaded, the library stays for the rest of the process, with one environment shared by every
// session. Every failure is an error text that carries the runtime's own message.
//
// Sessions may run from several threads at once (the runtime allows it); callers that need one
// inference at a time keep their own lock.

#include <onnxruntime_c_api.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessoru_base::ort {

// The runtime's own telemetry is switched off in every process that links this layer: this variable
// is set to "1" before main() runs, and every environment is made with its telemetry events off.
inline constexpr const char* kTelemetryVariable = "ORT_DISABLE_TELEMETRY";

// The number of elements a shape holds; nothing when a dimension is negative or the product does
// not fit in a size. Readers of a model's output check its shape with it before indexing the data.
std::optional<std::size_t> element_count(std::span<const std::int64_t> shape);

// The library files tried in order (see above).
std::vector<std::filesystem::path> library_candidates();

// Opens `library` and answers its API table for ORT_API_VERSION. Does not touch the process-wide
// runtime; used for diagnostics and tests.
std::expected<const OrtApi*, std::string> open_api(const std::filesystem::path& library);

// The process-wide API table: the first candidate that opens. Later calls answer the same outcome.
std::expected<const OrtApi*, std::string> api();

// The version text of the loaded runtime ("1.29.0"), or the load error.
std::expected<std::string, std::string> runtime_version();

// Session settings; the defaults are the runtime's own.
class SessionOptions {
 public:
  static std::expected<SessionOptions, std::string> create();
  SessionOptions(SessionOptions&& other) noexcept
      : options_(std::exchange(other.options_, nullptr)) {}
  SessionOptions& operator=(SessionOptions&& other) noexcept;
  SessionOptions(const SessionOptions&) = delete;
  SessionOptions& operator=(const SessionOptions&) = delete;
  ~SessionOptions();

  std::expected<void, std::string> set_intra_op_threads(int count);
  // The memory-pattern optimisation (on by default).
  std::expected<void, std::string> set_mem_pattern(bool on);

  const OrtSessionOptions* get() const noexcept { return options_; }

 private:
  explicit SessionOptions(OrtSessionOptions* options) : options_(options) {}
  OrtSessionOptions* options_ = nullptr;
};

enum class ElementType { float32, int64, other };

// An owning tensor. The values are copied in when it is made.
class Tensor {
 public:
  static std::expected<Tensor, std::string> floats(std::span<const float> values,
                                                   std::span<const std::int64_t> shape);
  static std::expected<Tensor, std::string> int64s(std::span<const std::int64_t> values,
                                                   std::span<const std::int64_t> shape);

  Tensor(Tensor&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
  Tensor& operator=(Tensor&& other) noexcept;
  Tensor(const Tensor&) = delete;
  Tensor& operator=(const Tensor&) = delete;
  ~Tensor();

  std::expected<ElementType, std::string> element_type() const;
  std::expected<std::vector<std::int64_t>, std::string> shape() const;
  // The elements, when the tensor holds that type; the span lives as long as the tensor.
  std::expected<std::span<const float>, std::string> as_floats() const;
  std::expected<std::span<const std::int64_t>, std::string> as_int64s() const;

  const OrtValue* get() const noexcept { return value_; }
  // Takes ownership of a value the runtime made.
  static Tensor adopt_value(OrtValue* value);

 private:
  explicit Tensor(OrtValue* value) : value_(value) {}
  OrtValue* value_ = nullptr;
};

struct NamedInput {
  std::string_view name;
  const Tensor* tensor;
};

class Session {
 public:
  // `options` null: the runtime's defaults.
  static std::expected<Session, std::string> from_file(const std::filesystem::path& model,
                                                       const SessionOptions* options = nullptr);
  static std::expected<Session, std::string> from_bytes(std::span<const std::uint8_t> model,
                                                        const SessionOptions* options = nullptr);

  Session(Session&& other) noexcept;
  Session& operator=(Session&& other) noexcept;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  const std::vector<std::string>& input_names() const noexcept { return inputs_; }
  const std::vector<std::string>& output_names() const noexcept { return outputs_; }

  // The value of a custom metadata key; nullopt when the model has no such key.
  std::expected<std::optional<std::string>, std::string> metadata(std::string_view key) const;
  std::expected<std::vector<std::string>, std::string> metadata_keys() const;

  // Runs the model on the named inputs and answers the named outputs in the order asked.
  std::expected<std::vector<Tensor>, std::string> run(std::span<const NamedInput> inputs,
                                                      std::span<const std::string> outputs);

 private:
  explicit Session(OrtSession* session) : session_(session) {}
  static std::expected<Session, std::string> adopt(OrtSession* session);

  OrtSession* session_ = nullptr;
  std::vector<std::string> inputs_;
  std::vector<std::string> outputs_;
};

}  // namespace tessoru_base::ort
