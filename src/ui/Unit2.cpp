/*
 * The about box: the constructor builds a panel with the icon, name, version and credit labels and
 * two flat read-only edits, plus an OK button that closes the dialog. Each showing moves the box
 * onto the main window's top-left corner, focuses OK and takes the application's icon.
 * SpeedButton7Click on the main window makes a new box for each press, runs it modally and
 * releases it once the modal run has returned.
 */
#include "ui/Unit2.h"

#include "platform/fonts.h"
#include "ui/Unit1.h"

TForm2* Form2 = nullptr;

namespace {

// Read-only, so the text can still be selected but not changed; frameless and transparent, so on
// the panel it looks like a label.
void MakeFlatReadOnly(TEdit* e) {
  e->setReadOnly(true);
  e->setFrame(false);
  e->setStyleSheet(QStringLiteral("background: transparent;"));
}

}  // namespace

TForm2::TForm2(TForm1* owner) : TForm(owner), main_(owner) {
  setObjectName("Form2");
  setWindowTitle(QStringLiteral("about"));
  SetFixedClient(241, 155);
  // Children are owned by the dialog and its panel.
  Panel1 = Place<TPanel>(this, "Panel1", 0, 0, 241, 121);
  Panel1->SetBevels(TBevelCut::bvRaised, TBevelCut::bvLowered);
  Button1 = Place<TButton>(this, "Button1", 0, 128, 241, 25);
  Button1->SetCaption("OK");
  Button1->SetDefault(true);
  Button1->OnClick = Application->Handler([this](TObject* s) { Button1Click(s); });
  Image1 = Place<TImage>(Panel1, "Image1", 8, 8, 32, 32);
  Label1 = Place<TLabel>(Panel1, "Label1", 56, 8, 161, 33);
  Label1->SetCaption("Kestrune 2");
  Label1->setFont(NamedFont("Comic Sans MS", 24));
  Label2 = Place<TLabel>(Panel1, "Label2", 176, 40, 57, 17);
  Label2->SetCaption("Ver.1.00");
  Label2->setFont(NamedFont(kFormFontFamily, 16));
  // Unlike the placed labels, its size comes from its text: the font is set before adjustSize, or
  // the size would be measured with the default font.
  Label3 = new TLabel(Panel1);
  Label3->setObjectName("Label3");
  Label3->setFont(NamedFont(kFormFontFamily, 13));
  Label3->SetCaption("(C) 2026 Kestrune 2 team");  // fits where the layout puts it
  Label3->move(56, 64);
  Label3->adjustSize();
  Edit1 = Place<TEdit>(Panel1, "Edit1", 8, 88, 225, 12);
  Edit1->SetText("https://kestrune2.example.org/");
  MakeFlatReadOnly(Edit1);
  Edit2 = Place<TEdit>(Panel1, "Edit2", 104, 104, 121, 12);
  Edit2->SetText("ks2@kestrune2.example.org");
  MakeFlatReadOnly(Edit2);
  setTabOrder(Button1, Edit1);
  setTabOrder(Edit1, Edit2);
  // Runs at every showing, not only the first, so the position follows the main window wherever it
  // has moved.
  OnShow = [this](TObject* s) { FormShow(s); };
}

void TForm2::FormShow(TObject*) {
  SetTop(main_->Top());
  SetLeft(main_->Left());
  Button1->setFocus();
  // Taken at each showing rather than at construction.
  Image1->SetPicture(Application->Icon());
}

void TForm2::Button1Click(TObject*) {
  Close();
}

void TForm1::SpeedButton7Click(TObject*) {
  Form2 = new TForm2(this);  // owned by the main window until released
  // Release comes only after ShowModal has returned, that is after Button1Click or another close
  // has ended the dialog.
  Form2->ShowModal();
  Form2->Release();
}
