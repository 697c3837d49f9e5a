/*
 * The options dialog: one radio group picks the start-directory rule, the other the filter set.
 * Each showing places it on the main window's corner and loads both groups from the main window's
 * current modes. OK applies the filter to FCB, writes both item indexes back with SetModes and
 * closes. SpeedButton4Click creates a new dialog for each press, shows it modally and releases it.
 */
#include "ui/Unit3.h"

#include "browser/play_filters.h"
#include "ui/Unit1.h"

TForm3* Form3 = nullptr;

TForm3::TForm3(TForm1* owner) : TForm(owner), main_(owner) {
  setObjectName("Form3");
  setWindowTitle(QStringLiteral("設定"));
  SetFixedClient(298, 91);
  RG1 = Place<TRadioGroup>(this, "RG1", 0, 0, 145, 49);
  RG1->SetCaption("起動時のディレクトリ");
  RG1->SetItems({"終了時のディレクトリ", "ks2のあるディレクトリ"});
  RG1->SetItemIndex(0);
  RG2 = Place<TRadioGroup>(this, "RG2", 152, 0, 145, 49);
  RG2->SetCaption("フィルター");
  RG2->SetItems({"デフォルト", "拡張"});
  RG2->SetItemIndex(0);
  Button1 = Place<TButton>(this, "Button1", 24, 56, 249, 33);
  Button1->SetCaption("OK");
  Button1->SetDefault(true);
  Button1->OnClick = Application->Handler([this](TObject* s) { Button1Click(s); });
  setTabOrder(RG1, RG2);
  setTabOrder(RG2, Button1);
  OnShow = [this](TObject* s) { FormShow(s); };
}

void TForm3::FormShow(TObject*) {
  SetTop(main_->Top());
  SetLeft(main_->Left());
  Button1->setFocus();
  // The item indexes are the mode numbers themselves; index 1 of RG1 is the program's directory,
  // which the settings load treats as not restoring the saved one.
  RG1->SetItemIndex(main_->StartDirModeValue());
  RG2->SetItemIndex(main_->FilterModeValue());
}

void TForm3::Button1Click(TObject*) {
  // Any index other than 0 selects the extended filter; the filter takes effect at once, before
  // the modes are stored.
  main_->FCB->SetFilter(RG2->ItemIndex() != 0 ? ExtendedPlayFilter : DefaultPlayFilter);
  main_->SetModes(RG1->ItemIndex(), RG2->ItemIndex());
  Close();
}

void TForm1::SpeedButton4Click(TObject*) {
  Form3 = new TForm3(this);  // owned by the main window until released
  Form3->ShowModal();
  Form3->Release();
}
