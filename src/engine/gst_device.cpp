// The GStreamer engine: one playbin per open medium, driven and read on the GUI thread. The bus is
// read in every call, so the engine needs no thread or timer of its own and an idle player sleeps.
#include "engine/gst_device.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "engine/gst_handles.h"
#include "engine/gst_setup.h"
#include "engine/media_file.h"

namespace {

// A file that has not prerolled by then is not going to; the GUI thread must not wait longer.
constexpr gint64 kOpenTimeoutUs = 5 * G_USEC_PER_SEC;
// Readings closer together than this share one look at the stream.
constexpr gint64 kReadingsAgreeUs = 50 * 1000;

// A seek to the start settles in milliseconds; past this the engine goes on without waiting.
constexpr gint64 kSeekTimeoutUs = 2 * G_USEC_PER_SEC;

// What Length reads while the stream does not know its duration yet (an MP3 without a VBR header
// learns it while playing): longer than anything played, so the start is never taken for the end.
constexpr int64_t kUnknownLengthMs = std::numeric_limits<int32_t>::max();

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
// for data a cut file never has, a fresh pipeline included): it is an error, not "PLAY 00:00" for ever.
constexpr gint64 kStalledUs = 6 * G_USEC_PER_SEC;

// After a seek the sound server's stream goes on from where its device had got to, which is ahead of
// what was heard by the device's own latency; the first sound of the new pass is written that much
// later, or it would fall behind what the server already played and be lost. The server keeps about
// half of the 200 ms the audio sink asks for in the device.
constexpr GstClockTime kRestartLatencyNs = 100 * GST_MSECOND;

constexpr const char* kNoResponseText = "ファイルを開けません (応答がありません)";
constexpr const char* kStalledText = "ファイルを再生できません (応答がありません)";
constexpr const char* kMissingPluginText = "再生に必要なプラグインがありません: ";

int64_t ToMs(gint64 ns) {
  return ns / static_cast<gint64>(GST_MSECOND);
}

class PlaybinDevice : public MediaDevice {
 public:
  ~PlaybinDevice() override { Close(); }

  void Open(const std::string& path) override;
  void Close() override;
  bool IsOpen() const override { return pipeline_ != nullptr; }
  void Play() override;
  void Stop() override;
  void Pause() override;
  void Resume() override;
  void Rewind() override;
  TMPModes Mode() override;
  int64_t Position() override;
  int64_t Length() override;
  int64_t KnownLength() override {
    PumpForReading();
    return LengthMs();
  }

 private:
  enum class Want { kStopped, kPaused, kPlaying };

  void Build(const std::string& uri);
  void DropPipeline();
  void Preroll();
  bool AwaitAsyncDone(gint64 timeout_us);
  int64_t LengthMs();
  void Restart();
  bool SeekToStart();
  void Pump();
  void PumpForReading();
  void Handle(GstMessage* msg);
  std::string FailureText() const;
  void SetState(GstState s) { gst_element_set_state(pipeline_.get(), s); }
  void Run();
  bool Settling() const { return g_get_monotonic_time() < settle_until_us_; }
  bool ClockLost();
  void WatchForStall(gint64 was_ns);

