/*
 * Loads ONNX Runtime with dlopen on first need and wraps its C API in owning C++ types for session
 * options, tensors and sessions. runtime() holds the API table and environment shared by the
 * process; the functions that create objects reach it through ready(), which reports a failed load
 * as text. Methods of existing objects use loaded() without a check, because such an object can
 * only come from a successful load. Statuses from the API go through take_error, which frees them
 * and yields an optional message. A typical path is from_file or from_bytes, Tensor::floats or
 * int64s, Session::run, then as_floats or as_int64s on the results.
 */
#include "base/ort.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <limits>

namespace tessoru_base::ort {
namespace {

namespace fs = std::filesystem;

// The runtime's Linux builds carry the maker's own telemetry, which starts with the first
// environment: it writes a debug log into the temporary folder and a device id and an event store
// under ~/.cache, reads the machine id and the command line (and overflows its stack on a long
// one), and keeps a collector address to send events to. It is switched off here, for every
// process that can load the runtime: the variable is read when the environment is made, and it is
// set before main() runs, while no other thread can read the environment.
[[gnu::used]] const bool kTelemetryOff = [] {
  ::setenv(kTelemetryVariable, "1", 1);
  // The stored value only gives the static initialiser something to hold; the work is the setenv
  // call, whose last argument makes it overwrite a value inherited from the environment.
  return true;
}();

std::unexpected<std::string> fail(std::string message) {
  return std::unexpected(std::move(message));
}

struct Library {
  const OrtApi* api = nullptr;
  std::string version;
};

// Tries one library: loads it, finds OrtGetApiBase by name and asks for the API table of the
// version in the headers compiled against. Each failure text carries the path, so that runtime()
// can join the texts of several candidates.
std::expected<Library, std::string> open_library(const fs::path& library) {
  // RTLD_NOW makes unresolved symbols fail here, where the error can be reported, instead of at
  // some later call.
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // dlerror forgets its text once it has been read, so the result is kept and tested rather than
    // asked for twice.
    const char* why = dlerror();
    return fail("cannot open " + library.string() + ": " + (why ? why : "unknown error"));
  }
  using GetApiBase = const OrtApiBase* (*)();
  auto get_base = reinterpret_cast<GetApiBase>(dlsym(handle, "OrtGetApiBase"));
  if (!get_base) {
    dlclose(handle);
    return fail(library.string() + " has no OrtGetApiBase");
  }
  const OrtApiBase* base = get_base();
  Library out;
  // Copied into a std::string because the message below is built after dlclose, when the library's
  // own text may be unmapped.
  out.version = base && base->GetVersionString ? base->GetVersionString() : "unknown";
  // GetApi answers null for an API version the library does not know, which is how a library older
  // than the headers is recognised.
  out.api = base ? base->GetApi(ORT_API_VERSION) : nullptr;
  if (!out.api) {
    dlclose(handle);
    return fail(library.string() + " (ONNX Runtime " + out.version +
                ") does not offer API version " + std::to_string(ORT_API_VERSION));
  }
  // The handle stays open for good: the API table lives in the library.
  return out;
}

// The outcome of the one load attempt. Either `api` and `env` are both set, or `api` is null and
// `error` says why; callers test `api` alone.
struct Runtime {
  const OrtApi* api = nullptr;
  OrtEnv* env = nullptr;  // never released: sessions may outlive any static destructor order
  std::string version;
  std::string error;
};

// Answers the status's message and releases it; nullopt for success.
std::optional<std::string> take_error(const OrtApi* api, OrtStatus* status) {
  // The API reports success as a null status. The message text belongs to the status, so it is
  // copied out before the release.
  if (!status) return std::nullopt;
  std::string message = api->GetErrorMessage(status);
  api->ReleaseStatus(status);
  return message;
}

const Runtime& runtime() {
  // The initialiser runs once even when several threads arrive together, and its result is final:
  // a failed load is not tried again in this process.
  static const Runtime rt = [] {
    Runtime r;
    std::string tried;
    // The first candidate that opens wins. Errors of earlier ones are gathered, separated by "; ",
    // and reported only when none opens.
    for (const auto& candidate : library_candidates()) {
      auto opened = open_library(candidate);
      if (opened) {
        r.api = opened->api;
        r.version = opened->version;
        break;
      }
      if (!tried.empty()) tried += "; ";
      tried += opened.error();
    }
    if (!r.api) {
      r.error = tried.empty() ? std::string("no ONNX Runtime library to load") : tried;
      return r;
    }
    if (auto err =
            take_error(r.api, r.api->CreateEnv(ORT_LOGGING_LEVEL_WARNING, "tessoru", &r.env))) {
      // ready() takes a non-null `api` for a usable runtime, so it is cleared when the environment
      // could not be made. The remaining candidates are not tried at this point.
      r.api = nullptr;
      r.error = "creating the ONNX Runtime environment: " + *err;
      return r;
    }
    // Off through the API as well, in case a build reads the variable differently.
    if (auto err = take_error(r.api, r.api->DisableTelemetryEvents(r.env))) {
      // The release goes through the API table, so it has to come before `api` is cleared.
      r.api->ReleaseEnv(r.env);
      r.env = nullptr;
      r.api = nullptr;
      r.error = "switching off the runtime's telemetry: " + *err;
    }
    return r;
  }();
  return rt;
}

std::expected<const Runtime*, std::string> ready() {
  const Runtime& rt = runtime();
  if (!rt.api) return fail(rt.error);
  return &rt;
}

// The API of a runtime that has loaded; only called where an object of this layer already exists.
const OrtApi* loaded() {
  return runtime().api;
}

// Memory handed out by the runtime must go back to the allocator it came from, not to free(). A
// failure is dropped, but take_error still releases its status.
void free_with(const OrtApi* api, OrtAllocator* allocator, void* p) {
  take_error(api, api->AllocatorFree(allocator, p));
}

OrtAllocator* default_allocator(const OrtApi* api) {
  OrtAllocator* allocator = nullptr;
  if (auto err = take_error(api, api->GetAllocatorWithDefaultOptions(&allocator))) return nullptr;
  return allocator;  // the default allocator is never released
}

std::expected<Tensor, std::string> make_tensor(const void* values, std::size_t count,
                                               std::size_t element_bytes,
                                               std::span<const std::int64_t> shape,
                                               ONNXTensorElementDataType type);

// Collects the model's input or output names in index order. The runtime allocates each name, so
// it is copied and then given back with the same allocator.
std::expected<std::vector<std::string>, std::string> names(const OrtApi* api, OrtSession* session,
                                                           bool inputs) {
  OrtAllocator* allocator = default_allocator(api);
  if (!allocator) return fail("no default allocator");
  std::size_t count = 0;
  auto counted = inputs ? api->SessionGetInputCount(session, &count)
                        : api->SessionGetOutputCount(session, &count);
  if (auto err = take_error(api, counted)) return fail(*err);
  std::vector<std::string> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    char* name = nullptr;
    auto got = inputs ? api->SessionGetInputName(session, i, allocator, &name)
                      : api->SessionGetOutputName(session, i, allocator, &name);
    if (auto err = take_error(api, got)) return fail(*err);
    out.emplace_back(name);
    free_with(api, allocator, name);
  }
  return out;
}

