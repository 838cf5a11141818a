/*
 * Keeps two atomic flags about the page, set and read from different threads without a lock.
 */
#include "screen/page_state.h"

#include <atomic>

namespace vantrel::screen {
namespace {

std::atomic<bool> g_page_shown{false};
std::atomic<bool> g_page_view_created{false};

}  // namespace

void MarkPageShown() { g_page_shown = true; }

// A single exchange: of two simultaneous callers, only one gets true.
bool TakePageShown() { return g_page_shown.exchange(false); }

bool PageViewEverCreated() { return g_page_view_created; }

void NotePageViewCreated() { g_page_view_created = true; }

}  // namespace vantrel::screen
