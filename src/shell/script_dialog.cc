/*
 * Turns a WebKit script dialog request into a modal GTK message dialog that is answered later,
 * from signal handlers. show_script_dialog() returns at once; the Pending record it allocates
 * carries the request to on_response(), which stores the result and destroys the dialog.
 * Destruction runs on_destroy(), the one place that closes the request, frees the record and
 * leaves the theme scope. ThemeScope is shared by the open dialogs through its static counter.
 */
#include "shell/script_dialog.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tessoru_shell {
namespace {

// GTK's dark variant is one setting for the whole process: it is switched to the page's theme
// while a dialog is open and put back when the last one closes.
struct ThemeScope {
  static inline int open = 0;
  static inline gboolean saved = FALSE;

  static void enter(bool dark) {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return;
    // Only the first of several open dialogs saves the setting. With two open the count goes 0, 1,
    // 2, and the saved value returns when it drops back to 0.
    if (open++ == 0) g_object_get(settings, "gtk-application-prefer-dark-theme", &saved, nullptr);
    g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
  }
  static void leave() {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings || open == 0) return;
    if (--open == 0) g_object_set(settings, "gtk-application-prefer-dark-theme", saved, nullptr);
  }
};

// One per dialog, owned by its signal handlers. It holds its own reference to the request, because
// the answer comes after WebKit's signal has returned.
struct Pending {
  WebKitScriptDialog* request;
  GtkWidget* entry = nullptr;  // prompt() only
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  const bool ok = response == GTK_RESPONSE_OK;
  switch (webkit_script_dialog_get_dialog_type(pending->request)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      // Closing the dialog without a button gives a response other than OK, so it counts as a
      // refusal.
      webkit_script_dialog_confirm_set_confirmed(pending->request, ok);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      // Left unset, the page's prompt() answers null, as a cancelled prompt does.
      if (ok) {
        webkit_script_dialog_prompt_set_text(pending->request,
                                             gtk_entry_get_text(GTK_ENTRY(pending->entry)));
      }
      break;
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      break;
  }
  // This runs on_destroy(), which deletes `pending`, so nothing may use it afterwards.
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Also reached when the dialog goes with its window: the page must never wait for ever.
void on_destroy(GtkWidget*, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  webkit_script_dialog_close(pending->request);
  webkit_script_dialog_unref(pending->request);
  delete pending;
  ThemeScope::leave();
}

}  // namespace

void show_script_dialog(GtkWindow* parent, WebKitScriptDialog* request, const std::string& title,
                        bool dark) {
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(request);
  const bool alert = type == WEBKIT_SCRIPT_DIALOG_ALERT;
  ThemeScope::enter(dark);
  // The "%s" format keeps a percent sign in the page's message from being read as a conversion.
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      alert ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
      alert ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL, "%s",
      webkit_script_dialog_get_message(request));
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);

  auto* pending = new Pending{webkit_script_dialog_ref(request)};
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    pending->entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(pending->entry),
                       webkit_script_dialog_prompt_get_default_text(request));
    // Enter in the entry then triggers the default response, OK.
    gtk_entry_set_activates_default(GTK_ENTRY(pending->entry), TRUE);
    GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
    gtk_box_pack_end(GTK_BOX(area), pending->entry, FALSE, FALSE, 0);
  }
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  g_signal_connect(dialog, "destroy", G_CALLBACK(on_destroy), pending);
  gtk_widget_show_all(dialog);
  if (pending->entry) gtk_widget_grab_focus(pending->entry);
}

}  // namespace tessoru_shell
