// The about box.
#pragma once

#include "platform/controls.h"
#include "platform/forms.h"

class TForm1;

// The main window it is given owns it, and main_ keeps that window so each showing can be placed
// at its corner.
class TForm2 : public TForm {
  Q_OBJECT
 public:
  explicit TForm2(TForm1* owner);
  TPanel* Panel1;
  TButton* Button1;
  TImage* Image1;
  TLabel* Label1;
  TLabel* Label2;
  TLabel* Label3;
  TEdit* Edit1;
  TEdit* Edit2;
  void FormShow(TObject* Sender);
  void Button1Click(TObject* Sender);

 private:
  TForm1* main_;
};

extern TForm2* Form2;
