#pragma once
// The page's alert(), confirm() and prompt() as dialogs of the application: its title, the page's
// light or dark theme, OK and Cancel with the page's usual results.

#include <string>

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitScriptDialog WebKitScriptDialog;

namespace tessoru_shell {

// Shows `request` over `parent` and answers it when the learner responds; the page waits until
// then. Always takes the request over (WebKit's own dialog is never shown).
void show_script_dialog(GtkWindow* parent, WebKitScriptDialog* request, const std::string& title,
                        bool dark);

}  // namespace tessoru_shell
