// Work handed to the event-loop thread from any thread.
#pragma once

#include <glib.h>

namespace dremo::desktop {

// Runs `function(data)` on the thread that runs the event loop: at once when
// called there, else as soon as the loop comes round. (g_main_context_invoke
// would run it on the calling thread whenever the loop is between two
// iterations, and GTK and WebKit must never be called from another thread.)
inline void on_event_loop(GSourceFunc function, gpointer data) {
  GMainContext* loop = g_main_context_default();
  if (g_main_context_is_owner(loop)) {
    function(data);
    return;
  }
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, function, data, nullptr);
  g_source_attach(source, loop);
  g_source_unref(source);
}

}  // namespace dremo::desktop
