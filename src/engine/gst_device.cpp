// The GStreamer engine: one pipeline per open medium. The GUI thread reads the bus and the position
// and answers at once; whatever can block (start-up, prerolling, state changes, seeks, teardown) runs
// on the engine's worker while the program goes on answering through the player's waiter.
#include "engine/gst_device.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <optional>
#include <utility>

#include "engine/gst_setup.h"
#include "engine/media_file.h"
#include "engine/pipeline.h"
#include "engine/stream_watch.h"
#include "engine/worker.h"

namespace {

// Readings closer together than this share one look at the stream.
constexpr gint64 kReadingsAgreeUs = 50 * 1000;
// A seek to the start settles in milliseconds; past this the engine goes on without waiting.
constexpr gint64 kSeekTimeoutUs = 2 * G_USEC_PER_SEC;
// What Length reads while the stream does not know its duration yet (an MP3 without a VBR header
// learns it while playing): longer than anything played, so the start is never taken for the end.
constexpr int64_t kUnknownLengthMs = std::numeric_limits<int32_t>::max();

constexpr const char* kStalledText = "ファイルを再生できません (応答がありません)";

int64_t ToMs(gint64 ns) {
  return ns / static_cast<gint64>(GST_MSECOND);
}

class PlaybinDevice : public MediaDevice {
 public:
  PlaybinDevice() : display_(HasDisplay()) {}
  ~PlaybinDevice() override { Close(); }

  void SetWaiter(Waiter w) override { wait_ = std::move(w); }
  void SetRepeat(bool on) override;
  void Open(const std::string& path) override;
  void Close() override;
  bool IsOpen() const override { return open_; }
  void Play() override;
  void Stop() override;
  void Pause() override;
  void Resume() override;
  void Rewind() override;
  void Release() override;
  TMPModes Mode() override;
  int64_t Position() override;
  int64_t Length() override;
  int64_t KnownLength() override;
  int64_t KnownPosition() override;

 private:
  enum class Want { kStopped, kPaused, kPlaying };

  // Runs a job that may block on the worker. Meanwhile the GUI thread leaves the pipeline and the file
  // to the job, and onlookers read what was last read.
  void OnWorker(const std::function<void()>& job);
  void Pump();
  void PumpForReading();
  // Raises, once, an error that stopped the stream while it played.
  void RaiseUnreported();
  void Take(unsigned news);
  void Run();
  void Start(const std::string& uri, gint64 size);
  void Restart();
  void Reopen();
  void Recover();
  void Stall();
  void Drop();
  void Lose();
  int64_t LengthMs();
  int64_t ReadPositionMs();
  int64_t HeldPositionMs() const;
  bool EndHeard();

