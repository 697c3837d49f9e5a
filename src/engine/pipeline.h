// One playbin over one file, and what its bus has told about it. Preroll and AwaitSettled block, and so
// can the teardown in the destructor: the device runs those on its worker thread.
#pragma once

#include <gst/gst.h>

#include <atomic>
#include <string>
#include <vector>

#include "engine/gst_handles.h"

class Pipeline {
 public:
  // What a look at the bus found.
  enum News : unsigned { kNothing = 0, kFailed = 1, kEnded = 2, kSettled = 4 };

  // Builds the pipeline for `uri`, a file of `size` bytes; pictures go to a window of their own when
  // `display`, else nowhere at the stream's pace. Throws EMCIDeviceError.
  Pipeline(const std::string& uri, gint64 size, bool display);
  ~Pipeline();
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // Goes to PAUSED and waits, bounded, until the first frames are ready; throws EMCIDeviceError
  // with the reason when they never are.
  void Preroll();
  // A flushing seek to `ns` from the start; false when the stream cannot seek.
  bool Seek(gint64 ns);
  // Handles the bus until a seek has settled, for at most `timeout_us`; false when it failed or is
  // still settling.
  bool AwaitSettled(gint64 timeout_us);
  // Handles what the bus holds now.
  unsigned Pump();
  void SetState(GstState s) { gst_element_set_state(element_.get(), s); }
  GstElement* Element() const { return element_.get(); }

  bool Failed() const { return failed_ || !missing_.empty(); }
  std::string FailureText() const;
  bool Ended() const { return ended_; }
  bool Seeking() const { return seeking_; }
  // Nanoseconds from the start, or -1 while the stream cannot tell.
  gint64 QueryPosition() const;
  gint64 Duration();
  // Where the stream stood when it ended.
  gint64 EndPosition() const { return end_ns_; }

 private:
  unsigned Handle(GstMessage* msg);
  bool AwaitAsyncDone(gint64 timeout_us, bool* drained);
  static void OnSourceSetup(GstElement* playbin, GstElement* source, gpointer self);
  static GstPadProbeReturn OnSourceData(GstPad* pad, GstPadProbeInfo* info, gpointer self);

  GstElementPtr element_;
  GstBusPtr bus_;
  bool ended_ = false;
  bool failed_ = false;
  bool seeking_ = false;      // a flushing seek is settling; the position is where it goes
  bool seek_to_end_ = false;  // a seek must name where it ends
  gint64 duration_ns_ = -1;
  gint64 origin_ns_ = 0;  // the stream time of the start (MPEG program streams begin past 0)
  gint64 end_ns_ = -1;
  std::string error_text_;
  std::vector<std::string> missing_;
  const gint64 size_;
  // When the source handed out the file's last byte (0: not yet), written by a streaming thread.
  std::atomic<gint64> drained_at_us_{0};
};
