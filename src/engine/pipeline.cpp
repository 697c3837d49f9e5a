#include "engine/pipeline.h"

#include <gst/video/video.h>
#include <gst/video/videooverlay.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <utility>

#include "engine/gst_setup.h"
#include "platform/media_device.h"

namespace {

// A file that has not prerolled by then is not going to.
constexpr gint64 kOpenTimeoutUs = 5 * G_USEC_PER_SEC;
// A stream prerolls within moments of its file's last byte being read; past this, with every element
// idle (a slow parser of a long MIDI file is not), nothing the file holds can be played.
constexpr gint64 kDrainedGraceUs = 500 * 1000;
// How often a wait on the bus looks at the clock.
constexpr gint64 kBusSliceUs = 50 * 1000;

// The next pass's first sound is handed to the sinks this long before the end it follows is heard:
// more than the sound server renders ahead of what is heard, so the pass follows with no gap, and
// less than a tenth of a second, so repeat turned off that late still leaves nothing of it.
constexpr gint64 kCommitLeadNs = 60 * GST_MSECOND;

// After a seek the sound server's stream goes on from where its device had got to, which is ahead of
// what was heard by the device's own latency; the first sound of the new pass is written that much
// later, or it would fall behind what the server already played and be lost. The server keeps about
// half of the 200 ms the audio sink asks for in the device.
constexpr GstClockTime kRestartLatencyNs = 100 * GST_MSECOND;

constexpr const char* kNoResponseText = "ファイルを開けません (応答がありません)";
constexpr const char* kNothingToPlayText = "ファイルを開けません (再生できるデータがありません)";
constexpr const char* kMissingPluginText = "再生に必要なプラグインがありません: ";
constexpr const char* kNoSoundOutputText = "音声を出力できません";
constexpr const char* kStoppedPlayingText = "再生を続けられません";
constexpr const char* kNoReasonText = "原因不明のエラー";

// A headline the user reads, with the library's own reason in brackets.
std::string Headed(const char* headline, const std::string& reason) {
  return std::string(headline) + " (" + (reason.empty() ? kNoReasonText : reason) + ")";
}

bool IsFactory(GstElement* element, const char* name) {
  GstElementFactory* f = element ? gst_element_get_factory(element) : nullptr;
  return f && std::strcmp(GST_OBJECT_NAME(f), name) == 0;
}

// The automatic audio sink found no sound output (no sound server, no sound device) and stands in
// with a sink that plays into nothing.
bool SoundGoesNowhere(gpointer element) {
  GstElement* e = GST_ELEMENT(element);
  GstObject* parent = gst_object_get_parent(GST_OBJECT(e));
  const bool nowhere = IsFactory(e, "fakesink") && parent && GST_IS_ELEMENT(parent) &&
                       IsFactory(GST_ELEMENT(parent), "autoaudiosink");
  if (parent) gst_object_unref(parent);
  return nowhere;
}

// Whether any item the iterator yields passes the test; a change in what it iterates starts it over.
bool AnyOf(GstIterator* it, bool (*test)(gpointer)) {
  bool found = false;
  for (;;) {
    GValue item = G_VALUE_INIT;
    switch (gst_iterator_next(it, &item)) {
      case GST_ITERATOR_OK:
        found = found || test(g_value_get_object(&item));
        g_value_unset(&item);
        break;
      case GST_ITERATOR_RESYNC:
        gst_iterator_resync(it);
        found = false;
        break;
      default:
        return found;
    }
  }
}

bool PadTaskRunning(gpointer pad) {
  return gst_pad_get_task_state(GST_PAD(pad)) == GST_TASK_STARTED;
}

bool ElementTaskRunning(gpointer element) {
  GstIteratorPtr pads(gst_element_iterate_pads(GST_ELEMENT(element)));
  return AnyOf(pads.get(), PadTaskRunning);
}

// Whether any element of the pipeline still works on its own thread (a parser pulling and parsing,
// a queue passing data on); one whose data ran out has paused its task.
bool AnyTaskRunning(GstElement* pipeline) {
  GstIteratorPtr elements(gst_bin_iterate_recurse(GST_BIN(pipeline)));
  return AnyOf(elements.get(), ElementTaskRunning);
}

// The size pictures of the format the pad carries are shown at (their pixel shape taken into
// account), once it carries one.
std::optional<std::pair<int, int>> PictureSize(GstPad* pad) {
  const GstCapsPtr caps(gst_pad_get_current_caps(pad));
  GstVideoInfo info;
  if (!caps || !gst_video_info_from_caps(&info, caps.get()) || info.width <= 0 || info.height <= 0)
    return std::nullopt;
  int width = info.width;
  if (info.par_n > 0 && info.par_d > 0) width = width * info.par_n / info.par_d;
  return std::pair{width, info.height};
}

}  // namespace

