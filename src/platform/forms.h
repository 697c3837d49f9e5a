// The application object, forms and message boxes.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <deque>
#include <exception>
#include <functional>
#include <string>
#include <vector>

using TObject = QObject;
class QMessageBox;

using TNotifyEvent = std::function<void(TObject*)>;

enum class TMsgDlgType { mtInformation, mtError };

// One message box as the user would see it; tests record these instead of showing them.
struct MessageBoxRecord {
  std::string caption;
  std::string text;
  TMsgDlgType type;
};

// Full path of the running executable (bytes), empty when it cannot be read.
std::string ExecutablePath();

class TApplication {
 public:
  TApplication();

  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& t) { title_ = t; }
  const QIcon& Icon() const { return icon_; }
  void SetIcon(const QIcon& icon) { icon_ = icon; }
  // Full path of the running executable (bytes).
  std::string ExeName() const;
  // Test seam: a non-empty path stands in for the executable's; empty restores the real one.
  void SetExeName(std::string path) { exe_name_ = std::move(path); }

  // The general error report: title, error icon, the text with "." added when its last
  // character sorts after ".".
  void ShowException(const std::exception& e);
  static std::string ErrorReportText(const std::string& message);

  // Runs an event handler; whatever escapes it is reported and the program goes on. A handler that
  // comes while the program waits on the engine runs once the handler that waits has ended, in order.
  void Dispatch(std::function<void()> handler);
  // Keeps the program answering until `done` holds: windows paint and the desktop's calls are
  // answered, while user input and handlers are held until the handler that waits has ended, however
  // deep it runs (a wait no handler owns, as one run by a dialog's own loop, holds them until it ends).
  // A busy pointer shows over the program's windows while the wait lasts.
  void WaitUntil(const std::function<bool()>& done);
  bool Waiting() const { return waiting_ > 0; }
  // Runs `work` once the running handler has ended (during a wait: the handler that waits), after
  // what was held before it; with no handler running, from the event loop. Once the program is
  // quitting, nothing more is held and what was is dropped.
  void Defer(std::function<void()> work);
  // Wraps a notify event so every invocation goes through Dispatch.
  TNotifyEvent Handler(TNotifyEvent handler);

  // All message boxes pass here. Without a sink a real box is shown, modal to the main form only.
  void ShowMessageBox(const MessageBoxRecord& box);
  // Makes the box ahead, a moment after the main form shows, so a message does not keep the window
  // still while the box is built.
  void PrepareMessageBox();
  // The window message boxes block; everything else (the tray icon among it) keeps answering.
  void SetMainForm(QWidget* form) { main_form_ = form; }
  using MessageSink = std::function<void(const MessageBoxRecord&)>;
  void SetMessageSink(MessageSink sink) { sink_ = std::move(sink); }

  // Asks the message loop(s) to end.
  void Terminate();
  bool Terminated() const { return terminated_; }

 private:
  std::string title_;
  QIcon icon_;
  MessageSink sink_;
  std::string exe_name_;
  QPointer<QWidget> main_form_;
  QPointer<QMessageBox> prepared_box_;  // owned by the main form
  bool terminated_ = false;

  // Work held for the handler running at `level` (depth, counted from 1): it runs once that handler
  // has ended. A level past the running handlers belongs to none of them.
  struct Held {
    int level;
    std::function<void()> work;
  };
  int Depth() const { return static_cast<int>(handler_loops_.size()); }
  // The level work held now belongs to: the outermost handler the running event loop has entered;
  // an event loop entered inside a handler (a dialog's) is no part of it.
  int OwnerLevel() const;
  void RunDeferred();
  void RunDeferredLater();
  std::vector<int> handler_loops_;  // per running handler, the event-loop level it began in
  int waiting_ = 0;                 // waits on the engine in progress
  int hold_level_ = 0;              // the level the running wait holds for
  int flushing_ = -1;               // the depth at which held work is being handed on; -1: none
  std::deque<Held> deferred_;
};

// The one application object.
extern TApplication* Application;

// The plain message box: application title, the text, no icon, one OK button.
void ShowMessage(const std::string& text);

// A window of the program. Escape does nothing (no form has a Cancel button).
class TForm : public QDialog {
  Q_OBJECT
 public:
  explicit TForm(QWidget* owner = nullptr);

  int ShowModal();
  // On a modal form ends its loop with the cancel result; on the main window ends the program.
  virtual void Close();
  // Frees the form once the events already queued for it are handled.
  void Release();

  TNotifyEvent OnShow;

  int Left() const;
  int Top() const;
  void SetLeft(int x);
  void SetTop(int y);
  // Sets a fixed client size and a caption-only frame.
  void SetFixedClient(int w, int h);

 protected:
  void setVisible(bool visible) override;
  void keyPressEvent(QKeyEvent* e) override;
};
