#include "page_windows.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <map>

#include "channel.h"

namespace vantrel::desktop {
namespace {

struct PageWindow {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  int x = 0, y = 0;  // inside ExternWindow
};

std::map<int, PageWindow> g_pages;
int g_origin_x = 0, g_origin_y = 0;

void Place(const PageWindow& page) {
  gtk_window_move(GTK_WINDOW(page.window), g_origin_x + page.x, g_origin_y + page.y);
}

PageWindow* Find(int id) {
  const auto found = g_pages.find(id);
  return found == g_pages.end() ? nullptr : &found->second;
}

void OnWebProcessEnded(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "ran out of memory";
  SendToService({"log", std::string("the built-in web view's page process ") + why + ": the page is loaded again"});
  webkit_web_view_reload(view);
}

// The window was closed from outside (a window manager's close): it is forgotten, and the
// service's next close of it finds nothing.
void OnWindowDestroyed(GtkWidget* window, gpointer) {
  for (auto it = g_pages.begin(); it != g_pages.end(); ++it) {
    if (it->second.window == window) {
      g_pages.erase(it);
      return;
    }
  }
}

}  // namespace

void SetExternWindowOrigin(int x, int y) {
  g_origin_x = x;
  g_origin_y = y;
  for (const auto& [id, page] : g_pages) Place(page);
}

void CreatePageWindow(int id, int x, int y, int width, int height) {
  if (Find(id)) return;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "extern window");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
  gtk_window_set_skip_pager_hint(GTK_WINDOW(window), TRUE);
  gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
  // The counter's own page keeps the keyboard when the pad's page comes up; a touch on the pad's
  // page still reaches it.
  gtk_window_set_focus_on_map(GTK_WINDOW(window), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  // No pad's monitor gives a page of no size; a window has at least one pixel.
  const int w = std::max(width, 1), h = std::max(height, 1);
  gtk_window_set_default_size(GTK_WINDOW(window), w, h);

  GtkWidget* view = webkit_web_view_new();
  gtk_widget_set_size_request(view, w, h);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(OnWebProcessEnded), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(OnWindowDestroyed), nullptr);
  g_pages[id] = {window, WEBKIT_WEB_VIEW(view), x, y};
  Place(g_pages[id]);
}

void LoadPage(int id, const std::string& address) {
  if (PageWindow* page = Find(id)) webkit_web_view_load_uri(page->view, address.c_str());
}

void ShowPageWindow(int id) {
  PageWindow* page = Find(id);
  if (!page) return;
  gtk_widget_show_all(page->window);
  Place(*page);  // a window manager may have placed it elsewhere
}

void ClosePageWindow(int id) {
  if (PageWindow* page = Find(id)) gtk_widget_destroy(page->window);  // its destroy handler forgets it
}

}  // namespace vantrel::desktop