// Releases the metadata object on every way out of the calling method. `meta` stays null until the
// runtime fills it, and a null one is left alone.
struct MetadataHandle {
  const OrtApi* api;
  OrtModelMetadata* meta = nullptr;
  ~MetadataHandle() {
    if (meta) api->ReleaseModelMetadata(meta);
  }
};

}  // namespace

// ---- library ---------------------------------------------------------------------------------

std::optional<std::size_t> element_count(std::span<const std::int64_t> shape) {
  // Starting at 1 makes an empty shape, a scalar, count as one element. {2, 3, 4} gives 24, {2, 0,
  // 4} gives 0, and {2, -1} gives nullopt.
  std::size_t count = 1;
  for (const std::int64_t d : shape) {
    if (d < 0) return std::nullopt;
    const auto dim = static_cast<std::uint64_t>(d);
    // Dividing the maximum avoids overflowing in the test itself, and zero is kept away from the
    // division. With a 64-bit size_t, a count of 2^32 and a dimension of 2^32 are refused, because
    // the maximum divided by 2^32 is 2^32 - 1.
    if (dim != 0 && count > std::numeric_limits<std::size_t>::max() / dim) return std::nullopt;
    count *= static_cast<std::size_t>(dim);
  }
  return count;
}

std::vector<fs::path> library_candidates() {
  // A non-empty ORT_DYLIB_PATH is the sole candidate: if it fails to open, the libraries near the
  // executable are not tried.
  if (const char* env = std::getenv("ORT_DYLIB_PATH"); env && *env) return {fs::path(env)};
  std::vector<fs::path> out;
  std::error_code ec;
  // Resolving the running executable makes the candidates independent of the working directory. If
  // that fails the list stays empty, and runtime() reports that there is no library to load.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return out;
  out.push_back(exe.parent_path() / "libonnxruntime.so.1");
#ifdef TESSORU_ORT_LIBRARY_FROM_BIN
  // The path is tidied as text, without touching the disk: /app/bin joined with ../lib/x.so
  // becomes /app/lib/x.so.
  out.push_back((exe.parent_path() / TESSORU_ORT_LIBRARY_FROM_BIN).lexically_normal());
#endif
  return out;
}

