/*
 * Asks the PulseAudio server for its capture sources and blocks until the list is complete, the
 * connection fails or a second has passed. One thread drives the main loop by hand: each turn
 * checks the connection, sends the request once the context is ready, and dispatches the events
 * that run OnSource, which fills the local Query.
 */
#include "tarvelo/sound_server.h"

#include <pulse/pulseaudio.h>

namespace tarvelo::cli {
namespace {

struct Query {
  std::vector<SoundSource> sources;
  bool done = false;
};

void OnSource(pa_context*, const pa_source_info* info, int eol, void* user) {
  Query* q = static_cast<Query*>(user);
  if (eol != 0 || !info) {
    q->done = true;
    return;
  }
  q->sources.push_back({info->name ? info->name : "", info->description ? info->description : ""});
}

}  // namespace

std::vector<SoundSource> SoundServerSources() {
  Query q;
  pa_mainloop* loop = pa_mainloop_new();
  if (!loop) return {};
  pa_context* ctx = pa_context_new(pa_mainloop_get_api(loop), "tarvelo");
  // No server is started on our behalf: capture follows what is already playing.
  if (ctx && pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    pa_operation* op = nullptr;
    const pa_usec_t deadline = pa_rtclock_now() + 1000 * PA_USEC_PER_MSEC;
    while (!q.done && pa_rtclock_now() < deadline) {
      const pa_context_state_t state = pa_context_get_state(ctx);
      if (!PA_CONTEXT_IS_GOOD(state)) break;
      if (state == PA_CONTEXT_READY && !op) {
        op = pa_context_get_source_info_list(ctx, &OnSource, &q);
        if (!op) break;
      }
      // Waits at most 50 ms a turn (the unit is microseconds), so the deadline is looked at again
      // even when no event comes.
      if (pa_mainloop_prepare(loop, 50 * 1000) < 0 || pa_mainloop_poll(loop) < 0 ||
          pa_mainloop_dispatch(loop) < 0)
        break;
    }
    if (op) {
      if (!q.done) pa_operation_cancel(op);
      pa_operation_unref(op);
    }
    pa_context_disconnect(ctx);
  }
  if (ctx) pa_context_unref(ctx);
  pa_mainloop_free(loop);
  // A list cut short is dropped whole, not returned in part.
  if (!q.done) q.sources.clear();
  return q.sources;
}

}  // namespace tarvelo::cli
