// What a playback engine must offer the media player. One medium at a time; all calls on the GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/classes.h"

enum class TMPModes { mpNotReady, mpStopped, mpPlaying, mpRecording, mpSeeking, mpPaused, mpOpen };

// A device failure; the text is what the user sees.
class EMCIDeviceError : public Exception {
 public:
  using Exception::Exception;
};

class MediaDevice {
 public:
  virtual ~MediaDevice() = default;
  // How the device waits for a long job of its own: returns once `done` holds, keeping the program
  // answering meanwhile. The player provides it; without one the device simply blocks.
  using Waiter = std::function<void(const std::function<bool()>& done)>;
  virtual void SetWaiter(Waiter) {}
  // Whether repeat is on. A device that can may then go on into the next pass by itself, with no
  // gap; it still reads as at its end (Position equals Length) once for each pass, from when that end
  // is heard until the rewind that answers it, which then leaves the next pass playing. Turned off
  // before that rewind, the medium stops there and reads ended.
  virtual void SetRepeat(bool) {}
  // Closes what is open, then opens the file (byte path) at its start, not playing.
  // Throws EMCIDeviceError with a description; nothing is open afterwards.
  virtual void Open(const std::string& path) = 0;
  virtual void Close() = 0;  // never throws
  virtual bool IsOpen() const = 0;
  // The calls below are made only while a medium is open.
  virtual void Play() = 0;    // from the current position, returns at once
  virtual void Stop() = 0;    // halts, keeps the position
  virtual void Pause() = 0;   // playing -> paused
  virtual void Resume() = 0;  // paused -> playing from the paused position
  virtual void Rewind() = 0;  // to the start
  // Lets go of the file and the sound device while stopped or ended, so the file's disk can be
  // unmounted; the medium stays open where it stood and the next rewind or play opens the file again.
  virtual void Release() {}
  virtual TMPModes Mode() = 0;
  // Milliseconds; Position is within [0, Length] and equals Length once the medium has ended.
  virtual int64_t Position() = 0;
  virtual int64_t Length() = 0;
  // The length as far as it is known, for onlookers such as the desktop's media keys: unlike
  // Length it never raises the failure the tick is to report.
  virtual int64_t KnownLength() = 0;
  // Likewise the position: read without looking after the stream (no recovery, no stall watch).
  virtual int64_t KnownPosition() { return Position(); }
};
