/*
 * Asks about a page in a dialog and sends the outcome to the service. Each open question is an
 * entry in a map under its number. A button, a close, the timeout and a cancel all end in Finish,
 * which takes the entry out, so the first to come decides and later ones find nothing. Everything
 * runs on the GTK main loop, so the map has no lock.
 */
#include "question_dialog.h"

#include <gtk/gtk.h>

#include <map>
#include <utility>

#include "channel.h"
#include "desktop/shared/desktop_texts.h"

namespace vantrel::desktop {
namespace {

// Positive, because GTK's own response codes, such as the one for a closed dialog, are negative.
enum Response { kAllow = 1, kBlock = 2 };

struct Question {
  GtkWidget* dialog = nullptr;
  guint timer = 0;
};

std::map<int, Question> g_questions;

void Finish(int id, const char* answer) {
  const auto found = g_questions.find(id);
  if (found == g_questions.end()) return;
  // Copied, since the erase frees the entry while its dialog and timer are still needed.
  const Question question = found->second;
  g_questions.erase(found);
  if (question.timer) g_source_remove(question.timer);
  gtk_widget_destroy(question.dialog);
  if (answer) SendToService({"answer", std::to_string(id), answer});
}

// Escape and the close box end it without an answer.
void OnResponse(GtkDialog*, gint response, gpointer data) {
  const int id = GPOINTER_TO_INT(data);
  Finish(id, response == kAllow ? "allow" : response == kBlock ? "block" : "closed");
}

gboolean OnTimeout(gpointer data) {
  const int id = GPOINTER_TO_INT(data);
  // The return value below ends this timer, so Finish is left none to remove.
  if (auto found = g_questions.find(id); found != g_questions.end()) found->second.timer = 0;
  Finish(id, "timeout");
  return G_SOURCE_REMOVE;
}

}  // namespace

void AskAboutPage(int id, int wait_ms, const std::string& origin, bool chinese) {
  // A number still open keeps its first dialog and timer.
  if (g_questions.count(id)) return;
  const std::string text = PageQuestionText(origin, chinese);
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION,
                                             GTK_BUTTONS_NONE, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), kServiceName);
  // The buttons take no keyboard focus: an Enter typed for another window as the dialog comes up
  // must decide nothing. Escape still closes it, without an answer.
  for (const auto& [text, response] : {std::pair{kAllowText.In(chinese), kAllow},
                                       std::pair{kBlockText.In(chinese), kBlock}}) {
    GtkWidget* button = gtk_dialog_add_button(GTK_DIALOG(dialog), text, response);
    gtk_widget_set_can_focus(button, FALSE);
  }
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  g_signal_connect(dialog, "response", G_CALLBACK(OnResponse), GINT_TO_POINTER(id));
  Question& question = g_questions[id];
  question.dialog = dialog;
  // A wait of zero or less, say -5, becomes 0 and times out as soon as the main loop gets to it.
  question.timer = g_timeout_add(static_cast<guint>(wait_ms > 0 ? wait_ms : 0), &OnTimeout, GINT_TO_POINTER(id));
  gtk_widget_show_all(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
}

void CancelQuestion(int id) { Finish(id, nullptr); }

}  // namespace vantrel::desktop