  EngineWorker worker_;  // first made, last gone: it finishes the teardowns handed to it
  Waiter wait_;
  const bool display_;
  bool open_ = false;     // a medium is open, though it may have let go of its file
  bool busy_ = false;     // a job of the worker has the pipeline and the file
  bool stalled_ = false;  // the stream stood still for good; only a fresh pipeline plays it
  std::string path_;
  std::optional<MediaFile> file_;       // none while released
  std::shared_ptr<Pipeline> pipeline_;  // likewise
  StreamWatch watch_;
  Want want_ = Want::kStopped;
  gint64 read_at_us_ = 0;   // when the bus was last read
  gint64 position_ns_ = 0;  // the last position read, kept for when the stream cannot answer
  int64_t length_ms_ = 0;   // the last length read, what a released medium reads
  // A stream that never tells its duration is as long as its end showed, on the passes after too,
  // a fresh pipeline's included (-1: not ended yet).
  int64_t learned_ms_ = -1;
  std::string unreported_;           // an error that stopped the stream while it played, not yet told
  std::optional<PictureLook> look_;  // of the picture window, when the engine makes it
  // Repeat is on: a stream of sound alone goes on into its next pass by itself. Read by the worker
  // when it makes a pipeline, while the program may be answering a tick.
  std::atomic<bool> repeat_{false};
  // The tick was told a pass had ended: its rewind is the start of the next pass, which already plays.
  bool end_told_ = false;
  gint64 known_ns_ = 0;  // the position an onlooker was last told
};

void PlaybinDevice::OnWorker(const std::function<void()>& job) {
  struct Busy {
    bool& flag;
    explicit Busy(bool& f) : flag(f) { flag = true; }
    ~Busy() { flag = false; }
  } busy(busy_);
  worker_.Run(job, wait_);
  // Repeat clicked while the job ran reaches the stream now.
  if (pipeline_) pipeline_->SetLooping(repeat_);
}

void PlaybinDevice::Open(const std::string& path) {
  Close();
  // Read here, on the program's own thread: the program's class and icon, for the picture window.
  if (display_ && OnX11()) look_ = PictureLook::ForFile(path);
  try {
    OnWorker([&] {
      EnsureGstInit();
      file_.emplace(path);
      Start(file_->Uri(), file_->Size());
    });
  } catch (...) {
    Close();
    throw;
  }
  path_ = path;
  open_ = true;
  length_ms_ = LengthMs();
}

// On the worker: a fresh pipeline, prerolled at the start.
void PlaybinDevice::Start(const std::string& uri, gint64 size) {
  watch_.Forget();
  stalled_ = false;
  pipeline_ = std::make_shared<Pipeline>(uri, size, display_, look_ ? &*look_ : nullptr);
  pipeline_->SetLooping(repeat_);
  pipeline_->Preroll();
}

void PlaybinDevice::SetRepeat(bool on) {
  repeat_ = on;
  if (!busy_ && pipeline_) pipeline_->SetLooping(on);
}

// Whether a pass's end has been heard and not yet answered by a rewind: the medium reads as at its
// end, so the tick sees the end once for each pass. Repeat turned off meanwhile: the next pass has
// begun, and stops now; the medium has ended there.
bool PlaybinDevice::EndHeard() {
  if (busy_ || !pipeline_ || want_ != Want::kPlaying || pipeline_->HeardEnds() == 0) return false;
  watch_.Stalled(true, false);  // a pass came round: the stream moves, whatever the position reads
  if (!repeat_ || pipeline_->CutAtEnd()) {
    OnWorker([&] { pipeline_->SetState(GST_STATE_PAUSED); });
    pipeline_->EndHere();
    want_ = Want::kStopped;
  }
  return true;
}

// On the worker: starts over on a fresh pipeline, for when the stream failed, cannot seek, the file
// changed or the clock was lost. Throws with the reason when the file no longer plays.
void PlaybinDevice::Restart() {
  const std::string uri = file_->RestartUri();
  file_->Accept();
  pipeline_.reset();
  Start(uri, file_->Size());
}

// A released medium takes up its file again, by name, at the start. What stopped the stream it let go
// of is no news of the fresh one: a failure told by a later tick would stop a medium that plays.
void PlaybinDevice::Reopen() {
  unreported_.clear();
  try {
    OnWorker([&] {
      file_.emplace(path_);
      Start(file_->Uri(), file_->Size());
    });
  } catch (...) {
    Lose();
    throw;
  }
  want_ = Want::kStopped;
  position_ns_ = 0;
}

// Hands the pipeline to the worker to be torn down there, after the jobs before it.
void PlaybinDevice::Drop() {
  if (pipeline_) worker_.Post([p = std::move(pipeline_)]() mutable { p.reset(); });
  pipeline_.reset();
}

// The stream could not go on: the medium stays open, released, where it stood.
void PlaybinDevice::Lose() {
  Drop();
  file_.reset();
  want_ = Want::kStopped;
  end_told_ = false;
}

void PlaybinDevice::Close() {
  Lose();
  open_ = stalled_ = false;
  path_.clear();
  position_ns_ = known_ns_ = 0;
  length_ms_ = 0;
  look_.reset();
  learned_ms_ = -1;
  unreported_.clear();
}

void PlaybinDevice::Release() {
  if (busy_ || !pipeline_) return;
  Pump();
  if (want_ != Want::kStopped) return;
  position_ns_ = ReadPositionMs() * GST_MSECOND;
  length_ms_ = LengthMs();
  Lose();
}

void PlaybinDevice::Pump() {
  if (busy_ || !pipeline_) return;
  read_at_us_ = g_get_monotonic_time();
  Take(pipeline_->Pump());
}

void PlaybinDevice::RaiseUnreported() {
  if (unreported_.empty()) return;
  const std::string text = std::move(unreported_);
  unreported_.clear();
  throw EMCIDeviceError(text);
}

// Readings take in news from the stream at most every so often, so the readings one tick makes
// together agree: an end arriving between them would otherwise read as a stop with repeat on.
void PlaybinDevice::PumpForReading() {
  if (g_get_monotonic_time() - read_at_us_ >= kReadingsAgreeUs) Pump();
}

void PlaybinDevice::Take(unsigned news) {
  if (news & Pipeline::kFailed) {
    if (want_ == Want::kPlaying) unreported_ = pipeline_->PlayingFailureText();
    want_ = Want::kStopped;
  }
  if (news & Pipeline::kEnded) {
    // Parked, so a following seek to the start does not set it running by itself.
    want_ = Want::kStopped;
    worker_.Post([p = pipeline_] { p->SetState(GST_STATE_PAUSED); });
  }
  // The user closed the picture window: the medium stops there, as with the stop button.
  if ((news & Pipeline::kPictureClosed) && want_ != Want::kStopped) {
    want_ = Want::kStopped;
    worker_.Post([p = pipeline_] { p->SetState(GST_STATE_PAUSED); });
  }
  // A stream prerolled while it is wanted running starts now.
  if ((news & Pipeline::kSettled) && want_ == Want::kPlaying) watch_.Settled();
}

// Sets the stream running; the clock is left alone while the sound server's stream starts.
void PlaybinDevice::Run() {
  OnWorker([&] { pipeline_->SetState(GST_STATE_PLAYING); });
  want_ = Want::kPlaying;
  watch_.Started();
}

void PlaybinDevice::Play() {
  // A picture window the user closed is not shown again: a fresh pipeline makes a new one.
  if (pipeline_ && !busy_ && pipeline_->PictureClosed()) Release();
  if (!pipeline_) {
    // Released: the file again, from where it stood; an ended medium has nothing left to play.
    const int64_t at = HeldPositionMs();
    if (at >= length_ms_ && length_ms_ > 0) return;
    Reopen();
    if (at > 0)
      OnWorker([&] {
        if (pipeline_->Seek(at * GST_MSECOND)) pipeline_->AwaitSettled(kSeekTimeoutUs);
      });
  }
  Pump();
  if (stalled_) throw EMCIDeviceError(kStalledText);
  if (pipeline_->Failed()) throw EMCIDeviceError(pipeline_->PlayingFailureText());
  if (pipeline_->Ended()) return;       // nothing left to play until a rewind
  if (want_ == Want::kPlaying) return;  // a repeat's next pass that already plays
  Run();
}

// Halts where it stands and lets go of the file: the medium reads stopped at that position.
void PlaybinDevice::Stop() {
  if (!pipeline_) return;
  Pump();
  if (want_ != Want::kStopped) OnWorker([&] { pipeline_->SetState(GST_STATE_PAUSED); });
  want_ = Want::kStopped;
  Release();
}

// A failure that stopped the stream before the pause is this call's to tell; an end found here leaves
// the medium stopped.
void PlaybinDevice::Pause() {
  Pump();
  RaiseUnreported();
  if (want_ != Want::kPlaying) return;
  OnWorker([&] { pipeline_->SetState(GST_STATE_PAUSED); });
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
  // Starting over: an error of the pass before is past telling, released medium or not.
  unreported_.clear();
  if (!pipeline_) {
    Reopen();
    return;
  }
  Pump();
  unreported_.clear();
  // With repeat on the next pass already plays, in the same stream and with no gap: nothing to move,
  // unless the file changed under it (cut, rewritten): then it starts over on what the file holds now.
  // Only the tick's answer to the end it read: play pressed meanwhile goes back to the start.
  if (std::exchange(end_told_, false) && EndHeard() && !pipeline_->Ended() && !file_->Changed()) {
    pipeline_->AcknowledgeEnds();
    position_ns_ = 0;
    return;
  }
  const bool running = want_ == Want::kPlaying;
  const bool fresh = stalled_ || pipeline_->Failed() || file_->Changed() ||
                     watch_.ClockLost(pipeline_->Element(), running, pipeline_->Seeking());
  want_ = Want::kStopped;
  position_ns_ = 0;
  try {
    OnWorker([&] {
      if (running) pipeline_->SetState(GST_STATE_PAUSED);
      // Waited for, so a stream that cannot start again says so here rather than later, silently.
      if (!fresh && pipeline_->Seek(0) && pipeline_->AwaitSettled(kSeekTimeoutUs)) return;
      // Slow to settle: the position reads 0 meanwhile, and the stall watch counts the wait.
      if (!fresh && pipeline_->Seeking() && !pipeline_->Failed()) return;
      Restart();
    });
  } catch (...) {
    Lose();
    throw;
  }
}

// The clock was lost while playing: played on from the start on a fresh pipeline; if the file no
// longer plays, the medium reads stopped where it was and the tick tells why.
void PlaybinDevice::Recover() {
  const gint64 was = position_ns_;
  const gint64 moved_at = watch_.MovedAt();  // a stall the fresh pipeline keeps is still one
  try {
    OnWorker([&] {
      Restart();
      pipeline_->SetState(GST_STATE_PLAYING);
    });
    want_ = Want::kPlaying;
    position_ns_ = 0;
    watch_.Started();
    watch_.SetMovedAt(moved_at);
  } catch (const EMCIDeviceError& e) {
    Lose();
    position_ns_ = was;
    unreported_ = e.Message();
  }
}

// A stream that stalled stops with an error, told once by the next reading of the length, as an
// error the stream itself raised would be.
void PlaybinDevice::Stall() {
  worker_.Post([p = pipeline_] { p->SetState(GST_STATE_PAUSED); });
  want_ = Want::kStopped;
  stalled_ = true;
  unreported_ = kStalledText;
}

TMPModes PlaybinDevice::Mode() {
  PumpForReading();
  if (!open_) return TMPModes::mpNotReady;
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
  RaiseUnreported();
  return busy_ ? length_ms_ : LengthMs();
}

int64_t PlaybinDevice::KnownLength() {
  return busy_ ? length_ms_ : LengthMs();
}

int64_t PlaybinDevice::LengthMs() {
  if (!pipeline_) return length_ms_;
  const gint64 d = pipeline_->Duration();
  if (d >= 0) return length_ms_ = ToMs(d);
  if (pipeline_->Ended()) {
    const gint64 end = pipeline_->EndPosition();
    return length_ms_ = learned_ms_ = ToMs(end >= 0 ? end : position_ns_);
  }
  return learned_ms_ >= 0 ? learned_ms_ : kUnknownLengthMs;
}

int64_t PlaybinDevice::HeldPositionMs() const {
  return std::clamp<int64_t>(ToMs(position_ns_), 0, length_ms_);
}

// The position as the stream tells it, without looking after the stream.
int64_t PlaybinDevice::ReadPositionMs() {
  if (!pipeline_) return HeldPositionMs();
  const int64_t length = LengthMs();
  // The last sample's timestamp rarely equals the duration (short for AU, past it for MP3), but a
  // medium that has played to its end is at its length.
  if (pipeline_->Ended()) return length;
  if (!pipeline_->Seeking() && !pipeline_->Failed() && !stalled_ && !watch_.Settling()) {
    const gint64 pos = pipeline_->QueryPosition();
    // Once the next pass is on its way, the sink may answer with its start before the end is heard.
    if (pos >= 0 && !(pipeline_->EndQueued() && pos < position_ns_)) position_ns_ = pos;
  }
  // Short of the end until the stream says it has ended: a stream that has run past its length (an
  // MP3's last frame) is still sounding, and the tick must not start it again over its own end.
  return std::clamp<int64_t>(ToMs(position_ns_), 0, std::max<int64_t>(length - 1, 0));
}

// The tick's reading: it also looks after the running stream (a lost clock, a stall).
int64_t PlaybinDevice::Position() {
  if (busy_) return HeldPositionMs();
  PumpForReading();
  end_told_ = false;
  if (EndHeard()) {
    if (pipeline_->Ended()) return ReadPositionMs();
    end_told_ = true;
    return LengthMs();
  }
  if (pipeline_ && want_ == Want::kPlaying &&
      watch_.ClockLost(pipeline_->Element(), true, pipeline_->Seeking()))
    Recover();
  const gint64 was = position_ns_;
  const int64_t ms = ReadPositionMs();
  if (pipeline_ && want_ == Want::kPlaying && watch_.Stalled(position_ns_ != was, pipeline_->Seeking()))
    Stall();
  return ms;
}

int64_t PlaybinDevice::KnownPosition() {
  if (busy_ || !pipeline_) return HeldPositionMs();
  const int64_t length = LengthMs();
  if (pipeline_->Ended() || (want_ == Want::kPlaying && pipeline_->HeardEnds() > 0)) return length;
  gint64 pos = pipeline_->Seeking() ? -1 : pipeline_->QueryPosition();
  // Once the next pass is on its way the sink may answer with its start before the end is heard: the
  // reading stands until the end is.
  if (pipeline_->EndQueued()) pos = std::max({pos, position_ns_, known_ns_});
  if (pos >= 0) known_ns_ = pos;
  return std::clamp<int64_t>(ToMs(pos >= 0 ? pos : position_ns_), 0, std::max<int64_t>(length - 1, 0));
}

}  // namespace

std::unique_ptr<MediaDevice> MakeGstDevice() {
  return std::make_unique<PlaybinDevice>();
}
