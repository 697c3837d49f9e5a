// The options dialog: start-directory rule and filter set.
#pragma once

#include "platform/controls.h"
#include "platform/forms.h"

class TForm1;

class TForm3 : public TForm {
  Q_OBJECT
 public:
  explicit TForm3(TForm1* owner);
  TRadioGroup* RG1;
  TRadioGroup* RG2;
  TButton* Button1;
  void FormShow(TObject* Sender);
  void Button1Click(TObject* Sender);

 private:
  TForm1* main_;
};

extern TForm3* Form3;
