// The reference for start-up time: a Qt Widgets program that only shows an empty window, or with
// --text one line of text in it, which is what loads the font database before the window maps.
#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <cstring>
#include <memory>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget w;
  w.resize(297, 186);
  std::unique_ptr<QLabel> text;
  if (argc > 1 && std::strcmp(argv[1], "--text") == 0) {
    text = std::make_unique<QLabel>(QStringLiteral("STOP 00:00"), &w);
    text->adjustSize();
  }
  w.show();
  return app.exec();
}
