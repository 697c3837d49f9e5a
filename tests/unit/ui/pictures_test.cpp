// The window's own pictures: every button shows the cell of its glyph strip for its state (up,
// disabled, latched down) and the directory list its folder marks, read from the program's resources.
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

// One 15x15 cell of a glyph strip as the resource file has it, the strip's bottom-left colour
// standing for "transparent" (alpha 0), read with Qt's PNG reader rather than the program's loader.
QImage GlyphCell(const char* glyph, int cell) {
  const QImage strip =
      QImage(QStringLiteral(":/glyphs/%1.png").arg(glyph), "PNG").convertToFormat(QImage::Format_ARGB32);
  if (strip.isNull() || strip.width() < 15 * (cell + 1)) return {};
  const QRgb key = strip.pixel(0, strip.height() - 1);
  QImage out = strip.copy(15 * cell, 0, 15, strip.height());
  for (int y = 0; y < out.height(); ++y)
    for (int x = 0; x < out.width(); ++x)
      if (out.pixel(x, y) == key) out.setPixel(x, y, qRgba(0, 0, 0, 0));
  return out;
}

// Whether the picture shows every opaque pixel of the cell, in its colour, somewhere in it.
bool ShowsCell(const QImage& picture, const QImage& cell) {
  const auto same_colour = [](QRgb a, QRgb b) { return ((a ^ b) & 0xffffffu) == 0; };
  for (int top = 0; top + cell.height() <= picture.height(); ++top)
    for (int left = 0; left + cell.width() <= picture.width(); ++left) {
      bool all = true;
      for (int y = 0; all && y < cell.height(); ++y)
        for (int x = 0; all && x < cell.width(); ++x)
          all = qAlpha(cell.pixel(x, y)) == 0 ||
                same_colour(cell.pixel(x, y), picture.pixel(left + x, top + y));
      if (all) return true;
    }
  return false;
}

int OpaquePixels(const QImage& cell) {
  int n = 0;
  for (int y = 0; y < cell.height(); ++y)
    for (int x = 0; x < cell.width(); ++x) n += qAlpha(cell.pixel(x, y)) != 0;
  return n;
}

TEST(Pictures, ButtonsShowTheirGlyphsAndTheDirectoryListItsMarks) {
  TempDir dir;
  dir.Mkdir("sub");
  ScriptedDevice::State dev;
  std::unique_ptr<TForm1> form = MakeTestWindow(&dev);
  form->DLB->SetDirectory(dir.path());

  // Each button in each state the user meets it in, and the cell of its strip that state shows:
  // 0 up, 1 disabled (for the strips that draw one), 3 latched down.
  enum State { kUp, kDisabled, kLatched };
  const struct {
    TSpeedButton* button;
    const char* glyph;
    State state;
    int cell;
  } cases[] = {
      {form->SpeedButton1, "play", kUp, 0},       {form->SpeedButton1, "play", kDisabled, 1},
      {form->SpeedButton2, "pause", kUp, 0},      {form->SpeedButton2, "pause", kDisabled, 1},
      {form->SpeedButton2, "pause", kLatched, 3}, {form->SpeedButton3, "stop", kUp, 0},
      {form->SpeedButton3, "stop", kDisabled, 1}, {form->SpeedButton4, "option", kUp, 0},
      {form->SpeedButton5, "repeat", kUp, 0},     {form->SpeedButton5, "repeat", kLatched, 3},
      {form->SpeedButton6, "refresh", kUp, 0},    {form->SpeedButton7, "about", kUp, 0},
      {form->SpeedButton8, "close", kUp, 0},      {form->SpeedButton8, "close", kDisabled, 1},
  };
  const char* state_names[] = {"up", "disabled", "latched down"};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.glyph) + ", " + state_names[c.state]);
    c.button->SetEnabled(c.state != kDisabled);
    c.button->SetDown(c.state == kLatched);
    const QImage picture = c.button->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    c.button->SetEnabled(true);
    c.button->SetDown(false);
    const QImage cell = GlyphCell(c.glyph, c.cell);
    ASSERT_FALSE(cell.isNull()) << "no such cell in the resource";
    ASSERT_GT(OpaquePixels(cell), 20) << "the resource's cell is blank";
    EXPECT_TRUE(ShowsCell(picture, cell)) << "the button does not show its glyph's cell " << c.cell;
    // Another state's cell, where it differs, is not what shows.
    if (c.cell != 0) {
      EXPECT_FALSE(ShowsCell(picture, GlyphCell(c.glyph, 0))) << "the up cell shows instead";
    }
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
