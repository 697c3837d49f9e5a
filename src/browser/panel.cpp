// The browser's own handlers: drive choice with recovery, the file list's extent, refresh.
#include "ui/Unit1.h"

void TForm1::AdjustFileListExtent() {}
void TForm1::DLBChange(TObject*) { AdjustFileListExtent(); }
void TForm1::DCBChange(TObject*) {}
void TForm1::SpeedButton6Click(TObject*) {}
