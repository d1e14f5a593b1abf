/*
 * Exercises the ONNX Runtime wrapper against the real library, using a tiny model that a Python
 * script writes once for the suite. Sessions made from a file and from bytes both go through
 * expect_runs, which feeds known inputs and checks values, shapes and element types. The tests on
 * telemetry and on library loading start this same binary again with a changed environment and
 * judge the child by its exit status.
 */
#include "base/ort.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace tessoru_base::ort {
namespace {

// A tiny model made with python3-onnx: y = x * 2 + 1 over floats [1, n], total = sum(ids) over
// int64 [1, m], with two custom metadata keys.
constexpr const char* kGenerator = R"PY(
import sys
import onnx
from onnx import TensorProto, helper

two = helper.make_tensor("two", TensorProto.FLOAT, [], [2.0])
one = helper.make_tensor("one", TensorProto.FLOAT, [], [1.0])
nodes = [
    helper.make_node("Mul", ["x", "two"], ["x2"]),
    helper.make_node("Add", ["x2", "one"], ["y"]),
    helper.make_node("ReduceSum", ["ids"], ["total"], keepdims=0),
]
graph = helper.make_graph(
    nodes, "tiny",
    [helper.make_tensor_value_info("x", TensorProto.FLOAT, [1, "n"]),
     helper.make_tensor_value_info("ids", TensorProto.INT64, [1, "m"])],
    [helper.make_tensor_value_info("y", TensorProto.FLOAT, [1, "n"]),
     helper.make_tensor_value_info("total", TensorProto.INT64, [])],
    initializer=[two, one])
model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)], producer_name="tessoru-tests")
model.ir_version = 8
helper.set_model_props(model, {"sample_rate": "16000", "language": "日本語"})
onnx.checker.check_model(model)
onnx.save(model, sys.argv[1])
)PY";

class OrtTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps a child run apart from its parent: the child sets up and tears down
    // this suite too, and with a shared name it would delete the model the parent still needs.
    dir_ = new fs::path(fs::path(testing::TempDir()) / ("ort-" + std::to_string(getpid())));
    fs::create_directories(*dir_);
    // The temporary stream closes at the end of this statement, so the script is fully written
    // before Python starts.
    std::ofstream(*dir_ / "gen.py") << kGenerator;
    const std::string cmd =
        "/usr/bin/python3 " + (*dir_ / "gen.py").string() + " " + model().string();
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "python3-onnx could not make the model";
  }
  static void TearDownTestSuite() {
    fs::remove_all(*dir_);
    delete dir_;
  }
  static fs::path model() { return *dir_ / "tiny.onnx"; }

  static inline fs::path* dir_ = nullptr;
};

// A failed ASSERT leaves only this function and not the calling test, so callers make it their
// last step.
void expect_runs(Session& session) {
  const std::vector<float> x = {0.0f, 1.5f, -2.0f};
  const std::vector<std::int64_t> x_shape = {1, 3};
  const std::vector<std::int64_t> ids = {3, 4, 5, 6};
  const std::vector<std::int64_t> ids_shape = {1, 4};
  auto tx = Tensor::floats(x, x_shape);
  auto tids = Tensor::int64s(ids, ids_shape);
  ASSERT_TRUE(tx.has_value()) << tx.error();
  ASSERT_TRUE(tids.has_value()) << tids.error();

  // Each input holds a pointer to its tensor, so `tx` and `tids` have to live until run() returns.
  const NamedInput inputs[] = {{"ids", &*tids}, {"x", &*tx}};  // any order
  // Results come back in the order asked for here, not in the model's order, which has "y" first.
  // Index 0 is therefore the sum.
  const std::string outputs[] = {"total", "y"};
  auto out = session.run(inputs, outputs);
  ASSERT_TRUE(out.has_value()) << out.error();
  ASSERT_EQ(out->size(), 2u);

  auto total = (*out)[0].as_int64s();
  ASSERT_TRUE(total.has_value()) << total.error();
  ASSERT_EQ(total->size(), 1u);
  EXPECT_EQ((*total)[0], 18);
  // The model sums over both axes without keeping them, so 3 + 4 + 5 + 6 = 18 comes back as a
  // scalar: an empty shape that still holds one element.
  EXPECT_EQ((*out)[0].shape().value(), std::vector<std::int64_t>{});
  EXPECT_EQ((*out)[0].element_type().value(), ElementType::int64);

  auto y = (*out)[1].as_floats();
  ASSERT_TRUE(y.has_value()) << y.error();
  // With y = x * 2 + 1, the inputs 0, 1.5 and -2 give 1, 4 and -3.
  EXPECT_EQ(std::vector<float>(y->begin(), y->end()), (std::vector<float>{1.0f, 4.0f, -3.0f}));
  EXPECT_EQ((*out)[1].shape().value(), x_shape);
  // Asking for the wrong element type is an error, not a reinterpretation.
  EXPECT_FALSE((*out)[1].as_int64s().has_value());
}

