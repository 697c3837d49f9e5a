// The 300 ms tick: elapsed time, and the end of a medium with or without repeat.
#include <string>

#include "ui/Unit1.h"

// mm:ss with at least two minute digits and no upper bound.
std::string TForm1::TimeText(int32_t ms) {
  const int32_t minutes = (ms / 1000) / 60;
  const int32_t seconds = (ms / 1000) % 60;
  return std::to_string(minutes / 10) + std::to_string(minutes % 10) + ":" + std::to_string(seconds / 10) +
         std::to_string(seconds % 10);
}

void TForm1::Timer1Timer(TObject*) {
  try {
    // Told on every tick, so a pass that repeats follows the one before at once, in the player.
    MP->SetRepeat(SpeedButton5->Down());
    const int32_t p1 = MP->Position();
    const int32_t len = MP->Length();
    if (p1 == len) {
      if (SpeedButton5->Down()) {
        MP->SetNotify(false);
        MP->Previous();
        MP->SetNotify(true);
        MP->Play();
        Label2->SetCaption("00:00");
        emit MediumRestarted();
      } else {
        ApplyStoppedLook();
        Timer1->SetEnabled(false);
      }
    }
    const int32_t p2 = MP->Position();
    if (p2 != 0 && MP->Mode() == TMPModes::mpStopped) {
      ApplyStoppedLook();
      Timer1->SetEnabled(false);
    }
    MP->SetTimeFormat(TMPTimeFormats::tfMilliseconds);
    // One reading for both fields, so a minute boundary cannot show the old minute with the new second.
    Label2->SetCaption(TimeText(MP->Position()));
  } catch (...) {
    // The medium stopped with an error (it stalled, or its file was cut or rewritten and cannot be
    // played again): say why and stop, rather than show a "PLAY" that plays nothing. A stream that
    // stalled at its start reads stopped at 0, which the rule above does not take for a stop.
    ApplyStoppedLook();
    Timer1->SetEnabled(false);
    throw;
  }
}

// The player hears of repeat at once: a pass already on its way is not to be heard once it is off.
void TForm1::SpeedButton5Click(TObject*) {
  MP->SetRepeat(SpeedButton5->Down());
}

void TForm1::MPNotify(TObject*) {}