Pipeline::Pipeline(const std::string& uri, gint64 size, bool display, const PictureLook* look) : size_(size) {
  element_ = AdoptElement(gst_element_factory_make("playbin", nullptr));
  if (!element_) throw EMCIDeviceError(kMissingPluginText + std::string("playbin"));
  g_object_set(element_.get(), "uri", uri.c_str(), nullptr);
  if (!display) {
    // Pictures go nowhere, but at the stream's pace, so a video still plays its sound in time.
    GstElementPtr sink = AdoptElement(gst_element_factory_make("fakesink", nullptr));
    if (sink) {
      g_object_set(sink.get(), "sync", TRUE, nullptr);
      g_object_set(element_.get(), "video-sink", sink.get(), nullptr);
    }
  }
  g_signal_connect(element_.get(), "source-setup", G_CALLBACK(OnSourceSetup), this);
  // The sound's way into the sinks appears while the stream prerolls, and a short file's end can pass
  // it before the preroll is done: it is watched from the moment it appears.
  if (GstElementPtr sinks{gst_bin_get_by_name(GST_BIN(element_.get()), "playsink")})
    g_signal_connect(sinks.get(), "pad-added", G_CALLBACK(OnSinkPad), this);
  bus_.reset(gst_element_get_bus(element_.get()));
  if (display && look) {
    look_ = *look;
    gst_bus_set_sync_handler(bus_.get(), OnSyncMessage, this, nullptr);
  }
}

// On the streaming thread of the video sink that is about to draw: the window is made and shown at the
// size of the pictures, and the sink draws in it. What the sink cannot use goes on as before: it opens
// a window of its own.
GstBusSyncReply Pipeline::OnSyncMessage(GstBus*, GstMessage* msg, gpointer self) {
  auto* p = static_cast<Pipeline*>(self);
  if (!gst_is_video_overlay_prepare_window_handle_message(msg) || p->picture_.load()) return GST_BUS_PASS;
  auto window = std::make_unique<PictureWindow>(*p->look_);
  if (!window->Valid()) return GST_BUS_PASS;
  GstElement* sink = GST_ELEMENT(GST_MESSAGE_SRC(msg));
  // The size is known once the sink has its pictures' format; else the preroll shows the window.
  if (GstPad* pad = gst_element_get_static_pad(sink, "sink")) {
    if (const auto size = PictureSize(pad)) window->Show(size->first, size->second);
    gst_object_unref(pad);
  }
  gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(sink), window->Handle());
  p->picture_.store(window.get());
  p->picture_owner_ = std::move(window);
  return GST_BUS_DROP;
}

Pipeline::~Pipeline() {
  {
    std::lock_guard lock(loop_mutex_);
    loop_.closing = true;
    DropCut();
  }
  loop_changed_.notify_all();
  // A start-over or a halt already handed to GStreamer's threads uses this object: it ends at once now.
  while (loop_calls_.load() > 0) g_usleep(1000);
  gst_element_set_state(element_.get(), GST_STATE_NULL);
}