// Opens a given library apart from the shared runtime: no environment is made, and what runtime()
// holds or will choose is unaffected.
std::expected<const OrtApi*, std::string> open_api(const fs::path& library) {
  auto lib = open_library(library);
  if (!lib) return fail(lib.error());
  return lib->api;
}

std::expected<const OrtApi*, std::string> api() {
  auto rt = ready();
  if (!rt) return fail(rt.error());
  return (*rt)->api;
}

std::expected<std::string, std::string> runtime_version() {
  auto rt = ready();
  if (!rt) return fail(rt.error());
  return (*rt)->version;
}

// ---- session options -------------------------------------------------------------------------

std::expected<SessionOptions, std::string> SessionOptions::create() {
  // Going through ready() first is what lets the setters and the destructor use loaded()
  // unchecked.
  auto rt = ready();
  if (!rt) return fail(rt.error());
  OrtSessionOptions* options = nullptr;
  if (auto err = take_error((*rt)->api, (*rt)->api->CreateSessionOptions(&options)))
    return fail(*err);
  return SessionOptions(options);
}

SessionOptions& SessionOptions::operator=(SessionOptions&& other) noexcept {
  if (this != &other) {
    // The handle held so far is released before the new one is taken; the source is left null, so
    // its destructor releases nothing.
    if (options_) loaded()->ReleaseSessionOptions(options_);
    options_ = std::exchange(other.options_, nullptr);
  }
  return *this;
}

SessionOptions::~SessionOptions() {
  if (options_) loaded()->ReleaseSessionOptions(options_);
}

std::expected<void, std::string> SessionOptions::set_intra_op_threads(int count) {
  if (auto err = take_error(loaded(), loaded()->SetIntraOpNumThreads(options_, count)))
    return fail(*err);
  return {};
}

std::expected<void, std::string> SessionOptions::set_mem_pattern(bool on) {
  auto status = on ? loaded()->EnableMemPattern(options_) : loaded()->DisableMemPattern(options_);
  if (auto err = take_error(loaded(), status)) return fail(*err);
  return {};
}

// ---- tensors ---------------------------------------------------------------------------------

namespace {

std::expected<Tensor, std::string> make_tensor(const void* values, std::size_t count,
                                               std::size_t element_bytes,
                                               std::span<const std::int64_t> shape,
                                               ONNXTensorElementDataType type) {
  // Negative dimensions are refused first with their own message, so a missing count from
  // element_count below can only mean overflow.
  for (auto d : shape)
    if (d < 0) return fail("negative dimension " + std::to_string(d));
  const auto expected_count = element_count(shape);
  if (!expected_count) return fail("the shape holds more elements than memory can");
  // The runtime sizes its buffer from the shape while the copy below is sized from `count`, so the
  // two must agree. A shape of {2, 3} needs exactly 6 values; 5 are refused.
  if (*expected_count != count) {
    return fail("shape holds " + std::to_string(*expected_count) + " elements, values " +
                std::to_string(count));
  }
  auto rt = ready();
  if (!rt) return fail(rt.error());
  const OrtApi* api = (*rt)->api;
  OrtAllocator* allocator = default_allocator(api);
  if (!allocator) return fail("no default allocator");
  OrtValue* value = nullptr;
  // The runtime allocates the buffer itself and the values are copied into it, so the caller's
  // span need not outlive this call.
  if (auto err = take_error(
          api, api->CreateTensorAsOrtValue(allocator, shape.data(), shape.size(), type, &value)))
    return fail(*err);
  // Ownership passes to the Tensor before the buffer is filled, so the early return below still
  // releases the value.
  Tensor tensor = Tensor::adopt_value(value);
  // An empty span may have a null pointer, which memcpy does not accept even for zero bytes.
  if (count > 0) {
    void* data = nullptr;
    if (auto err = take_error(api, api->GetTensorMutableData(value, &data))) return fail(*err);
    std::memcpy(data, values, count * element_bytes);
  }
  return tensor;
}

}  // namespace

