// What the browser's controls show of their texts, read off the window's picture (offscreen, at the
// scale QT_SCALE_FACTOR gives): the drive box's drive, the filter box's entry and every directory
// name of the directory list show whole.
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "browser/play_filters.h"
#include "painted_text.h"
#include "support.h"
#include "ui/Unit1.h"

namespace {

class BrowserText : public ::testing::Test {
 protected:
  void SetUp() override {
    // Capitals, ascenders, descenders and Japanese: the most a row or a box has to hold.
    for (const char* d : {"Bgjpqy", "Hdlkt_(g)", "音楽フォルダ"}) dir_.Mkdir(d);
    auto volumes = std::make_shared<FixedVolumes>(std::vector<Volume>{{"/", ""}, {"/mnt/Jq", "Qgjy 音楽"}});
    form_ = MakeTestWindow(&dev_, volumes);
    form_->DLB->SetDirectory(dir_.path());
    form_->show();
    QApplication::processEvents();
  }
  TempDir dir_;
  ScriptedDevice::State dev_;
  std::unique_ptr<TForm1> form_;
};

// The box's shown entry, each in turn: every drive, and every entry of both filter sets that the
// layout's width holds (the longer ones are cut by the layout itself, at any scale).
TEST_F(BrowserText, TheDriveAndFilterBoxesShowTheirEntryWhole) {
  TDriveComboBox* drives = form_->DCB;
  ASSERT_EQ(drives->count(), 2);
  for (int i = 0; i < drives->count(); ++i) {
    drives->setCurrentIndex(i);
    EXPECT_TRUE(painted::WholeEntry(drives)) << "DCB cuts \"" << drives->currentText().toStdString() << "\"";
  }
  TFilterComboBox* filters = form_->FCB;
  std::set<std::string> checked;
  for (const char* set : {DefaultPlayFilter, ExtendedPlayFilter}) {
    filters->SetFilter(set);
    for (int i = 0; i < filters->count(); ++i) {
      filters->SetItemIndex(i);
      const QString text = filters->currentText();
      if (QFontMetrics(filters->font()).horizontalAdvance(text) > filters->width() - 24) continue;
      EXPECT_TRUE(painted::WholeEntry(filters)) << "FCB cuts \"" << text.toStdString() << "\"";
      checked.insert(text.toStdString());
    }
  }
  const std::set<std::string> expected = {"PLAY FILES", "MIDI(*.mid,*.rmi)", "WAV(*.wav)", "AVI(*.avi)",
                                          "other(*.au,*.snd)"};
  EXPECT_EQ(checked, expected);
}

// Every directory name the list shows (but the current one's, in the selection's colours) is whole
// inside its own row (its device rows), and nothing is drawn over it.
TEST_F(BrowserText, EveryDirectoryNameShowsWholeInItsRow) {
  TDirectoryListBox* list = form_->DLB;
  const auto [black, red] = painted::BlackAndRed(list);
  const auto [own_black, own_red] = painted::BlackAndRed(list, true);
  const qreal dpr = list->window()->devicePixelRatioF();
  const int slack = dpr == static_cast<int>(dpr) ? 0 : 1;
  std::set<std::string> checked;
  for (int i = 0; i < list->model()->rowCount(); ++i) {
    const QModelIndex index = list->model()->index(i, 0);
    const QRect row = list->visualRect(index).translated(list->viewport()->pos());
    if (!list->viewport()->geometry().contains(row)) continue;  // scrolled out of sight
    // The current directory's row shows in the selection's colours.
    if (i == list->CurrentEntry()) continue;
    const QString text = index.data().toString().trimmed();  // indented by its depth
    SCOPED_TRACE(text.toStdString());
    const int top = static_cast<int>(std::ceil(row.top() * dpr));
    const int bottom = static_cast<int>((row.bottom() + 1) * dpr) - 1;
    const QRect own = painted::Difference(own_black, own_red, top, bottom);
    EXPECT_EQ(painted::Difference(black, red, top, bottom), own)
        << "the window shows less of it than the list draws";
    int width = INT_MAX, height = INT_MAX;
    for (const QSize& s : painted::Free(list->font(), text, dpr)) {
      width = std::min(width, s.width());
      height = std::min(height, s.height());
    }
    EXPECT_GE(own.width(), width - slack) << "cut at the side: rows " << top << ".." << bottom;
    EXPECT_GE(own.height(), height - slack) << "cut at the top or bottom: rows " << top << ".." << bottom;
    checked.insert(text.toStdString());
  }
  std::string names;
  for (const std::string& n : checked) names += " \"" + n + "\"";
  EXPECT_GE(checked.size(), 3u) << names;
}

}  // namespace
