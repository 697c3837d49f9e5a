// The window's own pictures: every button shows its glyph and the directory list its folder marks,
// read from the program's resources.
#include <QIcon>
#include <QImage>
#include <memory>

#include "platform/controls.h"
#include "platform/filectrl.h"
#include "support.h"
#include "ui/Unit1.h"

namespace {

int DifferingPixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return a.width() * a.height();
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
  return n;
}

// Something is drawn: more than one colour.
bool HasPicture(const QImage& img) {
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.pixel(x, y) != img.pixel(0, 0)) return true;
  return false;
}

TEST(Pictures, ButtonsShowTheirGlyphsAndTheDirectoryListItsMarks) {
  TempDir dir;
  dir.Mkdir("sub");
  ScriptedDevice::State dev;
  std::unique_ptr<TForm1> form = MakeTestWindow(&dev);
  form->DLB->SetDirectory(dir.path());

  TSpeedButton* buttons[] = {form->SpeedButton1, form->SpeedButton2, form->SpeedButton3, form->SpeedButton4,
                             form->SpeedButton5, form->SpeedButton6, form->SpeedButton7, form->SpeedButton8};
  for (TSpeedButton* b : buttons) {
    SCOPED_TRACE(b->accessibleName().toStdString());
    TSpeedButton blank(form.get());
    blank.resize(b->size());
    EXPECT_GT(DifferingPixels(b->grab().toImage(), blank.grab().toImage()), 20) << "no glyph drawn";
  }

  // The rows above and at the current directory carry the open mark, the subdirectory the closed one.
  QAbstractItemModel* model = form->DLB->model();
  ASSERT_GE(model->rowCount(), 2);
  QImage open, closed;
  for (int row = 0; row < model->rowCount(); ++row) {
    const QIcon icon = model->index(row, 0).data(Qt::DecorationRole).value<QIcon>();
    const QImage img = icon.pixmap(16, 16).toImage();
    EXPECT_TRUE(HasPicture(img)) << "row " << row;
    (row == model->rowCount() - 1 ? closed : open) = img;
  }
  EXPECT_GT(DifferingPixels(open, closed), 0) << "open and closed marks look the same";
}

}  // namespace
