#include "engine/stream_watch.h"

#include <algorithm>

#include "engine/gst_handles.h"

namespace {

// How long after the sound server's stream is set running the engine keeps off its clock. The
// client library restarts the stream's time a little in the future when a stream that played before
// runs again; read within that moment, it answers a time centuries ahead and holds it, and whatever
// waits on the clock then waits for ever.
constexpr gint64 kSettleUs = 60 * 1000;

// A clock that leaps further ahead of the wall clock than this has been given such a time; one that
// stands still this long while the stream runs is holding it.
constexpr GstClockTime kClockLeapNs = 60 * GST_SECOND;
constexpr gint64 kClockStillUs = 4 * G_USEC_PER_SEC;

// A stream that runs without its position moving this long has stalled for good (a parser waiting
// for data a cut file never has, a seek that never settles, a fresh pipeline included): it is an
// error, not "PLAY 00:00" for ever.
constexpr gint64 kStalledUs = 6 * G_USEC_PER_SEC;

}  // namespace

void StreamWatch::Started() {
  settle_until_us_ = clock_moved_at_us_ = position_moved_at_us_ = g_get_monotonic_time() + kSettleUs;
}

void StreamWatch::Settled() {
  settle_until_us_ = clock_moved_at_us_ = g_get_monotonic_time() + kSettleUs;
}

void StreamWatch::Forget() {
  clock_seen_ns_ = GST_CLOCK_TIME_NONE;
  clock_lost_ = false;
}

bool StreamWatch::Settling() const {
  return g_get_monotonic_time() < settle_until_us_;
}

bool StreamWatch::ClockLost(GstElement* pipeline, bool running, bool seeking) {
  if (clock_lost_ || Settling()) return clock_lost_;
  const GstClockPtr clock(gst_element_get_clock(pipeline));
  if (!clock) return false;
  const GstClockTime now = gst_clock_get_time(clock.get());
  const gint64 wall = g_get_monotonic_time();
  if (GST_CLOCK_TIME_IS_VALID(clock_seen_ns_) && GST_CLOCK_TIME_IS_VALID(now)) {
    const GstClockTime elapsed = static_cast<GstClockTime>(wall - clock_seen_at_us_) * GST_USECOND;
    if (now > clock_seen_ns_ + elapsed + kClockLeapNs) clock_lost_ = true;
    if (now > clock_seen_ns_)
      clock_moved_at_us_ = std::max(clock_moved_at_us_, wall);
    else if (running && !seeking && wall - clock_moved_at_us_ > kClockStillUs)
      clock_lost_ = true;
  }
  clock_seen_ns_ = now;
  clock_seen_at_us_ = wall;
  return clock_lost_;
}

bool StreamWatch::Stalled(bool moved, bool seeking) {
  if (Settling()) return false;
  const gint64 now = g_get_monotonic_time();
  if (moved && !seeking) {
    position_moved_at_us_ = now;
    return false;
  }
  return now - position_moved_at_us_ > kStalledUs;
}
