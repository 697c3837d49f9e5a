/*
 * Makes a bare X window for the picture, on its own xcb connection, that looks like one of the
 * program's own windows. PictureLook::ForFile gathers the title, WM_CLASS and icon; the
 * PictureWindow constructor creates the window unmapped with those properties and the
 * delete-window protocol; Show sizes and maps it; CloseAsked drains the connection's events and
 * reports whether the window manager asked to close it. Once a close is asked, the window is
 * unmapped and stays reported as closed.
 */
#include "engine/picture_window.h"

#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QWindow>
#include <cstring>
#include <memory>

namespace {

// xcb allocates replies and events with malloc, so they are released with free.
struct FreeReply {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

constexpr int kIconSize = 32;

// The WM_CLASS Qt gave the program's own windows, read back from the server once, on Qt's own
// connection: the picture window is then of the same program, however Qt chose the names.
std::string ProgramClass() {
  // Cached only once a window's property was read; the fallback below is rebuilt on each call, so
  // a later call can still find Qt's class.
  static std::string wm_class;
  if (!wm_class.empty()) return wm_class;
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  for (QWindow* w : QGuiApplication::topLevelWindows()) {
    // On a non-X11 platform x11 is null, no window qualifies, and the fallback is used.
    if (!x11 || !w->handle() || !(w->type() == Qt::Window || w->type() == Qt::Dialog)) continue;
    xcb_connection_t* c = x11->connection();
    // At most 256 32-bit units, that is 1024 bytes, of the STRING property.
    const auto cookie = xcb_get_property(c, 0, static_cast<xcb_window_t>(w->winId()), XCB_ATOM_WM_CLASS,
                                         XCB_ATOM_STRING, 0, 256);
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
    if (reply && xcb_get_property_value_length(reply.get()) > 0) {
      wm_class.assign(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      static_cast<size_t>(xcb_get_property_value_length(reply.get())));
      return wm_class;
    }
  }
  // WM_CLASS is two NUL-terminated strings, instance then class: a name "ks2" gives "ks2\0ks2\0",
  // 8 bytes.
  const std::string name = QCoreApplication::applicationName().toStdString();
  return name + '\0' + name + '\0';
}

// The program's icon as _NET_WM_ICON holds it, made once there is one.
const std::vector<uint32_t>& ProgramIcon() {
  static std::vector<uint32_t> data;
  const QIcon icon = QGuiApplication::windowIcon();
  // Stays empty until Qt has a window icon, then is built once.
  if (!data.empty() || icon.isNull()) return data;
  const QImage image = icon.pixmap(kIconSize, kIconSize).toImage().convertToFormat(QImage::Format_ARGB32);
  // The layout is width, height, then the ARGB pixels row by row: a 32x32 icon makes 2 + 1024 =
  // 1026 values.
  data = {static_cast<uint32_t>(image.width()), static_cast<uint32_t>(image.height())};
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
    data.insert(data.end(), row, row + image.width());
  }
  return data;
}

}  // namespace

PictureLook PictureLook::ForFile(const std::string& path) {
  PictureLook look;
  // The last path component, decoded from the file-name encoding: "/a/b.mp4" gives "b.mp4"; a path
  // without a slash is used whole.
  const size_t slash = path.rfind('/');
  look.title =
      QFile::decodeName(QByteArray::fromStdString(slash == std::string::npos ? path : path.substr(slash + 1)))
          .toStdString();
  look.wm_class = ProgramClass();
  look.icon = ProgramIcon();
  return look;
}

PictureWindow::PictureWindow(const PictureLook& look) {
  // On a failed connection or a missing screen, window_ is never set, so CloseAsked returns false
  // and the destructor destroys no window.
  connection_ = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection_)) return;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
  if (!screen) return;
  const xcb_window_t w = xcb_generate_id(connection_);
  const uint32_t values[] = {screen->black_pixel};
  // 320x240 with a black background, unmapped; Show gives the real size.
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 320, 240, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
  const xcb_atom_t utf8 = Atom("UTF8_STRING");
  for (xcb_atom_t name : {static_cast<xcb_atom_t>(XCB_ATOM_WM_NAME), Atom("_NET_WM_NAME")})
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, w, name, utf8, 8,
                        static_cast<uint32_t>(look.title.size()), look.title.data());
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                      static_cast<uint32_t>(look.wm_class.size()), look.wm_class.data());
  if (!look.icon.empty())
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, w, Atom("_NET_WM_ICON"), XCB_ATOM_CARDINAL, 32,
                        static_cast<uint32_t>(look.icon.size()), look.icon.data());
  // With WM_DELETE_WINDOW listed, closing the window makes the window manager send a client
  // message instead of cutting the connection.
  protocols_ = Atom("WM_PROTOCOLS");
  delete_window_ = Atom("WM_DELETE_WINDOW");
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, w, protocols_, XCB_ATOM_ATOM, 32, 1,
                      &delete_window_);
  xcb_flush(connection_);
  window_ = w;
}

PictureWindow::~PictureWindow() {
  if (window_) xcb_destroy_window(connection_, window_);
  if (connection_) {
    // Flushed so the destroy request reaches the server before the connection goes.
    xcb_flush(connection_);
    xcb_disconnect(connection_);
  }
}

xcb_atom_t PictureWindow::Atom(const char* name) {
  const auto cookie = xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name);
  Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, cookie, nullptr));
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

void PictureWindow::Show(int width, int height) {
  const uint32_t size[] = {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
  xcb_configure_window(connection_, window_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
  xcb_map_window(connection_, window_);
  xcb_flush(connection_);
}

bool PictureWindow::CloseAsked() {
  if (!window_) return false;
  while (Reply<xcb_generic_event_t> ev{xcb_poll_for_event(connection_)}) {
    // The high bit marks an event sent by another client, as the window manager's close message
    // is, so it is masked off.
    if ((ev->response_type & 0x7f) != XCB_CLIENT_MESSAGE) continue;
    const auto* msg = reinterpret_cast<const xcb_client_message_event_t*>(ev.get());
    // exchange lets only the first close request unmap the window; close_asked_ is never cleared.
    if (msg->type == protocols_ && msg->data.data32[0] == delete_window_ && !close_asked_.exchange(true)) {
      xcb_unmap_window(connection_, window_);
      xcb_flush(connection_);
    }
  }
  return close_asked_;
}
