// The floor for KELO's start-up and memory: the least a WebKitGTK 4.1 window
// does to show a page from a custom scheme and answer its first message.
// Its one message handler reads "outline.json" from the folder given on the
// command line, as KELO's `load_outline` does, so both programs are timed by
// the same outside observation (the file being opened) and render a row after
// the answer. No KELO code is linked in.
//
//   kelo_bare_webview DATA_FOLDER [--document-viewer] [--no-compositing]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr const char* kPage =
    "<!doctype html><html><head><meta charset=utf-8><title>bare</title></head>"
    "<body><div id=rows></div><script>"
    "webkit.messageHandlers.bare.postMessage('load').then((text) => {"
    "  const outline = JSON.parse(text);"
    "  for (const item of outline.nodes ?? []) {"
    "    const row = document.createElement('div');"
    "    row.textContent = item.text;"
    "    document.getElementById('rows').append(row);"
    "  }"
    "});"
    "</script></body></html>";

std::string data_folder;

void serve(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, static_cast<gssize>(std::strlen(kPage)), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(std::strlen(kPage)), "text/html");
  g_object_unref(stream);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  std::ifstream file(data_folder + "/outline.json", std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), text.str().c_str());
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) {
    g_printerr("usage: %s DATA_FOLDER [--document-viewer] [--no-compositing]\n", argv[0]);
    return 2;
  }
  data_folder = argv[1];
  bool document_viewer = false, compositing = true;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--document-viewer") == 0) document_viewer = true;
    if (std::strcmp(argv[i], "--no-compositing") == 0) compositing = false;
  }

  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  if (document_viewer) webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context, "bare", serve, nullptr, nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(on_message), nullptr);

  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  if (!compositing) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(content);
  g_object_unref(context);
  return 0;
}
