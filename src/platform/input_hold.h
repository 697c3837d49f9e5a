#pragma once

#include <QObject>

class TApplication;

// Holds the user's clicks and keys to the program's windows while it lives, to hand them on in
// order afterwards: a click made then acts on the state the running handler leaves, as if the
// window had been free.
class InputHold : public QObject {
 public:
  explicit InputHold(TApplication& app);
  ~InputHold() override;

 protected:
  bool eventFilter(QObject* target, QEvent* e) override;

 private:
  TApplication& app_;
};
