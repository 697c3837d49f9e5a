// The GStreamer engine: one playbin per open medium, driven and read on the GUI thread. The bus is
// read in every call, so the engine needs no thread or timer of its own and an idle player sleeps.
#include "platform/gst_device.h"

#include <sys/stat.h>

#include <QGuiApplication>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <vector>

#include "platform/gst_handles.h"
#include "platform/gst_plugin_choice.h"

namespace {

// A file that has not prerolled by then is not going to; the GUI thread must not wait longer.
constexpr gint64 kOpenTimeoutUs = 5 * G_USEC_PER_SEC;

// What Length reads while the stream does not know its duration yet (an MP3 without a VBR header
// learns it while playing): longer than anything played, so the start is never taken for the end.
constexpr int64_t kUnknownLengthMs = std::numeric_limits<int32_t>::max();

constexpr const char* kNotAFileText = "通常のファイルではないため再生できません";
constexpr const char* kNoResponseText = "ファイルを開けません (応答がありません)";
constexpr const char* kMissingPluginText = "再生に必要なプラグインがありません: ";
constexpr const char* kCannotOpenText = "ファイルを開けません: ";

bool EnvSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// Whether a video sink can show a window: a display exists and Qt itself is not running headless.
bool HasDisplay() {
  QString platform;
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    platform = QGuiApplication::platformName();
  else
    platform = QString::fromLocal8Bit(qgetenv("QT_QPA_PLATFORM"));
  if (platform.startsWith(QLatin1String("offscreen")) || platform.startsWith(QLatin1String("minimal")))
    return false;
  return EnvSet("DISPLAY") || EnvSet("WAYLAND_DISPLAY");
}

GstPluginFeaturePtr FindFactory(const char* name) {
  return GstPluginFeaturePtr(gst_registry_find_feature(gst_registry_get(), name, GST_TYPE_ELEMENT_FACTORY));
}
bool HasElementFactory(const char* name) {
  return FindFactory(name) != nullptr;
}
// Keeps the element out of automatic choices (autoplugging, auto sinks).
void Demote(const char* name) {
  if (GstPluginFeaturePtr f = FindFactory(name)) gst_plugin_feature_set_rank(f.get(), GST_RANK_NONE);
}

// Initialised on the first open, so the main window shows before the plugin registry is read.
void EnsureGstInit() {
  static bool done = false;
  if (done) return;
  GError* raw = nullptr;
  if (!gst_init_check(nullptr, nullptr, &raw)) {
    GErrorPtr err(raw);
    throw EMCIDeviceError(err && err->message ? err->message : "");
  }
  // autovideosink must never pick these: the DirectFB sink crashes the process, the KMS sink takes
  // over a second to fail on every open.
  for (const char* name : {"dfbvideosink", "kmssink"}) Demote(name);
  // The AIFF parser races decodebin: every few opens it pushes before its pad is exposed, fails
  // "not-linked" and the open never completes. The libav AIFF demuxer has no such race.
  if (HasElementFactory("avdemux_aiff")) Demote("aiffparse");
  PreferNativeDecoders();
  done = true;
}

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

 private:
  enum class Want { kStopped, kPaused, kPlaying };

  void Preroll();
  void Reload();
  void Pump();
  void Handle(GstMessage* msg);
  std::string FailureText() const;
  void SetState(GstState s) { gst_element_set_state(pipeline_.get(), s); }

  GstElementPtr pipeline_;
  GstBusPtr bus_;
  Want want_ = Want::kStopped;
  bool ended_ = false;              // played to its end: the position is the length
  bool failed_ = false;             // an error stopped the stream
  bool seeking_ = false;            // a flushing seek to the start is settling; the position is 0
  gint64 duration_ns_ = -1;
  gint64 position_ns_ = 0;  // the last position read, kept for when a query cannot answer
  gint64 origin_ns_ = 0;    // the stream time of the start (MPEG program streams begin past 0)
  std::string error_text_;
  std::vector<std::string> missing_;
};

void PlaybinDevice::Open(const std::string& path) {
  Close();
  EnsureGstInit();

  // Anything but a regular file can block the reader (a FIFO waits for a writer in open()) or never
  // end (a device), and playbin's source opens it on this thread.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw EMCIDeviceError(kCannotOpenText + std::string(g_strerror(errno)));
  if (!S_ISREG(st.st_mode)) throw EMCIDeviceError(kNotAFileText);

  std::error_code ec;
  const std::string absolute = std::filesystem::absolute(path, ec).string();
  GError* raw = nullptr;
  GCharPtr uri(g_filename_to_uri(ec ? path.c_str() : absolute.c_str(), nullptr, &raw));
  GErrorPtr uri_error(raw);
  if (!uri) throw EMCIDeviceError(kCannotOpenText + std::string(uri_error ? uri_error->message : ""));

  pipeline_ = AdoptElement(gst_element_factory_make("playbin", nullptr));
  if (!pipeline_) throw EMCIDeviceError(kMissingPluginText + std::string("playbin"));
  g_object_set(pipeline_.get(), "uri", uri.get(), nullptr);
  if (!HasDisplay()) {
    // Pictures go nowhere, but at the stream's pace, so a video still plays its sound in time.
    GstElementPtr sink = AdoptElement(gst_element_factory_make("fakesink", nullptr));
    if (sink) {
      g_object_set(sink.get(), "sync", TRUE, nullptr);
      g_object_set(pipeline_.get(), "video-sink", sink.get(), nullptr);
    }
  }
  bus_.reset(gst_element_get_bus(pipeline_.get()));
  try {
    Preroll();
  } catch (...) {
    Close();
    throw;
  }
}