void Pipeline::SetState(GstState s) {
  std::unique_lock lock(loop_mutex_);
  // A halted clock must not let the held pass through, nor fire a halt at a time it no longer means.
  loop_.playing = false;
  DropCut();
  lock.unlock();
  gst_element_set_state(element_.get(), s);
  if (s != GST_STATE_PLAYING) return;
  lock.lock();
  loop_.playing = true;
  if (loop_.cut_rt >= 0) ScheduleCut();
  loop_changed_.notify_all();
}

// Knowing when all of the file has been read tells a file that has nothing to play (a cut header)
// from one that is merely slow to start: pushed, the source ends with an end-of-stream; pulled, a
// reader asks for the bytes at its end.
void Pipeline::OnSourceSetup(GstElement*, GstElement* source, gpointer self) {
  GstPad* pad = gst_element_get_static_pad(source, "src");
  if (!pad) return;
  // A pulled range passes a probe once it has been read, as a buffer.
  const auto types =
      GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_PULL | GST_PAD_PROBE_TYPE_BUFFER;
  gst_pad_add_probe(pad, static_cast<GstPadProbeType>(types), OnSourceData, self, nullptr);
  gst_object_unref(pad);
}

// Runs on whichever thread pulls or pushes the file's bytes, libav's demuxer task among them, whose
// frames the sanitizer run's leak suppression for that library matches: it must allocate nothing, or
// a leak of ours here would be hidden. It reads the probe's info and stores a time in an atomic.
GstPadProbeReturn Pipeline::OnSourceData(GstPad*, GstPadProbeInfo* info, gpointer self) {
  auto* p = static_cast<Pipeline*>(self);
  bool drained = false;
  if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM)
    drained = GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_EOS;
  else if (info->type & GST_PAD_PROBE_TYPE_PULL)
    drained = p->size_ >= 0 && static_cast<gint64>(GST_PAD_PROBE_INFO_OFFSET(info) +
                                                   GST_PAD_PROBE_INFO_SIZE(info)) >= p->size_;
  gint64 none = 0;
  if (drained) p->drained_at_us_.compare_exchange_strong(none, g_get_monotonic_time());
  return GST_PAD_PROBE_OK;
}

void Pipeline::Preroll() {
  const GstStateChangeReturn ret = gst_element_set_state(element_.get(), GST_STATE_PAUSED);
  if (ret == GST_STATE_CHANGE_FAILURE) {
    Pump();
    throw EMCIDeviceError(FailureText());
  }
  bool drained = false;
  if (ret == GST_STATE_CHANGE_ASYNC && !AwaitAsyncDone(kOpenTimeoutUs, &drained) && !Failed())
    throw EMCIDeviceError(drained ? kNothingToPlayText : kNoResponseText);
  Pump();
  if (Failed()) throw EMCIDeviceError(FailureText());
  // Sound that could be heard nowhere is no playback: say why rather than show a clock over silence.
  // Pictures are still seen, and their clock is true.
  gint video = 0;
  g_object_get(element_.get(), "n-video", &video, nullptr);
  GstIteratorPtr elements(gst_bin_iterate_recurse(GST_BIN(element_.get())));
  if (video == 0 && AnyOf(elements.get(), SoundGoesNowhere))
    throw EMCIDeviceError(Headed(kNoSoundOutputText, sound_warning_));
  // Positions count from where the prerolled stream stands, so the start reads 0.
  gint64 start = 0;
  if (gst_element_query_position(element_.get(), GST_FORMAT_TIME, &start) && start > 0) origin_ns_ = start;
  // The AU parser turns a seek with no end into a segment that ends where it starts.
  seek_to_end_ = ContainsElementOf(element_.get(), "auparse");
  DecideLooping();
  ShowPictures();
}

// The picture window at the size of the prerolled pictures.
void Pipeline::ShowPictures() {
  PictureWindow* window = picture_.load();
  GstPad* pad = nullptr;
  if (window) g_signal_emit_by_name(element_.get(), "get-video-pad", 0, &pad);
  if (!pad) return;
  const auto size = PictureSize(pad);
  gst_object_unref(pad);
  window->Show(size ? size->first : 320, size ? size->second : 240);
}

