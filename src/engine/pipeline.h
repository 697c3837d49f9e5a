// One playbin over one file, and what its bus has told about it. Preroll and AwaitSettled block, and so
// can the teardown in the destructor: the device runs those on its worker thread.
#pragma once

#include <gst/gst.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/gst_handles.h"
#include "engine/picture_window.h"

class Pipeline {
 public:
  // What a look at the bus found.
  enum News : unsigned { kNothing = 0, kFailed = 1, kEnded = 2, kSettled = 4, kPictureClosed = 8 };

  // Builds the pipeline for `uri`, a file of `size` bytes; pictures go to a window of their own when
  // `display` (one the engine makes, looking as `look` says, when given), else nowhere at the
  // stream's pace. Throws EMCIDeviceError.
  Pipeline(const std::string& uri, gint64 size, bool display, const PictureLook* look = nullptr);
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
  // Handles what the bus holds now, and what the picture window was told.
  unsigned Pump();
  void SetState(GstState s);
  GstElement* Element() const { return element_.get(); }

  // The user closed the picture window.
  bool PictureClosed() const { return picture_closed_; }
  bool Failed() const { return failed_ || !missing_.empty(); }
  std::string FailureText() const;
  // The failure as told once the stream has played: a headline with the library's reason.
  std::string PlayingFailureText() const;
  bool Ended() const { return ended_; }
  bool Seeking() const { return seeking_; }
  // Nanoseconds from the start, or -1 while the stream cannot tell.
  gint64 QueryPosition() const;
  gint64 Duration();
  // Where the stream stood when it ended.
  gint64 EndPosition() const { return end_ns_; }

  // Seamless repeat, for a stream of sound alone. While looping, the end of a pass is kept from the
  // sink and the stream starts over upstream of it, so the next pass follows the last sample in the
  // same sound-server stream. The next pass's sound waits at the sinks' door until just before the
  // end is heard: repeat turned off until then ends the medium there. Turned off later, the stream
  // is halted where that end is heard. Safe from any thread.
  void SetLooping(bool on);
  // Repeat went off after the next pass was on its way, and the stream was halted where the end of
  // the pass before is heard: that end is the medium's, whatever repeat reads now.
  bool CutAtEnd() const;
  // Ends of a pass heard since they were last acknowledged.
  int HeardEnds() const;
  void AcknowledgeEnds();
  // A pass's end is on its way to the sink or heard and not yet acknowledged: meanwhile the sink may
  // already answer with the next pass's position.
  bool EndQueued() const;
  // The end heard is the end: the medium reads ended there (the next pass had begun; pause it first).
  void EndHere();

 private:
  unsigned Handle(GstMessage* msg);
  bool AwaitAsyncDone(gint64 timeout_us, bool* drained);
  static void OnSourceSetup(GstElement* playbin, GstElement* source, gpointer self);
  static GstBusSyncReply OnSyncMessage(GstBus* bus, GstMessage* msg, gpointer self);
  static GstPadProbeReturn OnSourceData(GstPad* pad, GstPadProbeInfo* info, gpointer self);
  void DecideLooping();
  void ShowPictures();
  static void OnSinkPad(GstElement* sinks, GstPad* pad, gpointer self);
  static GstPadProbeReturn OnSoundData(GstPad* pad, GstPadProbeInfo* info, gpointer self);
  static void LoopAgain(GstElement* element, gpointer self);
  static gboolean OnCutTime(GstClock* clock, GstClockTime time, GstClockID id, gpointer self);
  static void CutNow(GstElement* element, gpointer self);
  // On the streaming thread, with the lock held: keeps the next pass until just before the end it
  // follows is heard. Returns what becomes of its segment.
  GstPadProbeReturn HoldNextPass(std::unique_lock<std::mutex>& lock);
  // With the lock held: the halt at cut_rt set on the pipeline's clock, taken off it, forgotten.
  void ScheduleCut();
  void DropCut();
  void ClearCut();
  // The running time the sink is sounding now; -1 without a clock.
  gint64 HeardRunningTime() const;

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
  std::string sound_warning_;  // why the automatic audio sink found no sound output
  std::vector<std::string> missing_;
  const gint64 size_;
  // When the source handed out the file's last byte (0: not yet), written by a streaming thread.
  std::atomic<gint64> drained_at_us_{0};

  // Seamless repeat: the sound's way into the sinks, where a pass's end is held back, the start-over's
  // flush kept out and the next pass timed to follow the last; the ends are counted by running time.
  std::atomic<GstPad*> loop_pad_{nullptr};  // owned by the pipeline
  std::mutex seek_mutex_;                   // one seek at a time: the start-over's or the device's
  mutable std::mutex loop_mutex_;
  std::condition_variable loop_changed_;  // repeat, the state, a flush or the end of the pipeline
  static constexpr int kEndsKept = 64;
  struct Loop {
    bool on = false;
    bool decided = false, allowed = false;  // whether this stream may loop, known once it prerolled
    gint64 origin = 0, stop = -1;           // where a pass starts and where the start-over's seek ends
    bool closing = false;
    bool restarting = false;    // an end was held back; the start-over's flush and segment are ours
    bool holding = false;       // the next pass waits for its turn at the sinks' door
    bool ending = false;        // repeat went off while the next pass waited: its sound is dropped
    bool end_sent = false;      // and the end sent on in its place
    bool playing = false;       // the stream was last set playing: only then does the clock run on
    GstClockTime hold_end = 0;  // the running time where the pass the held one follows ends
    gint64 cut_rt = -1;         // where the stream halts, once repeat went off with a pass on its way
    GstClockID cut = nullptr;   // that halt, waiting on the clock while the stream plays
    bool cut_done = false;
    GstSegment segment{};     // the one the sound goes by now
    GstClockTime end_rt = 0;  // the running time where the last sample ends
    gint64 ends[kEndsKept] = {};
    guint64 queued = 0, acked = 0;  // ends recorded, ends acknowledged
  } loop_;
  std::atomic<int> loop_calls_{0};  // start-overs and halts handed to GStreamer's threads, not yet done

  // The picture window, made when the video sink first asks for one; gone after the sink.
  std::optional<PictureLook> look_;
  std::unique_ptr<PictureWindow> picture_owner_;
  std::atomic<PictureWindow*> picture_{nullptr};
  bool picture_closed_ = false;
};