// Goes to PAUSED and waits, bounded, until the first frames are ready or the stream fails.
void PlaybinDevice::Preroll() {
  const GstStateChangeReturn ret = gst_element_set_state(pipeline_.get(), GST_STATE_PAUSED);
  if (ret == GST_STATE_CHANGE_FAILURE) {
    Pump();
    throw EMCIDeviceError(FailureText());
  }
  if (ret == GST_STATE_CHANGE_ASYNC) {
    const gint64 deadline = g_get_monotonic_time() + kOpenTimeoutUs;
    for (;;) {
      const gint64 left = deadline - g_get_monotonic_time();
      if (left <= 0) throw EMCIDeviceError(kNoResponseText);
      GstMessagePtr msg(gst_bus_timed_pop(bus_.get(), left * GST_USECOND));
      if (!msg) continue;
      const bool done = GST_MESSAGE_TYPE(msg.get()) == GST_MESSAGE_ASYNC_DONE &&
                        GST_MESSAGE_SRC(msg.get()) == GST_OBJECT(pipeline_.get());
      Handle(msg.get());
      if (failed_ || !missing_.empty()) throw EMCIDeviceError(FailureText());
      if (done) break;
    }
  }
  Pump();
  if (failed_ || !missing_.empty()) throw EMCIDeviceError(FailureText());
  // Positions count from where the prerolled stream stands, so the start reads 0.
  gint64 start = 0;
  if (gst_element_query_position(pipeline_.get(), GST_FORMAT_TIME, &start) && start > 0) origin_ns_ = start;
}

std::string PlaybinDevice::FailureText() const {
  if (!missing_.empty()) {
    std::string text = kMissingPluginText;
    for (size_t i = 0; i < missing_.size(); ++i) text += (i ? ", " : "") + missing_[i];
    return text;
  }
  return error_text_;
}

void PlaybinDevice::Close() {
  if (pipeline_) gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
  bus_.reset();
  pipeline_.reset();
  want_ = Want::kStopped;
  ended_ = failed_ = seeking_ = false;
  duration_ns_ = -1;
  position_ns_ = 0;
  origin_ns_ = 0;
  error_text_.clear();
  missing_.clear();
}

void PlaybinDevice::Pump() {
  if (!bus_) return;
  while (GstMessagePtr msg{gst_bus_pop(bus_.get())}) Handle(msg.get());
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
      failed_ = true;
      want_ = Want::kStopped;
      seeking_ = false;
      break;
    }
    case GST_MESSAGE_EOS: {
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
      seeking_ = false;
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

// Starts over from a fresh pipeline, for when the stream failed or cannot seek. Not waited for: the
// position reads 0 until the new pipeline has prerolled.
void PlaybinDevice::Reload() {
  SetState(GST_STATE_NULL);
  Pump();
  ended_ = failed_ = false;
  error_text_.clear();
  missing_.clear();
  duration_ns_ = -1;
  position_ns_ = 0;
  seeking_ = true;
  want_ = Want::kStopped;
  SetState(GST_STATE_PAUSED);
}

void PlaybinDevice::Play() {
  Pump();
  if (ended_ || failed_) return;  // nothing left to play until a rewind
  SetState(GST_STATE_PLAYING);
  want_ = Want::kPlaying;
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
  SetState(GST_STATE_PLAYING);
  want_ = Want::kPlaying;
}

void PlaybinDevice::Rewind() {
  Pump();
  // Back to the start from a fresh preroll, not a flushing seek: after a seek to the start of a short
  // stream the sound server's clock can jump and leave the medium "playing" at 0 for ever, and the
  // end of the pass just finished can arrive after the seek and stop the new one.
  Reload();
}

TMPModes PlaybinDevice::Mode() {
  Pump();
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

int64_t PlaybinDevice::Length() {
  Pump();
  if (!pipeline_) return 0;
  if (duration_ns_ < 0) {
    gint64 d = -1;
    if (gst_element_query_duration(pipeline_.get(), GST_FORMAT_TIME, &d) && d >= 0) duration_ns_ = d;
  }
  if (duration_ns_ >= 0) return ToMs(duration_ns_);
  return ended_ ? ToMs(position_ns_) : kUnknownLengthMs;
}

int64_t PlaybinDevice::Position() {
  Pump();
  if (!pipeline_) return 0;
  const int64_t length = Length();
  // The last sample's timestamp rarely equals the duration (short for AU, past it for MP3), but a
  // medium that has played to its end is at its length.
  if (ended_) return length;
  gint64 pos = -1;
  if (!seeking_ && !failed_ && gst_element_query_position(pipeline_.get(), GST_FORMAT_TIME, &pos) && pos >= 0)
    position_ns_ = std::max<gint64>(pos - origin_ns_, 0);
  return std::clamp<int64_t>(ToMs(position_ns_), 0, length);
}

}  // namespace

std::unique_ptr<MediaDevice> MakeGstDevice() {
  return std::make_unique<PlaybinDevice>();
}
