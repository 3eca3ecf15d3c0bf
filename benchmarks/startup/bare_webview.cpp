// The floor for KELO's start-up and memory: the least a WebKitGTK 4.1 window
// does to show a page from a custom scheme and answer its first message.
// Its one message handler reads "outline.json" from the folder given on the
// command line, as KELO's `load_outline` does, so both programs are timed by
// the same outside observation (the file being opened) and render a row after
// the answer. No KELO code is linked in.
//
// With --rows it is the floor of the key benchmark (benchmarks/keys/run.py):
// every item of the outline as a line of static text, indented by its depth,
// and one text area that has the focus, so a typed key goes into a plain
// field. The outline's other keys get the least the page can do to show them:
// Shift+Tab and Tab move one line's indent out and back, Delete takes one
// line out and Ctrl+Z puts it back, and a line's bullet dragged makes a tag
// follow the pointer. --size gives the window KELO's size.
//
//   kelo_bare_webview DATA_FOLDER [--document-viewer] [--no-compositing] [--rows] [--size WxH]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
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

constexpr const char* kRowsPage = R"page(<!doctype html><html><head><meta charset=utf-8><title>bare</title><style>
body { margin: 0; font: 15px sans-serif; }
textarea { box-sizing: border-box; width: 100%; font: inherit; }
.row { padding: 3px 8px; line-height: 22px; }
.tag { position: fixed; left: 0; top: 0; pointer-events: none; padding: 2px 6px; background: #ddd; }
</style></head><body><textarea rows=1></textarea><div id=rows></div><script>
const field = document.querySelector('textarea');
const list = document.getElementById('rows');
const lines = [];
webkit.messageHandlers.bare.postMessage('load').then((text) => {
  const rows = document.createDocumentFragment();
  const walk = (nodes, depth) => {
    for (const node of nodes) {
      const row = document.createElement('div');
      row.className = 'row';
      row.dataset.depth = depth;
      row.style.paddingLeft = `${depth * 18}px`;
      const bullet = document.createElement('span');
      bullet.className = 'bullet';
      bullet.textContent = '• ';
      row.append(bullet, node.text);
      rows.append(row);
      lines.push(row);
      walk(node.children, depth + 1);
    }
  };
  walk(JSON.parse(text).nodes ?? [], 1);
  list.append(rows);
  field.focus();
});
// The lines KELO's benchmark indents and deletes: the second one at depth 2
// and the line after it.
const indented = () => lines.filter((row) => row.dataset.depth === '2')[1];
const removed = [];
document.addEventListener('keydown', (event) => {
  const tab = event.key === 'Tab' || event.code === 'Tab';
  if (tab && !event.ctrlKey) {
    event.preventDefault();
    const row = indented();
    row.style.paddingLeft = `${(Number(row.dataset.depth) - (event.shiftKey ? 1 : 0)) * 18}px`;
  } else if (event.key === 'Delete') {
    event.preventDefault();
    const row = indented().nextElementSibling;
    removed.push([row, row.nextElementSibling]);
    row.remove();
  } else if (event.ctrlKey && event.key === 'z') {
    event.preventDefault();
    const step = removed.pop();
    if (step) list.insertBefore(step[0], step[1]);
  }
});
let tag = null;
list.addEventListener('pointerdown', (event) => {
  if (!event.target.classList.contains('bullet')) return;
  event.preventDefault();
  list.setPointerCapture(event.pointerId);
  tag = document.createElement('div');
  tag.className = 'tag';
  tag.textContent = event.target.parentElement.textContent;
  document.body.append(tag);
});
list.addEventListener('pointermove', (event) => {
  if (!tag) return;
  tag.style.transform = `translate(${event.clientX + 14}px, ${event.clientY + 20}px)`;
});
list.addEventListener('pointerup', () => {
  tag?.remove();
  tag = null;
  field.focus();
});
</script></body></html>)page";
const char* page = kPage;

std::string data_folder;

void serve(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = g_memory_input_stream_new_from_data(page, static_cast<gssize>(std::strlen(page)), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(std::strlen(page)), "text/html");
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
    g_printerr("usage: %s DATA_FOLDER [--document-viewer] [--no-compositing] [--rows] [--size WxH]\n", argv[0]);
    return 2;
  }
  data_folder = argv[1];
  bool document_viewer = false, compositing = true;
  int width = 800, height = 600;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--document-viewer") == 0) document_viewer = true;
    if (std::strcmp(argv[i], "--no-compositing") == 0) compositing = false;
    if (std::strcmp(argv[i], "--rows") == 0) page = kRowsPage;
    if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc && std::sscanf(argv[++i], "%dx%d", &width, &height) != 2) {
      g_printerr("--size wants WIDTHxHEIGHT\n");
      return 2;
    }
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
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(content);
  g_object_unref(context);
  return 0;
}
