// The reference for start-up time: a Qt Widgets program that only shows an empty window.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget w;
  w.resize(297, 186);
  w.show();
  return app.exec();
}
