// The PDF reader's loading in WebKitGTK under a private Xvfb: pdf.js, its module worker, the
// packed character maps and the standard fonts all come over the application scheme under the
// page's policy; the page text goes through the real `doc_bytes` and `doc_split`.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "app/router/command_context.h"
#include "app/router/router.h"
#include "app/state/builtin_config.h"
#include "app/window/page_assets.h"
#include "fixtures/build_dirs.h"
#include "shell/application.h"
#include "shell_test_util.h"
#include "xvfb.h"

namespace {

namespace fs = std::filesystem;
using tessoru_base::ipc::Call;
using tessoru_test::page_eval;

// Writes the Japanese fixture (tests/fixtures/pdf) with node; empty when it could not.
std::string write_fixture(const fs::path& dir) {
  const fs::path out = dir / "japanese.pdf";
  const std::string cmd = std::string(TESSORU_NODE) + " " + tessoru_test::source_dir().string() +
                          "/tests/fixtures/pdf/make-pdf.mjs japanese " + out.string();
  return std::system(cmd.c_str()) == 0 && fs::exists(out) ? out.string() : std::string();
}

TEST(PdfReaderWindowTest, JapanesePdfOpensThroughTheSchemeUnderThePolicy) {
  tessoru_test::Xvfb xvfb;
  ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
  setenv("DISPLAY", xvfb.display().c_str(), 1);
  const fs::path dir = fs::temp_directory_path() / ("tessoru-pdf-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string pdf = write_fixture(dir);
  ASSERT_FALSE(pdf.empty()) << "the fixture writer did not run";

  const auto& config = tessoru::builtin_config();
  tessoru::Router::Options router_options;
  router_options.app = std::make_shared<tessoru::HeadlessApp>("0.5.6");
  tessoru::Router router(std::move(router_options));
  tessoru_shell::AppOptions options;
  options.product_name = config.product_name;
  options.version = config.version_text;
  options.capability = config.capabilities.front().shell();
  options.page_server = [](std::string_view url, std::string_view origin) {
    return tessoru::serve_page_request(url, origin);
  };
  options.commands = [&router](Call call) { router.route_or_reject(std::move(call)); };
  auto app = tessoru_shell::Application::create(std::move(options));
  ASSERT_TRUE(app) << app.error();
  auto* window = (*app)->create_window(config.windows.front());
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(tessoru_test::wait_page_ready(window->web_view()));

  // The whole road of a PDF in the page: bytes, pdf.js and its worker, text through the line
  // rules, sentences from the back end, and one page drawn (fonts and character maps in use).
  const std::string script = R"JS(
    const violations = [];
    document.addEventListener('securitypolicyviolation', (e) => violations.push(`${e.violatedDirective} ${e.blockedURI}`));
    const load = await import('/screens/material/pdf-load.js');
    const bytes = await window.__TESSORU__.invoke('doc_bytes', { path: PATH });
    const { task, doc } = await load.openPdf(new Uint8Array(bytes));
    const got = await load.extractPages(doc);
    const split = await window.__TESSORU__.invoke('doc_split', { paras: got.pages.map((p) => p.text) });
    const page = await doc.getPage(1);
    const vp = page.getViewport({ scale: 1 });
    const canvas = document.createElement('canvas');
    canvas.width = vp.width;
    canvas.height = vp.height;
    const ctx = canvas.getContext('2d');
    await page.render({ canvasContext: ctx, viewport: vp }).promise;
    const px = ctx.getImageData(60, 60, 320, 60).data;
    let ink = 0;
    for (let i = 0; i < px.length; i += 4) if (px[i + 3] > 0 && px[i] < 128) ink++;
    await task.destroy();
    return { pages: got.pages.length, skipped: got.skipped, sentences: split.sentences.map((s) => s.text), inked: ink > 50, violations };
  )JS";
  const std::string body = "const PATH = " + nlohmann::json(pdf).dump() + ";" + script;
  // pdf.js, its worker and the fonts take minutes on a loaded machine: the bound only ends a hang.
  auto r = page_eval(window->web_view(), body, std::chrono::minutes(5));
  ASSERT_TRUE(r) << r.error();
  const auto got = nlohmann::json::parse(*r);
  EXPECT_EQ(got["violations"], nlohmann::json::array()) << *r;
  EXPECT_EQ(got["pages"], 1);
  EXPECT_EQ(got["skipped"], 0);
  EXPECT_EQ(got["sentences"], nlohmann::json::parse(R"(["吾輩は猫である。","名前はまだ無い。",
      "どこで生れたかとんと見当がつかぬ。","何でも薄暗い所で泣いていた。"])"))
      << *r;
  EXPECT_TRUE(got["inked"]) << "the page drew no text";

  app->reset();
  tessoru_test::pump(std::chrono::milliseconds(20));
  fs::remove_all(dir);
}

}  // namespace
