// The colour dialog of the page's colour wells (<input type="color">).
// WebKit's own dialog takes its title from WebKit's catalogue, which has no
// Vietnamese for it; this one is titled in the window's language.
#pragma once

#include <webkit2/webkit2.h>

namespace nubo {

// The dialog's title in the window's language.
const char* colour_chooser_title(bool english);

// Answers a "run-color-chooser" request with a modal colour dialog over the
// view's window; the request is finished with the chosen colour, cancelled
// when the dialog is dismissed, and the dialog closes when the page ends the
// request first. Always TRUE: the request is handled.
gboolean run_colour_chooser(WebKitWebView* view, WebKitColorChooserRequest* request, bool english);

}  // namespace nubo
