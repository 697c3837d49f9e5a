// What the directory and file lists share: they answer the left mouse button only.
#pragma once

#include <QListView>

class TListBox : public QListView {
  Q_OBJECT
 public:
  using QListView::QListView;

 protected:
  // A right or middle press neither selects nor, doubled, opens or plays an entry.
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
};
