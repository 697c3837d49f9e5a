// Looks after a running stream from the readings the tick makes: a clock that the sound server's
// stream has lost, and a position that stands still for good.
#pragma once

#include <gst/gst.h>

class StreamWatch {
 public:
  // The stream was set running (or a seek of a running stream settled): the clock is left alone while
  // the sound server's stream starts, and the stall watch starts counting afresh.
  void Started();
  void Settled();
  // A fresh pipeline: what was seen of the old clock means nothing now.
  void Forget();
  bool Settling() const;

  // Whether the pipeline's clock was lost: it leapt far ahead of the wall clock since it was last read,
  // or stands still while the stream runs. Either way it then holds that time, and the stream would
  // never move again.
  bool ClockLost(GstElement* pipeline, bool running, bool seeking);
  // Whether a running stream has stalled: its position has not moved for too long, counting a seek
  // that never settles. `moved` tells whether this reading differs from the last.
  bool Stalled(bool moved, bool seeking);

  // A fresh pipeline keeps counting a stall the old one had.
  gint64 MovedAt() const { return position_moved_at_us_; }
  void SetMovedAt(gint64 us) { position_moved_at_us_ = us; }

 private:
  gint64 settle_until_us_ = 0;
  GstClockTime clock_seen_ns_ = GST_CLOCK_TIME_NONE;  // the pipeline clock, last read
  gint64 clock_seen_at_us_ = 0;                       // and when, by the wall clock
  gint64 clock_moved_at_us_ = 0;                      // when it was last seen moving on
  gint64 position_moved_at_us_ = 0;                   // when the position was last seen moving on
  bool clock_lost_ = false;
};