  std::optional<MediaFile> file_;
  GstElementPtr pipeline_;
  GstBusPtr bus_;
  Want want_ = Want::kStopped;
  bool ended_ = false;    // played to its end: the position is the length
  bool failed_ = false;   // an error stopped the stream
  bool seeking_ = false;  // a flushing seek to the start is settling; the position is 0
  bool clock_lost_ = false;
  bool seek_to_end_ = false;  // a seek must name where it ends
  gint64 duration_ns_ = -1;
  gint64 position_ns_ = 0;  // the last position read, kept for when a query cannot answer
  gint64 origin_ns_ = 0;    // the stream time of the start (MPEG program streams begin past 0)
  gint64 settle_until_us_ = 0;
  gint64 read_at_us_ = 0;                             // when the bus was last read
  GstClockTime clock_seen_ns_ = GST_CLOCK_TIME_NONE;  // the pipeline clock, last read
  gint64 clock_seen_at_us_ = 0;                       // and when, by the wall clock
  gint64 clock_moved_at_us_ = 0;                      // when it was last seen moving on
  gint64 position_moved_at_us_ = 0;                   // when the position was last seen moving on
  std::string error_text_;
  std::string unreported_;  // an error that stopped the stream while it played, not yet told
  std::vector<std::string> missing_;
};

void PlaybinDevice::Open(const std::string& path) {
  Close();
  EnsureGstInit();

  file_.emplace(path);
  try {
    Build(file_->Uri());
    Preroll();
  } catch (...) {
    Close();
    throw;
  }
}

void PlaybinDevice::Build(const std::string& uri) {
  pipeline_ = AdoptElement(gst_element_factory_make("playbin", nullptr));
  if (!pipeline_) throw EMCIDeviceError(kMissingPluginText + std::string("playbin"));
  g_object_set(pipeline_.get(), "uri", uri.c_str(), nullptr);
  if (!HasDisplay()) {
    // Pictures go nowhere, but at the stream's pace, so a video still plays its sound in time.
    GstElementPtr sink = AdoptElement(gst_element_factory_make("fakesink", nullptr));
    if (sink) {
      g_object_set(sink.get(), "sync", TRUE, nullptr);
      g_object_set(pipeline_.get(), "video-sink", sink.get(), nullptr);
    }
  }
  bus_.reset(gst_element_get_bus(pipeline_.get()));
  clock_seen_ns_ = GST_CLOCK_TIME_NONE;
  clock_lost_ = false;
}

// Goes to PAUSED and waits, bounded, until the first frames are ready or the stream fails.
void PlaybinDevice::Preroll() {
  const GstStateChangeReturn ret = gst_element_set_state(pipeline_.get(), GST_STATE_PAUSED);
  if (ret == GST_STATE_CHANGE_FAILURE) {
    Pump();
    throw EMCIDeviceError(FailureText());
  }
  if (ret == GST_STATE_CHANGE_ASYNC && !AwaitAsyncDone(kOpenTimeoutUs) && !failed_ && missing_.empty())
    throw EMCIDeviceError(kNoResponseText);
  Pump();
  if (failed_ || !missing_.empty()) throw EMCIDeviceError(FailureText());
  // Positions count from where the prerolled stream stands, so the start reads 0.
  gint64 start = 0;
  if (gst_element_query_position(pipeline_.get(), GST_FORMAT_TIME, &start) && start > 0) origin_ns_ = start;
  // The AU parser turns a seek with no end into a segment that ends where it starts.
  seek_to_end_ = ContainsElementOf(pipeline_.get(), "auparse");
}

// Handles the bus until the pipeline has finished its state change or seek, for at most `timeout_us`;
// false when it has not (failed, a plugin missing, or no answer in time).
bool PlaybinDevice::AwaitAsyncDone(gint64 timeout_us) {
  const gint64 deadline = g_get_monotonic_time() + timeout_us;
  for (;;) {
    const gint64 left = deadline - g_get_monotonic_time();
    if (left <= 0) return false;
    GstMessagePtr msg(gst_bus_timed_pop(bus_.get(), left * GST_USECOND));
    if (!msg) continue;
    const bool done = GST_MESSAGE_TYPE(msg.get()) == GST_MESSAGE_ASYNC_DONE &&
                      GST_MESSAGE_SRC(msg.get()) == GST_OBJECT(pipeline_.get());
    Handle(msg.get());
    if (failed_ || !missing_.empty()) return false;
    if (done) return true;
  }
}

std::string PlaybinDevice::FailureText() const {
  if (!missing_.empty()) {
    std::string text = kMissingPluginText;
    for (size_t i = 0; i < missing_.size(); ++i) text += (i ? ", " : "") + missing_[i];
    return text;
  }
  return error_text_;
}

// Tears the pipeline down and forgets what it told; the open file stays.
void PlaybinDevice::DropPipeline() {
  if (pipeline_) SetState(GST_STATE_NULL);
  bus_.reset();
  pipeline_.reset();
  want_ = Want::kStopped;
  ended_ = failed_ = seeking_ = false;
  duration_ns_ = -1;
  position_ns_ = 0;
  origin_ns_ = 0;
  error_text_.clear();
  unreported_.clear();
  missing_.clear();
}

void PlaybinDevice::Close() {
  DropPipeline();
  file_.reset();
  clock_lost_ = seek_to_end_ = false;
  settle_until_us_ = 0;
  clock_seen_ns_ = GST_CLOCK_TIME_NONE;
}

void PlaybinDevice::Pump() {
  if (!bus_) return;
  read_at_us_ = g_get_monotonic_time();
  while (GstMessagePtr msg{gst_bus_pop(bus_.get())}) Handle(msg.get());
}

// Readings take in news from the stream at most every so often, so the readings one tick makes
// together agree: an end arriving between them would otherwise read as a stop with repeat on.
void PlaybinDevice::PumpForReading() {
  if (g_get_monotonic_time() - read_at_us_ >= kReadingsAgreeUs) Pump();
}

void PlaybinDevice::Handle(GstMessage* msg) {
  switch (GST_MESSAGE_TYPE(msg)) {
    case GST_MESSAGE_ERROR: {
      GError* raw = nullptr;
      gchar* debug = nullptr;
      gst_message_parse_error(msg, &raw, &debug);
      GErrorPtr err(raw);
      GCharPtr debug_owner(debug);
      if (!failed_) error_text_ = err && err->message ? err->message : "";
      if (!failed_ && want_ == Want::kPlaying) unreported_ = error_text_;
      failed_ = true;
      want_ = Want::kStopped;
      seeking_ = false;
      break;
    }
    case GST_MESSAGE_EOS: {
      // Posted before a seek to the start flushed the stream: the end of the pass before.
      if (seeking_) break;
      // The end position stands in for a duration the stream never told.
      gint64 pos = -1;
      if (gst_element_query_position(pipeline_.get(), GST_FORMAT_TIME, &pos) && pos >= 0)
        position_ns_ = std::max<gint64>(pos - origin_ns_, 0);
      // Park the pipeline so a following seek to the start does not set it running by itself.
      ended_ = true;
      want_ = Want::kStopped;
      SetState(GST_STATE_PAUSED);
      break;
    }
    case GST_MESSAGE_DURATION_CHANGED:
      duration_ns_ = -1;
      break;
    case GST_MESSAGE_ASYNC_DONE:
      if (GST_MESSAGE_SRC(msg) != GST_OBJECT(pipeline_.get())) break;
      seeking_ = false;
      // A stream prerolled while it is wanted running starts now.
      if (want_ == Want::kPlaying) settle_until_us_ = clock_moved_at_us_ = g_get_monotonic_time() + kSettleUs;
      break;
    case GST_MESSAGE_ELEMENT: {
      // A stream nobody can decode would play as silence or a blank; say what is missing instead.
      const GstStructure* s = gst_message_get_structure(msg);
      if (!s || !gst_structure_has_name(s, "missing-plugin")) break;
      const gchar* type = gst_structure_get_string(s, "type");
      if (!type || std::strcmp(type, "decoder") != 0) break;
      const gchar* name = gst_structure_get_string(s, "name");
      missing_.push_back(name ? name : "decoder");
      break;
    }
    default:
      break;
  }
}

// Sets the stream running; the clock is left alone while the sound server's stream starts.
void PlaybinDevice::Run() {
  SetState(GST_STATE_PLAYING);
  want_ = Want::kPlaying;
  settle_until_us_ = clock_moved_at_us_ = position_moved_at_us_ = g_get_monotonic_time() + kSettleUs;
}

void PlaybinDevice::Play() {
  Pump();
  if (failed_) throw EMCIDeviceError(FailureText());
  if (ended_) return;  // nothing left to play until a rewind
  Run();
}

void PlaybinDevice::Stop() {
  Pump();
  if (want_ != Want::kStopped) SetState(GST_STATE_PAUSED);
  want_ = Want::kStopped;
}

void PlaybinDevice::Pause() {
  Pump();
  if (want_ != Want::kPlaying) return;
  SetState(GST_STATE_PAUSED);
  want_ = Want::kPaused;
}

void PlaybinDevice::Resume() {
  Pump();
  if (want_ != Want::kPaused) return;
  Run();
}

// Back to the start on the open pipeline, so the sound server's stream is kept and the next pass
// sounds at once; the file stays open, so a medium whose name was deleted or replaced goes on.
void PlaybinDevice::Rewind() {
  Pump();
  if (want_ == Want::kPlaying) SetState(GST_STATE_PAUSED);
  want_ = Want::kStopped;
  unreported_.clear();
  // Waited for, so a stream that cannot start again says so here rather than later, silently.
  if (!failed_ && !file_->Changed() && !ClockLost() && SeekToStart() && AwaitAsyncDone(kSeekTimeoutUs))
    return;
  if (seeking_ && !failed_ && missing_.empty()) return;  // slow to settle; the position reads 0 meanwhile
  Restart();
}

bool PlaybinDevice::SeekToStart() {
  // Sound written at once after the flush would land where the sound server has already passed.
  gst_pipeline_set_latency(GST_PIPELINE(pipeline_.get()), kRestartLatencyNs);
  gint64 stop = -1;
  if (seek_to_end_) {
    gint64 d = -1;
    if (!gst_element_query_duration(pipeline_.get(), GST_FORMAT_TIME, &d) || d < 0) return false;
    stop = origin_ns_ + d + GST_SECOND;
  }
  if (!gst_element_seek(pipeline_.get(), 1.0, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, GST_SEEK_TYPE_SET, 0,
                        stop < 0 ? GST_SEEK_TYPE_NONE : GST_SEEK_TYPE_SET, stop))
    return false;
  ended_ = false;
  seeking_ = true;
  position_ns_ = 0;
  return true;
}

// Starts over on a fresh pipeline and waits for it, for when the stream failed, cannot seek, the
// file changed or the clock was lost. Throws with the reason when the file no longer plays; the
// medium then stays open, failed, at the start.
void PlaybinDevice::Restart() {
  const std::string uri = file_->RestartUri();
  const gint64 duration = duration_ns_;
  file_->Accept();
  DropPipeline();
  try {
    Build(uri);
    Preroll();
  } catch (const EMCIDeviceError& e) {
    if (pipeline_) SetState(GST_STATE_NULL);
    failed_ = true;
    error_text_ = e.Message();
    missing_.clear();
    duration_ns_ = duration;
    throw;
  }
}

// Whether the pipeline's clock was lost: it leapt far ahead of the wall clock since it was last read,
// or stands still while the stream runs. Either way it then holds that time, and the stream would
// never move again.
bool PlaybinDevice::ClockLost() {
  if (clock_lost_ || Settling()) return clock_lost_;
  const GstClockPtr clock(gst_element_get_clock(pipeline_.get()));
  if (!clock) return false;
  const GstClockTime now = gst_clock_get_time(clock.get());
  const gint64 wall = g_get_monotonic_time();
  if (GST_CLOCK_TIME_IS_VALID(clock_seen_ns_) && GST_CLOCK_TIME_IS_VALID(now)) {
    const GstClockTime elapsed = static_cast<GstClockTime>(wall - clock_seen_at_us_) * GST_USECOND;
    if (now > clock_seen_ns_ + elapsed + kClockLeapNs) clock_lost_ = true;
    if (now > clock_seen_ns_)
      clock_moved_at_us_ = std::max(clock_moved_at_us_, wall);
    else if (want_ == Want::kPlaying && !seeking_ && wall - clock_moved_at_us_ > kClockStillUs)
      clock_lost_ = true;
  }
  clock_seen_ns_ = now;
  clock_seen_at_us_ = wall;
  return clock_lost_;
}

// A stream that stalled stops with an error, told once by the next reading of the length, as an
// error the stream itself raised would be.
void PlaybinDevice::WatchForStall(gint64 was_ns) {
  if (want_ != Want::kPlaying || seeking_ || Settling()) return;
  const gint64 now = g_get_monotonic_time();
  if (position_ns_ != was_ns) {
    position_moved_at_us_ = now;
  } else if (now - position_moved_at_us_ > kStalledUs) {
    SetState(GST_STATE_PAUSED);
    want_ = Want::kStopped;
    failed_ = true;
    error_text_ = unreported_ = kStalledText;
  }
}

TMPModes PlaybinDevice::Mode() {
  PumpForReading();
  if (!pipeline_) return TMPModes::mpNotReady;
  switch (want_) {
    case Want::kPlaying:
      return TMPModes::mpPlaying;
    case Want::kPaused:
      return TMPModes::mpPaused;
    case Want::kStopped:
      break;
  }
  return TMPModes::mpStopped;
}

// An error that stopped the stream while it played is raised once, by the reading of the length the
// tick makes first; the tick after it finds the medium stopped where it was.
int64_t PlaybinDevice::Length() {
  PumpForReading();
  if (!unreported_.empty()) {
    const std::string text = std::move(unreported_);
    unreported_.clear();
    throw EMCIDeviceError(text);
  }
  return LengthMs();
}

int64_t PlaybinDevice::LengthMs() {
  if (!pipeline_) return 0;
  if (duration_ns_ < 0) {
    gint64 d = -1;
    if (gst_element_query_duration(pipeline_.get(), GST_FORMAT_TIME, &d) && d >= 0) duration_ns_ = d;
  }
  if (duration_ns_ >= 0) return ToMs(duration_ns_);
  return ended_ ? ToMs(position_ns_) : kUnknownLengthMs;
}

int64_t PlaybinDevice::Position() {
  PumpForReading();
  if (!pipeline_) return 0;
  if (ClockLost() && want_ == Want::kPlaying) {
    // Played on from the start on a fresh pipeline; if the file no longer plays, it reads stopped
    // where it was.
    const gint64 was = position_ns_;
    const gint64 moved_at = position_moved_at_us_;  // a stall the fresh pipeline keeps is still one
    try {
      Restart();
      Run();
      position_moved_at_us_ = moved_at;
    } catch (const EMCIDeviceError& e) {
      position_ns_ = was;
      unreported_ = e.Message();
    }
  }
  const int64_t length = LengthMs();
  // The last sample's timestamp rarely equals the duration (short for AU, past it for MP3), but a
  // medium that has played to its end is at its length.
  if (ended_) return length;
  gint64 pos = -1;
  const gint64 was = position_ns_;
  if (!seeking_ && !failed_ && !Settling() &&
      gst_element_query_position(pipeline_.get(), GST_FORMAT_TIME, &pos) && pos >= 0)
    position_ns_ = std::max<gint64>(pos - origin_ns_, 0);
  WatchForStall(was);
  // Short of the end until the stream says it has ended: a stream that has run past its length (an
  // MP3's last frame) is still sounding, and the tick must not start it again over its own end.
  return std::clamp<int64_t>(ToMs(position_ns_), 0, std::max<int64_t>(length - 1, 0));
}

}  // namespace

std::unique_ptr<MediaDevice> MakeGstDevice() {
  return std::make_unique<PlaybinDevice>();
}