// Sound alone loops by itself; with pictures the pass is started over by the device as before.
void Pipeline::DecideLooping() {
  gint audio = 0, video = 0;
  g_object_get(element_.get(), "n-audio", &audio, "n-video", &video, nullptr);
  bool allowed = audio >= 1 && video == 0 && loop_pad_.load();
  gint64 stop = -1;
  if (allowed && seek_to_end_) {
    const gint64 d = Duration();
    allowed = d >= 0;
    stop = origin_ns_ + d + GST_SECOND;
  }
  std::lock_guard lock(loop_mutex_);
  loop_.decided = true;
  loop_.allowed = allowed;
  loop_.origin = origin_ns_;
  loop_.stop = stop;
  loop_changed_.notify_all();
}

// On the thread that links the stream to the sinks, libav's demuxer task among them, whose frames the
// sanitizer run's leak suppression matches: it allocates nothing of its own (the probe it adds,
// GStreamer keeps with the pad).
void Pipeline::OnSinkPad(GstElement*, GstPad* pad, gpointer self) {
  auto* p = static_cast<Pipeline*>(self);
  if (std::strcmp(GST_OBJECT_NAME(pad), "audio_sink") != 0 || p->loop_pad_.load()) return;
  {
    std::lock_guard lock(p->loop_mutex_);
    gst_segment_init(&p->loop_.segment, GST_FORMAT_TIME);
  }
  const auto types =
      GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_EVENT_FLUSH;
  gst_pad_add_probe(pad, static_cast<GstPadProbeType>(types), OnSoundData, p, nullptr);
  p->loop_pad_.store(pad);  // the sink element holds it as long as the pipeline lives
}

// On the thread that hands the decoded sound to the sinks. Holds back the end of a pass while looping
// and hands GStreamer's own thread the start-over (a seek may not be made from here); keeps the
// start-over's flush from the sinks, so what they hold still sounds; holds the next pass (its segment,
// the first thing of it) until its turn; and times it to follow the last sample heard. It may run beneath
// libav's decoders, whose frames the sanitizer run's leak suppression matches: it allocates nothing of its
// own. What it makes, GStreamer frees: the segment it hands on in place of the one that came, the start-over
// it hands GStreamer's thread, the end it sends when the held pass is not to be.
GstPadProbeReturn Pipeline::OnSoundData(GstPad*, GstPadProbeInfo* info, gpointer self) {
  auto* p = static_cast<Pipeline*>(self);
  std::unique_lock lock(p->loop_mutex_);
  Loop& l = p->loop_;
  if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
    if (l.ending) {
      if (!l.end_sent) {
        l.end_sent = true;
        lock.unlock();
        gst_pad_send_event(p->loop_pad_.load(), gst_event_new_eos());
      }
      return GST_PAD_PROBE_DROP;
    }
    GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info);
    if (GST_BUFFER_PTS_IS_VALID(b)) {
      const GstClockTime end =
          GST_BUFFER_PTS(b) + (GST_BUFFER_DURATION_IS_VALID(b) ? GST_BUFFER_DURATION(b) : 0);
      const GstClockTime rt = gst_segment_to_running_time(&l.segment, GST_FORMAT_TIME, end);
      if (GST_CLOCK_TIME_IS_VALID(rt)) l.end_rt = rt;
    }
    return GST_PAD_PROBE_OK;
  }
  GstEvent* ev = GST_PAD_PROBE_INFO_EVENT(info);
  switch (GST_EVENT_TYPE(ev)) {
    case GST_EVENT_EOS:
      // A medium so short that the sinks hold more passes than are counted ends as before, and so
      // does one whose end goes on in place of its next pass. Held while it is not yet known whether
      // this stream may loop: the start-over waits for that.
      if (l.ending || !l.on || (l.decided && !l.allowed) || l.closing || l.restarting ||
          l.queued - l.acked >= kEndsKept)
        return GST_PAD_PROBE_OK;
      l.restarting = true;
      l.ends[l.queued++ % kEndsKept] = static_cast<gint64>(l.end_rt);
      ++p->loop_calls_;
      gst_element_call_async(p->element_.get(), LoopAgain, p, nullptr);
      return GST_PAD_PROBE_DROP;
    case GST_EVENT_FLUSH_START:
      if (l.restarting) return GST_PAD_PROBE_DROP;
      // A seek of the device's: a held pass is not to be, and its thread must be free to flush.
      if (l.holding) {
        l.holding = false;
        p->loop_changed_.notify_all();
      }
      return GST_PAD_PROBE_OK;
    case GST_EVENT_FLUSH_STOP:
      if (l.restarting) return GST_PAD_PROBE_DROP;
      l.ending = l.end_sent = false;
      return GST_PAD_PROBE_OK;
    case GST_EVENT_SEGMENT: {
      const GstSegment* seg = nullptr;
      gst_event_parse_segment(ev, &seg);
      gst_segment_copy_into(seg, &l.segment);
      if (!l.restarting) return GST_PAD_PROBE_OK;
      // The flush set the stream's running time back to 0; the sinks' goes on from the last sample.
      // Until the pass is due the sinks keep the segment of the one they sound, so they still tell
      // where in it they are.
      l.restarting = false;
      l.holding = true;
      l.hold_end = l.end_rt;
      l.segment.base = l.end_rt;
      gst_event_unref(ev);
      GST_PAD_PROBE_INFO_DATA(info) = gst_event_new_segment(&l.segment);
      return p->HoldNextPass(lock);
    }
    default:
      return GST_PAD_PROBE_OK;
  }
}

