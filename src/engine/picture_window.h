// The window a video's pictures are shown in, made by the engine itself on an X display and handed to
// the video sink: it carries the file's name as its title and the program's icon and class, so
// desktops name it and group it with the player, and its close button is the user's stop, told to
// the device rather than raised by the sink as a failure.
#pragma once

#include <xcb/xcb.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// What the window looks like, read on the GUI thread when a medium is opened.
struct PictureLook {
  std::string title;           // UTF-8
  std::string wm_class;        // the program's WM_CLASS: instance and class, each ending in NUL
  std::vector<uint32_t> icon;  // _NET_WM_ICON: width, height, then ARGB pixels; empty for none
  static PictureLook ForFile(const std::string& path);
};

class PictureWindow {
 public:
  // Connects to the display on its own; Valid() is false when it cannot.
  explicit PictureWindow(const PictureLook& look);
  ~PictureWindow();
  PictureWindow(const PictureWindow&) = delete;
  PictureWindow& operator=(const PictureWindow&) = delete;

  bool Valid() const { return window_ != 0; }
  uintptr_t Handle() const { return window_; }
  // Sized to the pictures and shown; from the streaming thread that is about to draw in it.
  void Show(int width, int height);
  // Reads what the window manager sent; true once the user has asked to close the window, which is
  // then taken off the screen at once.
  bool CloseAsked();

 private:
  xcb_atom_t Atom(const char* name);

  xcb_connection_t* connection_ = nullptr;
  xcb_window_t window_ = 0;
  xcb_atom_t protocols_ = 0, delete_window_ = 0;
  std::atomic<bool> close_asked_{false};
};
