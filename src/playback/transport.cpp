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

void TForm1::SpeedButton1Click(TObject*) {
  if (FLB->ItemIndex() == -1) {
    ShowMessage("選択されてません");
    return;
  }
  Timer1->SetEnabled(false);

  if (FLB->FileName() == MP->FileName()) {
    // The same file again: restart it from its start, whatever its state.
    ApplyPlayingLook();
    Label1->SetCaption("Play");
    Label2->SetCaption("00:00");
    MP->SetNotify(false);
    MP->Previous();
    MP->SetNotify(true);
    MP->Play();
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
    MP->Pause();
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