// Waits on the condition, not on a timer: a paused stream's thread sleeps until it plays again, and
// a playing one wakes when the pass is due or repeat, the state or a flush changes things.
GstPadProbeReturn Pipeline::HoldNextPass(std::unique_lock<std::mutex>& lock) {
  Loop& l = loop_;
  for (;;) {
    if (l.closing) {
      l.holding = false;
      return GST_PAD_PROBE_OK;  // the pipeline is going: nothing waits for it
    }
    if (!l.holding) return GST_PAD_PROBE_DROP;  // flushed away by a seek of the device's
    if (!l.on) {
      // Repeat went off in time: the pass before is the last. Its end goes on to the sinks in place
      // of the next pass's first sound (the segment goes first: the sinks want one before an end).
      l.holding = false;
      l.ending = true;
      --l.queued;
      return GST_PAD_PROBE_OK;
    }
    if (!l.playing) {
      loop_changed_.wait(lock);
      continue;
    }
    const gint64 due = static_cast<gint64>(l.hold_end) - kCommitLeadNs - HeardRunningTime();
    if (due <= 0) {
      l.holding = false;
      return GST_PAD_PROBE_OK;
    }
    loop_changed_.wait_for(lock, std::chrono::nanoseconds(due));
  }
}

// On GStreamer's own thread: the pass starts over upstream of the sinks as soon as it is known that
// the stream may loop; its first sound then waits for its turn. Repeat off by then, or a stream that
// refuses to start over: the end held back goes on to the sinks and the medium ends as it would have.
void Pipeline::LoopAgain(GstElement*, gpointer self) {
  auto* p = static_cast<Pipeline*>(self);
  {
    std::unique_lock lock(p->loop_mutex_);
    p->loop_changed_.wait(lock, [p] { return !p->loop_.restarting || p->loop_.closing || p->loop_.decided; });
  }
  {
    std::lock_guard seek(p->seek_mutex_);
    bool go = false, loop = false;
    gint64 origin = 0, stop = -1;
    {
      std::lock_guard lock(p->loop_mutex_);
      go = p->loop_.restarting && !p->loop_.closing;
      loop = p->loop_.on && p->loop_.allowed;
      origin = p->loop_.origin;
      stop = p->loop_.stop;
    }
    GstPad* pad = p->loop_pad_.load();
    if (go && (!loop || !gst_pad_push_event(
                            pad, gst_event_new_seek(
                                     1.0, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, GST_SEEK_TYPE_SET, origin,
                                     stop < 0 ? GST_SEEK_TYPE_NONE : GST_SEEK_TYPE_SET, stop)))) {
      {
        std::lock_guard lock(p->loop_mutex_);
        p->loop_.restarting = false;
        if (loop) p->loop_.allowed = false;  // refused: this stream does not loop
        --p->loop_.queued;
      }
      gst_pad_send_event(pad, gst_event_new_eos());
    }
  }
  --p->loop_calls_;
}

