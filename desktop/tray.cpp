/*
 * Shows the tray icon once a tray host is on the session bus, and turns its menu choices into
 * lines to the service. StartTray watches the host's name; the first appearance builds the
 * indicator, which is then kept. A status that arrives earlier waits in g_tip until the indicator
 * takes it as its title. The callbacks run on the GTK main loop and share the globals without a
 * lock.
 */
#include "tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cstdlib>

#include "channel.h"
#include "desktop/shared/desktop_texts.h"

namespace vantrel::desktop {
namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

AppIndicator* g_indicator = nullptr;
bool g_watching = false;
// Keeps the watcher's "none" to one report, however often the name vanishes before an icon exists.
bool g_said_none = false;
bool g_chinese = false;
std::string g_tip = kServiceName;

void OnForgetConfirmed(GtkDialog* dialog, gint response, gpointer) {
  gtk_widget_destroy(GTK_WIDGET(dialog));
  // No, Escape and the close box send nothing.
  if (response == GTK_RESPONSE_YES) SendToService({"forget"});
}

void OnForgetPages(GtkMenuItem*, gpointer) {
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO, "%s",
                             kForgetPagesConfirmation.In(g_chinese));
  gtk_window_set_title(GTK_WINDOW(dialog), kServiceName);
  // Enter alone answers No, so forgetting takes a deliberate choice.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_NO);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(OnForgetConfirmed), nullptr);
  gtk_widget_show_all(dialog);
}

// Only asks: the companion itself ends when the service closes the channel.
void OnExit(GtkMenuItem*, gpointer) { SendToService({"exit"}); }

GtkWidget* MenuItem(const char* label, GCallback activate) {
  GtkWidget* item = gtk_menu_item_new_with_label(label);
  g_signal_connect(item, "activate", activate, nullptr);
  return item;
}

void ShowIndicator() {
  g_indicator = app_indicator_new("vantrel", "input-tablet", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_shell_append(GTK_MENU_SHELL(menu),
                        MenuItem(kForgetPagesItem.In(g_chinese), G_CALLBACK(OnForgetPages)));
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), MenuItem(kExitItem.In(g_chinese), G_CALLBACK(OnExit)));
  gtk_widget_show_all(menu);
  app_indicator_set_menu(g_indicator, GTK_MENU(menu));
  app_indicator_set_title(g_indicator, g_tip.c_str());
  // A new indicator is passive and stays hidden, so it is activated last, with menu and title in
  // place.
  app_indicator_set_status(g_indicator, APP_INDICATOR_STATUS_ACTIVE);
  SendToService({"tray", "on"});
}

// A tray host that starts after the service (the desktop's panel at the same login) still gets
// the icon: the watcher's name is watched, not looked up once.
void OnHostAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer) {
  // A host that restarts finds the indicator already made; a second one is not built.
  if (!g_indicator) ShowIndicator();
}

// GLib also calls this at the start of the watch if the name has no owner, with a null bus if
// there was no connection.
void OnHostVanished(GDBusConnection* bus, const gchar*, gpointer) {
  if (g_indicator || g_said_none) return;  // a host that goes away: the indicator waits for the next
  g_said_none = true;
  SendToService({"tray", "none",
                 bus ? "no tray host runs (no StatusNotifierWatcher on the session bus); the icon is shown when one starts"
                     : "the session bus cannot be reached"});
}

}  // namespace

void StartTray(bool chinese) {
  if (g_watching) return;
  // Set before the bus check, so a repeated command does not report a missing bus again.
  g_watching = true;
  g_chinese = chinese;
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !*address) {
    SendToService({"tray", "none", "no session bus"});
    return;
  }
  g_bus_watch_name(G_BUS_TYPE_SESSION, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE, &OnHostAppeared, &OnHostVanished,
                   nullptr, nullptr);
}

void SetTrayStatus(const std::string& status) {
  // With the status "ready" the title is the service name, a line break and "ready"; an empty
  // status leaves the name alone.
  g_tip = status.empty() ? kServiceName : std::string(kServiceName) + "\n" + status;
  if (g_indicator) app_indicator_set_title(g_indicator, g_tip.c_str());
}

}  // namespace vantrel::desktop