TEST_F(OrtTest, RunsAModelFromAFileWithOptionsAndReadsItsMetadata) {
  auto version = runtime_version();
  ASSERT_TRUE(version.has_value()) << version.error();
  // Ties the suite to one release line of the runtime, so moving to another means changing this
  // prefix.
  EXPECT_TRUE(version->starts_with("1.29")) << *version;

  auto options = SessionOptions::create();
  ASSERT_TRUE(options.has_value()) << options.error();
  ASSERT_TRUE(options->set_intra_op_threads(2).has_value());
  ASSERT_TRUE(options->set_mem_pattern(false).has_value());

  auto session = Session::from_file(model(), &*options);
  ASSERT_TRUE(session.has_value()) << session.error();
  EXPECT_EQ(session->input_names(), (std::vector<std::string>{"x", "ids"}));
  EXPECT_EQ(session->output_names(), (std::vector<std::string>{"y", "total"}));

  EXPECT_EQ(session->metadata("sample_rate").value(), "16000");
  EXPECT_EQ(session->metadata("language").value(), "日本語");
  // An absent key is a success holding an empty optional, not an error.
  EXPECT_EQ(session->metadata("missing").value(), std::nullopt);
  auto keys = session->metadata_keys();
  ASSERT_TRUE(keys.has_value());
  // Sorted first, so the check does not depend on the order in which the runtime lists the keys.
  std::sort(keys->begin(), keys->end());
  EXPECT_EQ(*keys, (std::vector<std::string>{"language", "sample_rate"}));

  expect_runs(*session);
}