// Takes over ownership, so the caller must not release the value as well. Null is accepted and
// gives an empty Tensor, which type_shape refuses.
Tensor Tensor::adopt_value(OrtValue* value) {
  return Tensor(value);
}

std::expected<Tensor, std::string> Tensor::floats(std::span<const float> values,
                                                  std::span<const std::int64_t> shape) {
  return make_tensor(values.data(), values.size(), sizeof(float), shape,
                     ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
}

std::expected<Tensor, std::string> Tensor::int64s(std::span<const std::int64_t> values,
                                                  std::span<const std::int64_t> shape) {
  return make_tensor(values.data(), values.size(), sizeof(std::int64_t), shape,
                     ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64);
}

Tensor& Tensor::operator=(Tensor&& other) noexcept {
  if (this != &other) {
    if (value_) loaded()->ReleaseValue(value_);
    value_ = std::exchange(other.value_, nullptr);
  }
  return *this;
}

Tensor::~Tensor() {
  if (value_) loaded()->ReleaseValue(value_);
}

namespace {

struct TypeShape {
  ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
  std::vector<std::int64_t> shape;
  std::size_t count = 0;
};

// Reads element type, dimensions and element count into plain values, so the runtime's info object
// never leaves this function. The other tensor accessors build on it.
std::expected<TypeShape, std::string> type_shape(const OrtValue* value) {
  if (!value) return fail("empty tensor");
  const OrtApi* api = loaded();
  int is_tensor = 0;
  // A runtime value can also be a sequence or a map, and those have no tensor shape to read.
  if (auto err = take_error(api, api->IsTensor(value, &is_tensor))) return fail(*err);
  if (!is_tensor) return fail("the value is not a tensor");
  OrtTensorTypeAndShapeInfo* info = nullptr;
  if (auto err = take_error(api, api->GetTensorTypeAndShape(value, &info))) return fail(*err);
  TypeShape out;
  std::size_t dims = 0;
  std::optional<std::string> err;
  // The calls are chained so that the first failure skips the rest yet still reaches the release
  // of `info`; returning from the middle would leak it.
  if (!(err = take_error(api, api->GetTensorElementType(info, &out.type))) &&
      !(err = take_error(api, api->GetDimensionsCount(info, &dims)))) {
    // GetDimensions writes `dims` entries into the caller's array, so the vector must have that
    // size first.
    out.shape.resize(dims);
    if (!(err = take_error(api, api->GetDimensions(info, out.shape.data(), dims))))
      err = take_error(api, api->GetTensorShapeElementCount(info, &out.count));
  }
  api->ReleaseTensorTypeAndShapeInfo(info);
  if (err) return fail(*err);
  return out;
}

// Answers a view into the tensor's own memory, not a copy, so it is valid only while the tensor
// lives and keeps its value.
template <class T>
std::expected<std::span<const T>, std::string> elements(const OrtValue* value,
                                                        ONNXTensorElementDataType want,
                                                        const char* what) {
  auto ts = type_shape(value);
  if (!ts) return fail(ts.error());
  // The cast below reinterprets raw memory as T, so the stored element type has to match exactly;
  // nothing is converted.
  if (ts->type != want) return fail(std::string("the tensor does not hold ") + what);
  if (ts->count == 0) return std::span<const T>();
  void* data = nullptr;
  // The API's accessor takes a non-const value even for reading. The span returned is const again,
  // so callers cannot write through it.
  if (auto err =
          take_error(loaded(), loaded()->GetTensorMutableData(const_cast<OrtValue*>(value), &data)))
    return fail(*err);
  return std::span<const T>(static_cast<const T*>(data), ts->count);
}

}  // namespace

std::expected<ElementType, std::string> Tensor::element_type() const {
  auto ts = type_shape(value_);
  if (!ts) return fail(ts.error());
  // Further element types are not an error here: they answer `other`, while as_floats and
  // as_int64s refuse them.
  switch (ts->type) {
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT:
      return ElementType::float32;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64:
      return ElementType::int64;
    default:
      return ElementType::other;
  }
}

std::expected<std::vector<std::int64_t>, std::string> Tensor::shape() const {
  auto ts = type_shape(value_);
  if (!ts) return fail(ts.error());
  return std::move(ts->shape);
}

std::expected<std::span<const float>, std::string> Tensor::as_floats() const {
  return elements<float>(value_, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, "32-bit floats");
}

std::expected<std::span<const std::int64_t>, std::string> Tensor::as_int64s() const {
  return elements<std::int64_t>(value_, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, "64-bit integers");
}

// ---- sessions --------------------------------------------------------------------------------

std::expected<Session, std::string> Session::adopt(OrtSession* raw) {
  // The Session owns `raw` from here on, so a failure to read the names releases it too. The names
  // are read once and kept with the session.
  Session session(raw);
  const OrtApi* api = loaded();
  auto in = names(api, raw, true);
  if (!in) return fail(in.error());
  auto out = names(api, raw, false);
  if (!out) return fail(out.error());
  session.inputs_ = std::move(*in);
  session.outputs_ = std::move(*out);
  return session;
}

namespace {

// A raw session made by `make(api, env, options, &session)` with the given options, or with
// default options when there are none.
template <class Make>
std::expected<OrtSession*, std::string> create_session(const SessionOptions* options,
                                                       const Make& make) {
  auto rt = ready();
  if (!rt) return fail(rt.error());
  const OrtApi* api = (*rt)->api;
  // Declared outside the branch because `options` points into it until `make` has run. It is
  // released on return, whether or not a session was made.
  std::optional<SessionOptions> defaults;
  if (!options) {
    auto made = SessionOptions::create();
    if (!made) return fail(made.error());
    defaults.emplace(std::move(*made));
    options = &*defaults;
  }
  OrtSession* session = nullptr;
  if (auto err = take_error(api, make(api, (*rt)->env, options->get(), &session)))
    return fail(*err);
  // The raw session has no owner yet; from_file and from_bytes pass it straight to adopt().
  return session;
}

}  // namespace

std::expected<Session, std::string> Session::from_file(const fs::path& model,
                                                       const SessionOptions* options) {
  auto session = create_session(
      options, [&](const OrtApi* api, OrtEnv* env, const OrtSessionOptions* o, OrtSession** out) {
        return api->CreateSession(env, model.c_str(), o, out);
      });
  if (!session) return fail(session.error());
  return adopt(*session);
}

std::expected<Session, std::string> Session::from_bytes(std::span<const std::uint8_t> model,
                                                        const SessionOptions* options) {
  auto session = create_session(
      options, [&](const OrtApi* api, OrtEnv* env, const OrtSessionOptions* o, OrtSession** out) {
        return api->CreateSessionFromArray(env, model.data(), model.size(), o, out);
      });
  if (!session) return fail(session.error());
  return adopt(*session);
}

// The source's handle becomes null, so only the new object releases the session.
Session::Session(Session&& other) noexcept
    : session_(std::exchange(other.session_, nullptr)),
      inputs_(std::move(other.inputs_)),
      outputs_(std::move(other.outputs_)) {}

Session& Session::operator=(Session&& other) noexcept {
  if (this != &other) {
    if (session_) loaded()->ReleaseSession(session_);
    session_ = std::exchange(other.session_, nullptr);
    inputs_ = std::move(other.inputs_);
    outputs_ = std::move(other.outputs_);
  }
  return *this;
}

Session::~Session() {
  if (session_) loaded()->ReleaseSession(session_);
}

std::expected<std::optional<std::string>, std::string> Session::metadata(
    std::string_view key) const {
  const OrtApi* api = loaded();
  OrtAllocator* allocator = default_allocator(api);
  if (!allocator) return fail("no default allocator");
  MetadataHandle handle{api};
  if (auto err = take_error(api, api->SessionGetModelMetadata(session_, &handle.meta)))
    return fail(*err);
  // The C call needs a terminating null byte, which a string_view does not promise.
  const std::string k(key);
  char* value = nullptr;
  if (auto err = take_error(api, api->ModelMetadataLookupCustomMetadataMap(handle.meta, allocator,
                                                                           k.c_str(), &value)))
    return fail(*err);
  // A key the model lacks is a success holding an empty optional, so callers can tell it from a
  // failed lookup.
  if (!value) return std::optional<std::string>();
  std::string out(value);
  free_with(api, allocator, value);
  return std::optional<std::string>(std::move(out));
}

std::expected<std::vector<std::string>, std::string> Session::metadata_keys() const {
  const OrtApi* api = loaded();
  OrtAllocator* allocator = default_allocator(api);
  if (!allocator) return fail("no default allocator");
  MetadataHandle handle{api};
  if (auto err = take_error(api, api->SessionGetModelMetadata(session_, &handle.meta)))
    return fail(*err);
  // The runtime allocates the array and each key separately. Keys are freed one by one as they are
  // copied, and the array last, since it holds their pointers; it may be null when there are no
  // keys.
  char** keys = nullptr;
  int64_t count = 0;
  if (auto err = take_error(
          api, api->ModelMetadataGetCustomMetadataMapKeys(handle.meta, allocator, &keys, &count)))
    return fail(*err);
  std::vector<std::string> out;
  for (int64_t i = 0; i < count; ++i) {
    out.emplace_back(keys[i]);
    free_with(api, allocator, keys[i]);
  }
  if (keys) free_with(api, allocator, keys);
  return out;
}

// Runs the model on named inputs and answers one tensor per requested name, in the same order:
// result i belongs to outputs[i]. The input tensors stay with the caller and are only borrowed for
// the call.
std::expected<std::vector<Tensor>, std::string> Session::run(std::span<const NamedInput> inputs,
                                                             std::span<const std::string> outputs) {
  const OrtApi* api = loaded();
  // Null-terminated copies of the names, which must live until Run returns because `in_ptrs`
  // points into them.
  std::vector<std::string> in_names;
  std::vector<const char*> in_ptrs;
  std::vector<const OrtValue*> in_values;
  in_names.reserve(inputs.size());
  for (const auto& input : inputs) {
    if (!input.tensor || !input.tensor->get())
      return fail("input " + std::string(input.name) + " has no tensor");
    in_names.emplace_back(input.name);
    in_values.push_back(input.tensor->get());
  }
  // Pointers are taken only once the vector is complete. Short strings keep their characters
  // inside the string object, so moving the strings during growth would leave earlier pointers
  // dangling.
  for (const auto& n : in_names) in_ptrs.push_back(n.c_str());
  std::vector<const char*> out_ptrs;
  for (const auto& n : outputs) out_ptrs.push_back(n.c_str());
  // Null entries ask the runtime to allocate the outputs itself.
  std::vector<OrtValue*> out_values(outputs.size(), nullptr);
  auto status = api->Run(session_, nullptr, in_ptrs.data(), in_values.data(), in_values.size(),
                         out_ptrs.data(), out_ptrs.size(), out_values.data());
  // The outputs are wrapped before the status is examined, so any made before a failure are freed
  // with `result`. Entries still null become empty tensors.
  std::vector<Tensor> result;
  result.reserve(out_values.size());
  for (OrtValue* v : out_values)
    result.push_back(Tensor::adopt_value(v));  // released even on failure
  if (auto err = take_error(api, status)) return fail(*err);
  return result;
}

}  // namespace tessoru_base::ort

#if defined(__SANITIZE_ADDRESS__)
// The runtime keeps a few bytes of its own start-up state unreachable until exit; that is not ours
// to free, and the environment is kept for the whole process by design.
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer reads one suppression per line and matches the text after the colon against
  // names in the allocation's stack, module names included.
  return "leak:libonnxruntime\n";
}
#endif