void Pipeline::SetLooping(bool on) {
  std::lock_guard lock(loop_mutex_);
  if (loop_.on == on) return;
  loop_.on = on;
  loop_changed_.notify_all();
  if (on) {
    if (!loop_.cut_done) ClearCut();  // once halted, the end stands
    return;
  }
  // Passes already handed to the sinks: all but one still waiting at their door or starting over.
  const guint64 pending = loop_.queued - loop_.acked;
  const guint64 sent = pending - ((loop_.holding || loop_.restarting) && pending > 0 ? 1 : 0);
  if (sent == 0) return;
  // Halted where the first of their ends not yet heard is, or at once when all were heard.
  const gint64 heard = HeardRunningTime();
  gint64 at = heard;
  for (guint64 i = loop_.acked; i < loop_.acked + sent; ++i) {
    if (loop_.ends[i % kEndsKept] > heard) {
      at = loop_.ends[i % kEndsKept];
      break;
    }
  }
  loop_.cut_rt = at;
  if (loop_.playing) ScheduleCut();
}

bool Pipeline::CutAtEnd() const {
  std::lock_guard lock(loop_mutex_);
  return loop_.cut_done;
}

void Pipeline::ScheduleCut() {
  DropCut();
  const GstClockPtr clock(gst_element_get_clock(element_.get()));
  if (!clock || loop_.cut_done) return;
  GstClockTime latency = gst_pipeline_get_latency(GST_PIPELINE(element_.get()));
  if (!GST_CLOCK_TIME_IS_VALID(latency)) latency = 0;
  const GstClockTime base = gst_element_get_base_time(element_.get());
  if (!GST_CLOCK_TIME_IS_VALID(base)) return;
  loop_.cut =
      gst_clock_new_single_shot_id(clock.get(), base + latency + static_cast<GstClockTime>(loop_.cut_rt));
  // Counted until the clock lets go of it (after its call, or once taken off): the destructor waits
  // for that, so a call already under way never finds this object gone.
  ++loop_calls_;
  gst_clock_id_wait_async(loop_.cut, OnCutTime, this,
                          [](gpointer self) { --static_cast<Pipeline*>(self)->loop_calls_; });
}

void Pipeline::DropCut() {
  if (!loop_.cut) return;
  gst_clock_id_unschedule(loop_.cut);
  gst_clock_id_unref(loop_.cut);
  loop_.cut = nullptr;
}

void Pipeline::ClearCut() {
  DropCut();
  loop_.cut_rt = -1;
  loop_.cut_done = false;
}

// On the clock's thread, which must not wait on the pipeline: the halt is handed to GStreamer's own.
gboolean Pipeline::OnCutTime(GstClock*, GstClockTime, GstClockID id, gpointer self) {
  auto* p = static_cast<Pipeline*>(self);
  std::lock_guard lock(p->loop_mutex_);
  if (p->loop_.cut != id || p->loop_.closing || p->loop_.on) return TRUE;
  p->loop_.cut_done = true;
  ++p->loop_calls_;
  gst_element_call_async(p->element_.get(), CutNow, p, nullptr);
  return TRUE;
}

void Pipeline::CutNow(GstElement* element, gpointer self) {
  auto* p = static_cast<Pipeline*>(self);
  bool go = false;
  {
    std::lock_guard lock(p->loop_mutex_);
    go = p->loop_.cut_done && !p->loop_.closing && !p->loop_.on;
    if (go) p->loop_.playing = false;
  }
  if (go) gst_element_set_state(element, GST_STATE_PAUSED);
  --p->loop_calls_;
}

