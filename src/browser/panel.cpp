// The browser's own handlers: drive choice with recovery, the file list's extent, refresh.
#include "ui/Unit1.h"

void TForm1::AdjustFileListExtent() {
  FLB->SetHorizontalExtent(FLB->WidestEntryWidth(font()) + 5);
}

void TForm1::DLBChange(TObject*) {
  AdjustFileListExtent();
}

void TForm1::DCBChange(TObject*) {
  try {
    DLB->SetDrive(DCB->Drive());
  } catch (...) {
    ShowMessage("ドライブ開けません");
    // Back to the drive still shown; this runs DCBChange once more, which finds nothing to do.
    DCB->SetDrive(DLB->Drive());
  }
}

void TForm1::SpeedButton6Click(TObject*) {
  FLB->Update();  // a directory that is gone ends the refresh here, both lists as they were
  DLB->Update();
  AdjustFileListExtent();
}
