// What the three windows show of their texts, read off their pictures (offscreen, at the scale
// QT_SCALE_FACTOR gives): every label, field, radio item, group caption and button shows its whole
// text, in the forms' font wherever the layout names no other. The fonts are those the program
// installs; a font whose text no longer fits fails here, naming the control.
#include <QApplication>
#include <QFontInfo>
#include <QGroupBox>
#include <QRadioButton>
#include <memory>
#include <set>
#include <string>

#include "painted_text.h"
#include "platform/controls.h"
#include "platform/fonts.h"
#include "support.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"

// Rectangles in failure messages as x,y wxh.
void PrintTo(const QRect& r, std::ostream* os) {
  *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

namespace {

QString TextOf(QWidget* w) {
  if (auto* label = qobject_cast<QLabel*>(w)) return label->pixmap().isNull() ? label->text() : QString();
  if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text();
  if (auto* radio = qobject_cast<QRadioButton*>(w)) return radio->text();
  if (auto* button = qobject_cast<QPushButton*>(w)) return button->text();
  if (auto* group = qobject_cast<QGroupBox*>(w)) return group->title();
  return {};
}

// "Form3.RG1", or for an item without a name of its own "Form3.RG1 item ks2のあるディレクトリ".
std::string NameOf(QWidget* w) {
  const QString own = w->objectName();
  const QString name = own.isEmpty() ? w->parentWidget()->objectName() + " item " + TextOf(w) : own;
  return (w->window()->objectName() + "." + name).toStdString();
}

std::vector<QWidget*> TextControls(QWidget* window) {
  std::vector<QWidget*> out;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (!w->isWindow() && !TextOf(w).isEmpty()) out.push_back(w);
  }
  return out;
}

class WholeText : public ::testing::Test {
 protected:
  void SetUp() override {
    form_ = MakeTestWindow(&dev_);
    form_->show();
    about_ = std::make_unique<TForm2>(form_.get());
    about_->show();
    options_ = std::make_unique<TForm3>(form_.get());
    options_->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    options_.reset();
    about_.reset();
    form_.reset();
  }
  ScriptedDevice::State dev_;
  std::unique_ptr<TForm1> form_;
  std::unique_ptr<TForm2> about_;
  std::unique_ptr<TForm3> options_;
};

TEST_F(WholeText, EveryTextOfTheThreeWindowsShowsWhole) {
  // The status labels change their text as the player runs: each text they show is checked.
  const struct {
    TLabel* label;
    std::vector<std::string> captions;
  } changing[] = {{form_->Label1, {"STOP", "PLAY", "PAUSE"}}, {form_->Label2, {"00:00", "59:59", "88:88"}}};
  for (const auto& c : changing) {
    for (const std::string& caption : c.captions) {
      c.label->SetCaption(caption);
      EXPECT_TRUE(painted::Whole(c.label, TextOf(c.label)))
          << NameOf(c.label) << " cuts \"" << caption << "\"";
    }
  }
  std::set<std::string> checked;
  for (QWidget* window : {static_cast<QWidget*>(about_.get()), static_cast<QWidget*>(options_.get())}) {
    for (QWidget* w : TextControls(window)) {
      EXPECT_TRUE(painted::Whole(w, TextOf(w))) << NameOf(w) << " cuts \"" << TextOf(w).toStdString() << "\"";
      checked.insert(NameOf(w));
    }
  }
  const std::set<std::string> expected = {"Form2.Label1",
                                          "Form2.Label2",
                                          "Form2.Label3",
                                          "Form2.Edit1",
                                          "Form2.Edit2",
                                          "Form2.Button1",
                                          "Form3.RG1",
                                          "Form3.RG2",
                                          "Form3.Button1",
                                          "Form3.RG1 item 終了時のディレクトリ",
                                          "Form3.RG1 item ks2のあるディレクトリ",
                                          "Form3.RG2 item デフォルト",
                                          "Form3.RG2 item 拡張"};
  EXPECT_EQ(checked, expected);
}

TEST_F(WholeText, ReadOnlyFieldsShowTheStartOfTheirText) {
  for (TEdit* edit : {about_->Edit1, about_->Edit2}) {
    // Its first glyph sits where the field starts its line, not scrolled off to the left.
    const QRect ink = painted::Shown(edit);
    const qreal dpr = edit->devicePixelRatioF();
    EXPECT_LE(ink.left(), 4 * dpr) << NameOf(edit);
    EXPECT_EQ(edit->cursorPosition(), 0) << NameOf(edit);
  }
}

TEST_F(WholeText, EveryFormDrawsInTheFormsFontUnlessTheLayoutNamesAnother) {
  // The dialogs are windows of their own, which take the application's font unless given the forms'.
  const QFont application_font = QApplication::font();
  QApplication::setFont(QFont(QStringLiteral("DejaVu Serif"), 15));
  const struct {
    const char* name;
    const char* family;
    int pixels;
  } own_fonts[] = {
      {"Form2.Label1", "Comic Neue", 24},
      {"Form2.Label2", "IPAPGothic", 16},
      {"Form2.Label3", "IPAPGothic", 13},
  };
  TForm2 about(form_.get());
  TForm3 options(form_.get());
  about.show();
  options.show();
  for (QWidget* window : {static_cast<QWidget*>(&about), static_cast<QWidget*>(&options)}) {
    EXPECT_EQ(QFontInfo(window->font()).family().toStdString(), "IPAPGothic") << NameOf(window);
    for (QWidget* w : TextControls(window)) {
      std::string family = "IPAPGothic";
      int pixels = kFormFontPixels;
      for (const auto& f : own_fonts) {
        if (NameOf(w) == f.name) family = f.family, pixels = f.pixels;
      }
      const QFontInfo info(w->font());
      EXPECT_EQ(info.family().toStdString(), family) << NameOf(w);
      EXPECT_EQ(info.pixelSize(), pixels) << NameOf(w);
    }
  }
  QApplication::setFont(application_font);
}

// The fitting on windows of its own making: a control whose text fits is left alone, one whose text
// does not grows within its parent, and where the parent has no room its font gets smaller.
TEST(TextFit, GrowsWithinTheParentElseTakesASmallerFont) {
  const QString wide = QStringLiteral("a rather long caption, wider than its box");
  // A box a little narrower than its text: a pixel or two off the font makes it fit.
  const QString some = QStringLiteral("some caption");
  const int most = QFontMetrics(FormFont()).horizontalAdvance(some) * 5 / 6;
  const struct {
    const char* what;
    QRect box;
    QString text;
    bool sibling_right;  // a label just right of the box
    QRect expected;      // null: not checked
    bool smaller_font;
  } cases[] = {
      {"fits: keeps its place and size", {10, 10, 120, 16}, "short", false, {10, 10, 120, 16}, false},
      {"room to the right: widens where it is", {10, 10, 40, 16}, wide, false, {}, false},
      {"at the right edge: widens leftwards", {280, 10, 40, 16}, wide, false, {}, false},
      {"a sibling in the way: smaller font", {10, 10, most, 16}, some, true, {}, true},
      {"wider than the window: smaller font", {0, 40, 320, 16}, wide + wide, false, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TForm window;
    window.setObjectName("Window");
    window.SetFixedClient(320, 80);
    auto* label = new TLabel(&window);  // owned by the window
    label->setObjectName("Label");
    SetBounds(label, c.box.x(), c.box.y(), c.box.width(), c.box.height());
    label->SetCaption(c.text.toStdString());
    TLabel* other = nullptr;
    if (c.sibling_right) {
      other = new TLabel(&window);  // owned by the window
      SetBounds(other, c.box.right() + 4, c.box.y(), 40, c.box.height());
      other->SetCaption("x");
    }
    window.show();
    QApplication::processEvents();
    EXPECT_TRUE(painted::Whole(label, c.text)) << "cut: " << label->geometry().x() << "," << label->width();
    if (!c.expected.isNull()) {
      EXPECT_EQ(label->geometry(), c.expected);
    }
    EXPECT_TRUE(window.rect().contains(label->geometry()));
    if (other) {
      EXPECT_FALSE(label->geometry().intersects(other->geometry()));
      EXPECT_EQ(label->x(), c.box.x());
    }
    EXPECT_EQ(QFontInfo(label->font()).pixelSize() < kFormFontPixels, c.smaller_font);
    if (!other && c.expected.isNull()) {
      // Grown, not moved more than it had to: one edge stays where the layout put it.
      EXPECT_TRUE(label->x() == c.box.x() || label->geometry().right() == window.rect().right());
    }
  }
}

}  // namespace