gint64 Pipeline::HeardRunningTime() const {
  const GstClockPtr clock(gst_element_get_clock(element_.get()));
  if (!clock) return -1;
  const GstClockTime now = gst_clock_get_time(clock.get());
  const GstClockTime base = gst_element_get_base_time(element_.get());
  GstClockTime latency = gst_pipeline_get_latency(GST_PIPELINE(element_.get()));
  if (!GST_CLOCK_TIME_IS_VALID(latency)) latency = 0;
  if (!GST_CLOCK_TIME_IS_VALID(now) || now < base + latency) return 0;
  return static_cast<gint64>(now - base - latency);
}

int Pipeline::HeardEnds() const {
  if (!loop_pad_.load()) return 0;
  const gint64 heard = HeardRunningTime();
  std::lock_guard lock(loop_mutex_);
  int n = 0;
  for (guint64 i = loop_.acked; i < loop_.queued && loop_.ends[i % kEndsKept] <= heard; ++i) ++n;
  return n;
}

void Pipeline::AcknowledgeEnds() {
  const int n = HeardEnds();
  std::lock_guard lock(loop_mutex_);
  loop_.acked += static_cast<guint64>(n);
}

bool Pipeline::EndQueued() const {
  if (!loop_pad_.load()) return false;
  std::lock_guard lock(loop_mutex_);
  return loop_.acked < loop_.queued;
}

void Pipeline::EndHere() {
  {
    std::lock_guard lock(loop_mutex_);
    loop_.on = loop_.restarting = loop_.holding = false;
    loop_.acked = loop_.queued;
    ClearCut();
    loop_changed_.notify_all();
  }
  ended_ = true;
  end_ns_ = -1;
}

// Handles the bus until the pipeline has finished its state change or seek, for at most `timeout_us`;
// false when it has not (failed, a plugin missing, all of the file read with nothing to show for it,
// or no answer in time).
bool Pipeline::AwaitAsyncDone(gint64 timeout_us, bool* drained) {
  const gint64 deadline = g_get_monotonic_time() + timeout_us;
  for (;;) {
    const gint64 now = g_get_monotonic_time();
    if (now >= deadline) return false;
    const gint64 drained_at = drained_at_us_.load();
    if (drained && drained_at != 0 && now - drained_at > kDrainedGraceUs && !AnyTaskRunning(element_.get())) {
      *drained = true;
      return false;
    }
    GstMessagePtr msg(gst_bus_timed_pop(bus_.get(), std::min(deadline - now, kBusSliceUs) * GST_USECOND));
    if (!msg) continue;
    const unsigned news = Handle(msg.get());
    if (Failed()) return false;
    if (news & kSettled) return true;
  }
}

bool Pipeline::AwaitSettled(gint64 timeout_us) {
  return AwaitAsyncDone(timeout_us, nullptr);
}

bool Pipeline::Seek(gint64 ns) {
  std::lock_guard seek(seek_mutex_);
  {
    // The flush is the sinks' too, and their running time starts again: no end is on its way.
    std::lock_guard lock(loop_mutex_);
    loop_.restarting = loop_.holding = false;
    loop_.queued = loop_.acked = 0;
    loop_.end_rt = 0;
    ClearCut();
    loop_changed_.notify_all();
  }
  // Sound written at once after the flush would land where the sound server has already passed.
  gst_pipeline_set_latency(GST_PIPELINE(element_.get()), kRestartLatencyNs);
  gint64 stop = -1;
  if (seek_to_end_) {
    const gint64 d = Duration();
    if (d < 0) return false;
    stop = origin_ns_ + d + GST_SECOND;
  }
  if (!gst_element_seek(element_.get(), 1.0, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, GST_SEEK_TYPE_SET,
                        origin_ns_ + ns, stop < 0 ? GST_SEEK_TYPE_NONE : GST_SEEK_TYPE_SET, stop))
    return false;
  ended_ = false;
  seeking_ = true;
  return true;
}

