// The file list's rows are 12 px high, as the layout says: the 137-px list shows 11 names, a click
// lands on the row the layout puts there, and each name shows whole inside its own row.
#include <QApplication>
#include <QFontInfo>
#include <QTest>
#include <memory>

#include "painted_text.h"
#include "support.h"
#include "ui/Unit1.h"

namespace {

class FileRows : public ::testing::Test {
 protected:
  void Show(const std::vector<std::string>& names) {
    for (const std::string& n : names) dir_.Write(n);
    form_ = MakeTestWindow(&dev_);
    form_->DLB->SetDirectory(dir_.path());
    form_->show();
    QApplication::processEvents();
  }
  TempDir dir_;
  ScriptedDevice::State dev_;
  std::unique_ptr<TForm1> form_;
};

TEST_F(FileRows, ElevenNamesShowAndAClickLandsOnTheRowTheLayoutPutsThere) {
  std::vector<std::string> names;
  for (int i = 1; i <= 15; ++i) names.push_back((i < 10 ? "0" : "") + std::to_string(i) + " song.mid");
  Show(names);
  TFileListBox* list = form_->FLB;
  ASSERT_EQ(list->Count(), 15);
  int whole = 0;
  for (int i = 0; i < list->Count(); ++i) {
    const QRect row = list->visualRect(list->model()->index(i, 0));
    EXPECT_EQ(row.height(), 12) << "row " << i;
    if (list->viewport()->rect().contains(row)) ++whole;
  }
  EXPECT_EQ(whole, 11);

  // Client y of a click, and the row it means: 12-px rows below the list's frame.
  const struct { int y, row; } clicks[] = {{8, 0}, {43, 3}, {44, 3}, {68, 5}, {128, 10}};
  for (const auto& c : clicks) {
    const QPoint at = list->viewport()->mapFrom(form_.get(), QPoint(40, c.y));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(list->ItemIndex(), c.row) << "click at y=" << c.y;
    EXPECT_EQ(list->Item(c.row), names[static_cast<size_t>(c.row)]);
  }
}

TEST_F(FileRows, NamesShowWholeInTheWindowFontEachInsideItsRow) {
  // Capitals, ascenders and descenders together: the most a row of Latin names has to hold.
  const std::vector<std::string> names = {"Bgjpqy.mid", "Hdlkt_(g).wav", "Zyxwv.wav", "fjord [Q].avi"};
  Show(names);
  TFileListBox* list = form_->FLB;
  ASSERT_EQ(list->Count(), 4);
  const QFontInfo font(list->font());
  EXPECT_EQ(font.family().toStdString(), "IPAPGothic");
  EXPECT_EQ(font.pixelSize(), 12);

  const auto [black, red] = painted::BlackAndRed(list);
  const qreal dpr = list->devicePixelRatioF();
  // The device rows a row paints are where its selection shows (against another row selected, two
  // rows away), read right of the names. Where the scale is a fraction, a row's edges fall inside
  // device pixels, and each such pixel goes to the row that paints it.
  auto selected = [&](int i) {
    list->setCurrentIndex(list->model()->index(i, 0));
    const QRect past_names(list->viewport()->geometry().right() - 12, 0, 8, list->height());
    return form_->grab(past_names.translated(list->pos())).toImage();
  };
  for (int i = 0; i < list->Count(); ++i) {
    SCOPED_TRACE(list->Item(i));
    const QImage mine = selected(i), other = selected((i + 2) % list->Count());
    const QRect row = list->visualRect(list->model()->index(i, 0)).translated(list->viewport()->pos());
    const auto differs = [&](int y) { return !painted::Difference(mine, other, y, y).isNull(); };
    int top = static_cast<int>(row.center().y() * dpr), bottom = top;
    ASSERT_TRUE(differs(top)) << "the selected row shows nothing at device row " << top;
    while (top > 0 && differs(top - 1)) --top;
    while (bottom + 1 < mine.height() && differs(bottom + 1)) ++bottom;
    EXPECT_EQ(bottom - top + 1, static_cast<int>(12 * dpr)) << "rows " << top << ".." << bottom;
    const QRect ink = painted::Difference(black, red, top, bottom);
    const QString text = QString::fromStdString(list->Item(i));
    int tallest = 0;
    for (const QSize& s : painted::Free(list->font(), text, dpr)) tallest = std::max(tallest, s.height());
    // Everything of the name lies in its own row: nothing cut off, nothing spilling into the next.
    EXPECT_EQ(ink.height(), tallest) << "ink rows " << ink.top() << ".." << ink.bottom() << " in row " << top
                                     << ".." << bottom;
    // Centred: the space above and below differs by a pixel at most.
    const int above = ink.top() - top, below = bottom - ink.bottom();
    EXPECT_LE(std::abs(above - below), static_cast<int>(dpr)) << above << " above, " << below << " below";
  }
}

}  // namespace
