/*
 * Starts dragging one file out of a GTK widget. start_file_drag stores the file's URI on the
 * widget and begins the drag; when the drop side asks for the data, GTK emits drag-data-get and
 * the handler reads the URI back from the widget.
 */
#include "shell/file_drag.h"

#include <gtk/gtk.h>

namespace tessoru_shell {
namespace {

constexpr const char* kUriKey = "tessoru-drag-uri";

void on_drag_data_get(GtkWidget* widget, GdkDragContext*, GtkSelectionData* data, guint, guint,
                      gpointer) {
  const auto* uri = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), kUriKey));
  if (uri == nullptr) return;
  gchar* uris[] = {const_cast<gchar*>(uri), nullptr};
  gtk_selection_data_set_uris(data, uris);
}

GdkPixbuf* decode_png(std::string_view png) {
  // The stream reads png's memory without copying it, so it is released before returning. Data
  // that cannot be decoded gives null, and the drag goes on without a custom icon.
  GInputStream* stream =
      g_memory_input_stream_new_from_data(png.data(), static_cast<gssize>(png.size()), nullptr);
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
  g_object_unref(stream);
  return pixbuf;
}

}  // namespace

std::expected<void, std::string> start_file_drag(GtkWidget* source, const std::string& path,
                                                 std::string_view icon_png) {
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (uri == nullptr) {
    std::string why = error ? error->message : "not an absolute path";
    g_clear_error(&error);
    return std::unexpected(why);
  }
  // The widget now owns the URI and frees it when a later drag replaces it.
  g_object_set_data_full(G_OBJECT(source), kUriKey, uri, g_free);
  // Connected once per widget, or each further drag would add another handler.
  if (!g_object_get_data(G_OBJECT(source), "tessoru-drag-connected")) {
    g_signal_connect(source, "drag-data-get", G_CALLBACK(on_drag_data_get), nullptr);
    g_object_set_data(G_OBJECT(source), "tessoru-drag-connected", GINT_TO_POINTER(1));
  }

  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_uri_targets(targets, 0);
  GdkEvent* event = gtk_get_current_event();  // the press that led here, when there is one
  GdkDragContext* context = gtk_drag_begin_with_coordinates(
      source, targets, static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_LINK), 1, event, -1,
      -1);
  gtk_target_list_unref(targets);
  if (event) gdk_event_free(event);
  if (context == nullptr) return std::unexpected("GTK could not start the drag");
  if (GdkPixbuf* icon = decode_png(icon_png)) {
    gtk_drag_set_icon_pixbuf(context, icon, 0, 0);
    g_object_unref(icon);
  }
  return {};
}

}  // namespace tessoru_shell