std::string Pipeline::PlayingFailureText() const {
  return missing_.empty() ? Headed(kStoppedPlayingText, error_text_) : FailureText();
}

std::string Pipeline::FailureText() const {
  if (!missing_.empty()) {
    std::string text = kMissingPluginText;
    for (size_t i = 0; i < missing_.size(); ++i) text += (i ? ", " : "") + missing_[i];
    return text;
  }
  return error_text_;
}

unsigned Pipeline::Pump() {
  unsigned news = kNothing;
  if (PictureWindow* w = picture_.load(); w && !picture_closed_ && w->CloseAsked()) {
    picture_closed_ = true;
    news |= kPictureClosed;
  }
  while (GstMessagePtr msg{gst_bus_pop(bus_.get())}) news |= Handle(msg.get());
  return news;
}

unsigned Pipeline::Handle(GstMessage* msg) {
  switch (GST_MESSAGE_TYPE(msg)) {
    case GST_MESSAGE_ERROR: {
      GError* raw = nullptr;
      gchar* debug = nullptr;
      gst_message_parse_error(msg, &raw, &debug);
      GErrorPtr err(raw);
      GCharPtr debug_owner(debug);
      if (failed_) return kNothing;
      error_text_ = err && err->message ? err->message : "";
      failed_ = true;
      seeking_ = false;
      return kFailed;
    }
    case GST_MESSAGE_EOS: {
      // Posted before a seek flushed the stream: the end of the pass before.
      if (seeking_ || ended_) return kNothing;
      // The end position stands in for a duration the stream never told.
      end_ns_ = QueryPosition();
      ended_ = true;
      return kEnded;
    }
    case GST_MESSAGE_WARNING: {
      // The automatic audio sink tells why it found no sound output only as a warning.
      GstObject* from = GST_MESSAGE_SRC(msg);
      if (!from || !GST_IS_ELEMENT(from) || !IsFactory(GST_ELEMENT(from), "autoaudiosink") ||
          !sound_warning_.empty())
        return kNothing;
      GError* raw = nullptr;
      gchar* debug = nullptr;
      gst_message_parse_warning(msg, &raw, &debug);
      GErrorPtr err(raw);
      GCharPtr debug_owner(debug);
      if (err && err->message) sound_warning_ = err->message;
      return kNothing;
    }
    case GST_MESSAGE_DURATION_CHANGED:
      duration_ns_ = -1;
      return kNothing;
    case GST_MESSAGE_ASYNC_DONE:
      if (GST_MESSAGE_SRC(msg) != GST_OBJECT(element_.get())) return kNothing;
      seeking_ = false;
      return kSettled;
    case GST_MESSAGE_ELEMENT: {
      // A stream nobody can decode would play as silence or a blank; say what is missing instead.
      const GstStructure* s = gst_message_get_structure(msg);
      if (!s || !gst_structure_has_name(s, "missing-plugin")) return kNothing;
      const gchar* type = gst_structure_get_string(s, "type");
      if (!type || std::strcmp(type, "decoder") != 0) return kNothing;
      const gchar* name = gst_structure_get_string(s, "name");
      missing_.push_back(name ? name : "decoder");
      return kFailed;
    }
    default:
      return kNothing;
  }
}

gint64 Pipeline::QueryPosition() const {
  gint64 pos = -1;
  if (!gst_element_query_position(element_.get(), GST_FORMAT_TIME, &pos) || pos < 0) return -1;
  return std::max<gint64>(pos - origin_ns_, 0);
}

gint64 Pipeline::Duration() {
  if (duration_ns_ < 0) {
    gint64 d = -1;
    // A header that leaves the duration out can read 0 (an audio-only RealMedia file); a stream that
    // prerolled has something to play, so that is no length.
    if (gst_element_query_duration(element_.get(), GST_FORMAT_TIME, &d) && d > 0) duration_ns_ = d;
  }
  return duration_ns_;
}
