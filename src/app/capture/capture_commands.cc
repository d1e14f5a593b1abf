#include "app/capture/capture_commands.h"

#include "app/capture/permission.h"
#include "app/capture/watcher.h"
#include "app/router/command_context.h"
#include "base/unicode.h"
#include "platform/capture.h"

namespace tessoru::capture_commands {
namespace {

namespace u = tessoru_base::unicode;
using namespace capture_perm;

WindowSpec guide_window(std::string init_script, std::pair<double, double> position) {
  WindowSpec spec;
  spec.label = std::string(kGuideLabel);
  spec.page = "perm.html";
  spec.title = "tessoru";
  spec.width = kGuideWidth;
  spec.height = kGuideHeight;
  spec.always_on_top = true;  // it sits beside the system's settings the user drags into
  spec.position = position;
  spec.init_script = std::move(init_script);
  return spec;
}

}  // namespace

Outcome capture_permission(Invocation&) {
  std::optional<std::string> exe;
  if (auto path = executable_path()) exe = u::to_utf8(u::code_points(path->string()));
  return answer(permission_state(exe, tessoru_platform::capture_trust()));
}

Outcome capture_permission_guide(Invocation& inv) {
  tessoru_platform::open_accessibility_settings();
  AppHandle& app = inv.app();
  if (app.show_window(kGuideLabel)) return answer_null();
  auto script = guide_init_script(inv.get<nlohmann::json>("texts"));
  if (!script) return fail(script.error());
  auto opened =
      app.open_window(guide_window(std::move(*script), guide_position(app.primary_monitor())));
  if (!opened) return fail(opened.error());
  // The watcher closes the guide once it sees the grant. Where trust is there already (an X11
  // display has nothing to grant) it would close the guide just opened, so none is started.
  if (!tessoru_platform::is_trusted()) start_watcher(app, WatchServices::real());
  return answer_null();
}

Outcome capture_permission_drag(Invocation& inv) {
  auto item = drag_item(executable_path());
  if (!item) return fail(item.error());
  auto started = inv.window().start_file_drag(item->string());
  if (!started) return fail(started.error());
  return answer_null();
}

}  // namespace tessoru::capture_commands