TEST_F(OrtTest, RunsAModelFromBytesWithDefaultOptions) {
  std::ifstream in(model(), std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  auto session = Session::from_bytes(bytes);
  ASSERT_TRUE(session.has_value()) << session.error();
  // Runs through the moved-to object to show that a session still works after its handle changes
  // place.
  Session moved = std::move(*session);
  expect_runs(moved);
}

TEST_F(OrtTest, FailuresCarryTheRuntimeMessage) {
  auto missing = Session::from_file(*dir_ / "absent.onnx");
  ASSERT_FALSE(missing.has_value());
  EXPECT_FALSE(missing.error().empty());

  const std::uint8_t junk[] = {1, 2, 3, 4};
  EXPECT_FALSE(Session::from_bytes(junk).has_value());

  const std::int64_t bad_shape[] = {2, 2};
  const float three[] = {1, 2, 3};
  // A 2 by 2 shape needs four values and only three are given.
  EXPECT_FALSE(Tensor::floats(three, bad_shape).has_value());

  auto session = Session::from_file(model());
  ASSERT_TRUE(session.has_value()) << session.error();
  const std::int64_t shape[] = {1, 3};
  auto tx = Tensor::floats(three, shape);
  ASSERT_TRUE(tx.has_value());
  const NamedInput only_x[] = {{"x", &*tx}};  // "ids" is missing
  const std::string outputs[] = {"y"};
  auto run = session->run(only_x, outputs);
  ASSERT_FALSE(run.has_value());
  // The message has to name the input that was left out, so that a caller can tell which one is
  // missing.
  EXPECT_NE(run.error().find("ids"), std::string::npos) << run.error();
}

TEST_F(OrtTest, TheRuntimesOwnTelemetryNeverStarts) {
  // Were it to start, the runtime's telemetry would leave mat-debug-<pid>.log and .ses in the
  // temporary folder and a device id and event store under ~/.cache. A child of this test runs a
  // model with its own home, temporary and working folder, and with the switch set the other way.
  EXPECT_STREQ(std::getenv(kTelemetryVariable), "1");
  const fs::path dir = *dir_ / "child";
  fs::create_directories(dir);
  // Resolved before the shell starts, because there /proc/self/exe would name the shell. The
  // absolute path also holds after the `cd` in the command.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string cmd = "cd " + dir.string() + " && HOME=" + dir.string() +
                          " TMPDIR=" + dir.string() + " ORT_DISABLE_TELEMETRY=0 " + self +
                          " --gtest_filter=OrtTest.RunsAModelFromBytesWithDefaultOptions"
                          " >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir))
    left.push_back(entry.path().filename().string());
  // The child's own suite folder does not show up here, since its TearDownTestSuite has removed it
  // by the time the command returns.
  EXPECT_EQ(left, std::vector<std::string>());
}

TEST(OrtLibrary, TheEnvironmentVariableIsTheOnlyCandidateWhenSet) {
  const char* before = std::getenv("ORT_DYLIB_PATH");
  // Copied into a string because the setenv calls below may invalidate the pointer that getenv
  // returned.
  const std::string saved = before ? before : "";
  setenv("ORT_DYLIB_PATH", "/nonexistent/libonnxruntime.so", 1);
  auto only = library_candidates();
  EXPECT_EQ(only, std::vector<fs::path>{"/nonexistent/libonnxruntime.so"});
  auto opened = open_api(only.front());
  ASSERT_FALSE(opened.has_value());
  EXPECT_NE(opened.error().find("/nonexistent/libonnxruntime.so"), std::string::npos);

  setenv("ORT_DYLIB_PATH", "", 1);  // empty counts as unset
  auto fallback = library_candidates();
  ASSERT_FALSE(fallback.empty());
  EXPECT_EQ(fallback.back().filename(), "libonnxruntime.so.1");
  // Really opens the library, so the last fallback has to be installed where the test runs.
  EXPECT_TRUE(open_api(fallback.back()).has_value());

  // Puts the variable back as it was, including the unset state, since later tests in this process
  // read it too.
  if (before)
    setenv("ORT_DYLIB_PATH", saved.c_str(), 1);
  else
    unsetenv("ORT_DYLIB_PATH");
}

// The process-wide runtime loads once, so each case runs in a child process of this test binary.
TEST(OrtLibrary, TheProcessRuntimeLoadsWhatTheVariableNames) {
  // The same test body serves as parent and child. In a child this variable is set, and the early
  // return below keeps it from starting children of its own.
  if (const char* expect = std::getenv("TESSORU_ORT_EXPECT")) {
    auto loaded = api();
    if (std::string(expect) == "fail") {
      ASSERT_FALSE(loaded.has_value());
      EXPECT_NE(loaded.error().find(std::getenv("ORT_DYLIB_PATH")), std::string::npos)
          << loaded.error();
    } else {
      ASSERT_TRUE(loaded.has_value()) << loaded.error();
    }
    return;
  }
  const fs::path dir = fs::path(testing::TempDir()) / ("ort-lib-" + std::to_string(getpid()));
  fs::create_directories(dir);
  // A copy of the library under another name proves the variable's file is the one loaded.
  const fs::path copy = dir / "libonnxruntime-copy.so";
  // copy_file throws when its source does not exist, so the last candidate must be the path of an
  // actual file.
  fs::copy_file(library_candidates().back(), copy, fs::copy_options::overwrite_existing);
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string filter =
      " --gtest_filter=OrtLibrary.TheProcessRuntimeLoadsWhatTheVariableNames >/dev/null 2>&1";
  const std::string ok =
      "TESSORU_ORT_EXPECT=ok ORT_DYLIB_PATH=" + copy.string() + " " + self + filter;
  const std::string bad =
      "TESSORU_ORT_EXPECT=fail ORT_DYLIB_PATH=" + (dir / "none.so").string() + " " + self + filter;
  EXPECT_EQ(std::system(ok.c_str()), 0);
  // This child also exits with 0, because it expects the load to fail and passes when it does,
  // with the missing path named in the error.
  EXPECT_EQ(std::system(bad.c_str()), 0);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tessoru_base::ort
