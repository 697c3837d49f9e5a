// Play, pause and stop, and the two looks the transport buttons take.
#include "ui/Unit1.h"

void TForm1::ApplyPlayingLook() {
  SpeedButton1->SetEnabled(true);
  SpeedButton2->SetEnabled(true);
  SpeedButton3->SetEnabled(true);
  SpeedButton2->SetDown(false);
  emit PlaybackChanged();
}

void TForm1::ApplyStoppedLook() {
  Label1->SetCaption("STOP");
  SpeedButton1->SetEnabled(true);
  SpeedButton2->SetEnabled(false);
  SpeedButton3->SetEnabled(false);
  SpeedButton2->SetDown(false);
  emit PlaybackChanged();
}

void TForm1::ShowEnded() {
  ApplyStoppedLook();
  Timer1->SetEnabled(false);
  Label2->SetCaption(TimeText(MP->Position()));
}

void TForm1::SpeedButton1Click(TObject*) {
  if (FLB->ItemIndex() == -1) {
    ShowMessage("選択されてません");
    return;
  }
  Timer1->SetEnabled(false);
  MP->SetRepeat(SpeedButton5->Down());

  // The same file again restarts it from its start, whatever its state. A file whose open failed is
  // not open: it is opened again, so it plays once the cause is gone.
  if (FLB->FileName() == MP->FileName() && MP->IsOpen()) {
    ApplyPlayingLook();
    Label1->SetCaption("Play");
    Label2->SetCaption("00:00");
    try {
      MP->SetNotify(false);
      MP->Previous();
      MP->SetNotify(true);
      MP->Play();
    } catch (...) {
      // The file could not start again (gone, cut, no longer playable): a "Play" over silence would
      // be a lie.
      ApplyStoppedLook();
      throw;
    }
    Timer1->SetEnabled(true);
    emit MediumRestarted();
    return;
  }

  if (MP->Mode() == TMPModes::mpPlaying) {
    MP->Stop();
    MP->Close();
  }
  MP->SetFileName(FLB->FileName());
  MP->SetWait(true);
  try {
    MP->Open();
  } catch (...) {
    // Nothing is open any more; a "PLAY" left standing would be a lie.
    ApplyStoppedLook();
    Label2->SetCaption("00:00");
    throw;
  }
  try {
    ApplyPlayingLook();
    Label1->SetCaption("PLAY");
    Label2->SetCaption("00:00");
    MP->SetNotify(true);
    MP->Play();
    Timer1->SetEnabled(true);
  } catch (...) {
    ShowMessage("再生できません");
    SpeedButton1->SetEnabled(true);
    SpeedButton2->SetEnabled(false);
    SpeedButton3->SetEnabled(false);
    SpeedButton2->SetDown(false);
    Label2->SetCaption("00:00");
    Label1->SetCaption("STOP");
    emit PlaybackChanged();
  }
}

void TForm1::SpeedButton2Click(TObject*) {
  if (MP->Mode() == TMPModes::mpPlaying) {
    MP->SetNotify(false);
    try {
      MP->Pause();
    } catch (...) {
      ShowEnded();
      throw;
    }
    if (MP->Mode() != TMPModes::mpPaused) {
      // The medium had ended (or failed) before the pause could take: it reads stopped, as the tick
      // would have shown it.
      ShowEnded();
      return;
    }
    Label1->SetCaption("PAUSE");
    SpeedButton1->SetEnabled(false);
    Timer1->SetEnabled(false);
    emit PlaybackChanged();
    return;
  }
  if (MP->Mode() == TMPModes::mpPaused) {
    SpeedButton1->SetEnabled(true);
    MP->SetNotify(true);
    MP->Pause();
    Label1->SetCaption("PLAY");
    Timer1->SetEnabled(true);
    emit PlaybackChanged();
  }
}

void TForm1::SpeedButton3Click(TObject*) {
  MP->SetNotify(false);
  MP->Stop();
  ApplyStoppedLook();
  Timer1->SetEnabled(false);
}
