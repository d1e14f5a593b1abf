#pragma once
// Dragging a file out of a window into another application (a file manager, a system list).

#include <expected>
#include <string>
#include <string_view>

typedef struct _GtkWidget GtkWidget;

namespace tessoru_shell {

// Starts a drag of the file at `path` from `source` (main thread), showing `icon_png` under the
// pointer. The drop's outcome is not reported. Fails when GTK cannot start the drag.
std::expected<void, std::string> start_file_drag(GtkWidget* source, const std::string& path,
                                                 std::string_view icon_png);

}  // namespace tessoru_shell
