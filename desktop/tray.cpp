#include "tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cstdlib>

#include "channel.h"
#include "platform/desktop_texts.h"

namespace vantrel::desktop {
namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

AppIndicator* g_indicator = nullptr;
bool g_chinese = false;

// Why there can be no tray icon on this session, or empty when a tray host is there.
std::string WhyNoTrayHost() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !*address) return "no session bus";
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::string why = std::string("the session bus cannot be reached: ") + error->message;
    g_error_free(error);
    return why;
  }
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kWatcher),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    std::string why = std::string("the session bus does not answer: ") + error->message;
    g_error_free(error);
    return why;
  }
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned ? "" : "no tray host runs (no StatusNotifierWatcher on the session bus)";
}

void OnForgetConfirmed(GtkDialog* dialog, gint response, gpointer) {
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (response == GTK_RESPONSE_YES) SendToService({"forget"});
}

void OnForgetPages(GtkMenuItem*, gpointer) {
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO, "%s",
                             platform::kForgetPagesConfirmation.In(g_chinese));
  gtk_window_set_title(GTK_WINDOW(dialog), platform::kServiceName);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_NO);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(OnForgetConfirmed), nullptr);
  gtk_widget_show_all(dialog);
}

void OnExit(GtkMenuItem*, gpointer) { SendToService({"exit"}); }

GtkWidget* MenuItem(const char* label, GCallback activate) {
  GtkWidget* item = gtk_menu_item_new_with_label(label);
  g_signal_connect(item, "activate", activate, nullptr);
  return item;
}

}  // namespace

void StartTray(bool chinese) {
  if (g_indicator) return;
  g_chinese = chinese;
  const std::string why_not = WhyNoTrayHost();
  if (!why_not.empty()) {
    SendToService({"tray", "none", why_not});
    return;
  }
  g_indicator = app_indicator_new("vantrel", "input-tablet", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_shell_append(GTK_MENU_SHELL(menu),
                        MenuItem(platform::kForgetPagesItem.In(chinese), G_CALLBACK(OnForgetPages)));
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), MenuItem(platform::kExitItem.In(chinese), G_CALLBACK(OnExit)));
  gtk_widget_show_all(menu);
  app_indicator_set_menu(g_indicator, GTK_MENU(menu));
  app_indicator_set_title(g_indicator, platform::kServiceName);
  app_indicator_set_status(g_indicator, APP_INDICATOR_STATUS_ACTIVE);
  SendToService({"tray", "on"});
}

void SetTrayStatus(const std::string& status) {
  if (!g_indicator) return;
  const std::string tip = status.empty() ? platform::kServiceName : std::string(platform::kServiceName) + "\n" + status;
  app_indicator_set_title(g_indicator, tip.c_str());
}

}  // namespace vantrel::desktop
