/*
 * Shows a GTK colour dialog for a WebKit colour request and passes the user's answer back. Two
 * signals tie the pair together: the dialog's response answers the request, and the request's end
 * destroys the dialog. The response handler cuts the second tie before it closes the dialog and
 * answers.
 */
#include "shell/colour_chooser.hpp"

#include <gtk/gtk.h>

namespace nubo {

namespace {

void on_colour_response(GtkDialog* dialog, gint response, gpointer data) {
  // Held here: destroying the dialog drops the handler's own reference.
  auto* request = WEBKIT_COLOR_CHOOSER_REQUEST(g_object_ref(data));
  GdkRGBA rgba{};
  const bool chosen = response == GTK_RESPONSE_OK;
  // Read now, since the dialog is destroyed before the request is answered.
  if (chosen) gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(dialog), &rgba);
  // The request's end must not close the dialog a second time.
  g_signal_handlers_disconnect_by_data(request, dialog);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (chosen) {
    webkit_color_chooser_request_set_rgba(request, &rgba);
    webkit_color_chooser_request_finish(request);
  } else {
    webkit_color_chooser_request_cancel(request);
  }
  g_object_unref(request);
}

}  // namespace

const char* colour_chooser_title(bool english) { return english ? "Choose a colour" : "Chọn màu"; }

gboolean run_colour_chooser(WebKitWebView* view, WebKitColorChooserRequest* request, bool english) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWindow* parent = gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr;
  GtkWidget* dialog = gtk_color_chooser_dialog_new(colour_chooser_title(english), parent);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  GdkRGBA rgba{};
  webkit_color_chooser_request_get_rgba(request, &rgba);
  gtk_color_chooser_set_use_alpha(GTK_COLOR_CHOOSER(dialog), FALSE);
  gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(dialog), &rgba);
  // The connection owns a reference to the request and drops it when the handler is removed, at
  // the latest with the dialog.
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_colour_response), g_object_ref(request),
                        +[](gpointer data, GClosure*) { g_object_unref(data); }, GConnectFlags(0));
  // Swapped, so that gtk_widget_destroy gets the dialog as its argument. The connection goes away
  // by itself if the dialog is destroyed first.
  g_signal_connect_object(request, "finished", G_CALLBACK(gtk_widget_destroy), dialog, G_CONNECT_SWAPPED);
  gtk_widget_show(dialog);
  return TRUE;
}

}  // namespace nubo
