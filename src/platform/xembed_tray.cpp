#include "platform/xembed_tray.h"

#include <xcb/xcb.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

namespace {

// The freedesktop system-tray and XEmbed protocols' numbers.
constexpr uint32_t kRequestDock = 0;  // SYSTEM_TRAY_REQUEST_DOCK
constexpr uint32_t kXEmbedVersion = 0;
constexpr uint32_t kXEmbedMapped = 1;  // XEMBED_MAPPED: the embedder maps the window
constexpr int kIconSide = 22;          // the size asked for, GNOME's and Qt's

xcb_connection_t* X11Connection() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t* c, const std::string& name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr);
  if (!reply) return XCB_ATOM_NONE;
  const xcb_atom_t atom = reply->atom;
  free(reply);
  return atom;
}

// The screen Qt opened (the one DISPLAY names): its number and its root window.
xcb_screen_t* DefaultScreen(xcb_connection_t* c, int* number) {
  int screen = 0;
  const QByteArray name = qgetenv("DISPLAY");
  char* host = nullptr;
  int display = 0;
  if (xcb_parse_display(name.constData(), &host, &display, &screen)) {
    free(host);
  } else {
    screen = 0;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; it.rem; ++i, xcb_screen_next(&it)) {
    if (i == screen) {
      *number = screen;
      return it.data;
    }
  }
  *number = 0;
  return xcb_setup_roots_iterator(xcb_get_setup(c)).data;
}

xcb_window_t SelectionOwner(xcb_connection_t* c, xcb_atom_t selection) {
  xcb_get_selection_owner_reply_t* reply =
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
  if (!reply) return XCB_WINDOW_NONE;
  const xcb_window_t owner = reply->owner;
  free(reply);
  return owner;
}

xcb_atom_t TraySelection(xcb_connection_t* c, xcb_window_t* root) {
  int number = 0;
  xcb_screen_t* screen = DefaultScreen(c, &number);
  if (root) *root = screen ? screen->root : xcb_window_t{XCB_WINDOW_NONE};
  return Atom(c, "_NET_SYSTEM_TRAY_S" + std::to_string(number));
}

// Whether the manager asks for icons of a visual with an alpha channel (a 32-bit one), which it
// does when a compositor blends them onto the panel.
bool ManagerVisualHasAlpha(xcb_connection_t* c, xcb_window_t manager) {
  const xcb_atom_t visual_atom = Atom(c, "_NET_SYSTEM_TRAY_VISUAL");
  if (visual_atom == XCB_ATOM_NONE) return false;
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      c, xcb_get_property(c, 0, manager, visual_atom, XCB_ATOM_VISUALID, 0, 1), nullptr);
  if (!reply) return false;
  xcb_visualid_t visual = 0;
  if (reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
    visual = *static_cast<const uint32_t*>(xcb_get_property_value(reply));
  free(reply);
  if (!visual) return false;
  int number = 0;
  xcb_screen_t* screen = DefaultScreen(c, &number);
  if (!screen) return false;
  for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
    for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
      if (v.data->visual_id == visual) return d.data->depth == 32;
    }
  }
  return false;
}

}  // namespace

TrayKind ChooseTray(bool x11, bool xembed_manager, bool sni_watcher) {
  if (!x11) return TrayKind::kStatusNotifier;
  if (xembed_manager) return TrayKind::kXEmbed;
  if (sni_watcher) return TrayKind::kStatusNotifier;
  return TrayKind::kXEmbed;
}

bool XEmbedTrayManagerPresent() {
  xcb_connection_t* c = X11Connection();
  if (!c) return false;
  const xcb_atom_t selection = TraySelection(c, nullptr);
  return selection != XCB_ATOM_NONE && SelectionOwner(c, selection) != XCB_WINDOW_NONE;
}

bool StatusNotifierWatcherRuns() {
  const QDBusConnection bus = QDBusConnection::sessionBus();
  return bus.isConnected() && bus.interface() &&
         bus.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")).value();
}

TrayKind ChooseTrayForThisDesktop() {
  const bool x11 = X11Connection() != nullptr;
  const bool manager = x11 && XEmbedTrayManagerPresent();
  return ChooseTray(x11, manager, x11 && !manager && StatusNotifierWatcherRuns());
}

// The window docked in the tray: paints the icon over the tray's background and reports the presses.
class XEmbedTrayWindow : public QWidget {
 public:
  using Press = std::function<void(QSystemTrayIcon::ActivationReason)>;

  XEmbedTrayWindow(const QIcon& icon, const QString& tool_tip, bool translucent, Press press)
      : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint),
        icon_(icon),
        press_(std::move(press)) {
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_QuitOnClose, false);
    setAttribute(Qt::WA_TranslucentBackground, translucent);
    setToolTip(tool_tip);
    // Hosts that show the icon through a proxy of their own (Plasma's) name it by the window's title:
    // left empty, Qt would give it the program's file name.
    setWindowTitle(tool_tip);
    // The size asked for: trays size a socket by the window's minimum size (XFCE's hides an icon
    // that asks for none), and then give it the size they give every icon.
    setMinimumSize(kIconSide, kIconSide);
    resize(kIconSide, kIconSide);
    winId();  // the X window, made with the visual the attribute above chose
    xcb_connection_t* c = X11Connection();
    const auto window = static_cast<xcb_window_t>(winId());
    if (!translucent) {
      // An opaque window shows its parent's background where the icon is transparent: the server
      // paints it in on every exposure, and the first paint keeps a copy to draw the icon over.
      const uint32_t parent_relative = XCB_BACK_PIXMAP_PARENT_RELATIVE;
      xcb_change_window_attributes(c, window, XCB_CW_BACK_PIXMAP, &parent_relative);
    }
    // Qt writes the size hints only when it maps the window, which may be after the tray has read
    // them: they are written here, before the dock request. WM_SIZE_HINTS: the flags (program-given
    // size, minimum size), the old position and size fields (the size is what the first flag names),
    // then the minimum size.
    constexpr uint32_t kProgramSize = 1 << 3, kMinSize = 1 << 4;
    uint32_t hints[18] = {kProgramSize | kMinSize, 0, 0, kIconSide, kIconSide, kIconSide, kIconSide};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS,
                        32, 18, hints);
    const xcb_atom_t info = Atom(c, "_XEMBED_INFO");
    const uint32_t xembed_info[2] = {kXEmbedVersion, kXEmbedMapped};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, info, info, 32, 2, xembed_info);
    xcb_flush(c);
  }

  // The window moved to another parent: the background behind it is another.
  void ForgetBackground() {
    background_ = QPixmap();
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect area = rect();
    if (testAttribute(Qt::WA_TranslucentBackground)) {
      painter.setCompositionMode(QPainter::CompositionMode_Source);
      painter.fillRect(area, Qt::transparent);
      painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else {
      if (background_.isNull() || background_.size() != area.size() * devicePixelRatio()) {
        // The server paints the parent's background in again, and the copy is taken from that.
        if (xcb_connection_t* c = X11Connection()) {
          xcb_clear_area(c, 0, static_cast<xcb_window_t>(winId()), 0, 0, 0, 0);
          if (QScreen* s = screen()) background_ = s->grabWindow(winId(), 0, 0, area.width(), area.height());
        }
      }
      if (!background_.isNull()) painter.drawPixmap(area, background_);
    }
    icon_.paint(&painter, area);
  }
  void resizeEvent(QResizeEvent*) override { ForgetBackground(); }
  void mousePressEvent(QMouseEvent* e) override {
    switch (e->button()) {
      case Qt::LeftButton:
        press_(QSystemTrayIcon::Trigger);
        break;
      case Qt::RightButton:
        press_(QSystemTrayIcon::Context);
        break;
      case Qt::MiddleButton:
        press_(QSystemTrayIcon::MiddleClick);
        break;
      default:
        break;
    }
  }
  // The second press of a double click comes here instead of as a press.
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) press_(QSystemTrayIcon::DoubleClick);
  }

 private:
  QIcon icon_;
  Press press_;
  QPixmap background_;
};

XEmbedTrayIcon::XEmbedTrayIcon(const QIcon& icon, const QString& tool_tip)
    : icon_(icon), tool_tip_(tool_tip) {
  xcb_connection_t* c = X11Connection();
  if (!c) return;
  xcb_window_t root = XCB_WINDOW_NONE;
  selection_ = TraySelection(c, &root);
  root_ = root;
  manager_atom_ = Atom(c, "MANAGER");
  // A manager that starts later announces itself to the root window's structure listeners, which Qt
  // already is; the message passes through the application's native event filters.
  QCoreApplication::instance()->installNativeEventFilter(this);
  if (selection_ != XCB_ATOM_NONE) DockWith(SelectionOwner(c, selection_));
}

XEmbedTrayIcon::~XEmbedTrayIcon() = default;

bool XEmbedTrayIcon::Docked() const {
  return window_ != nullptr;
}

uintptr_t XEmbedTrayIcon::WindowId() const {
  return window_ ? window_->winId() : 0;
}

void XEmbedTrayIcon::DockWith(uint32_t manager) {
  // A new manager may want another visual: the old window goes (its tray drops it) and a new one docks.
  window_.reset();
  manager_ = XCB_WINDOW_NONE;
  xcb_connection_t* c = X11Connection();
  if (!c || manager == XCB_WINDOW_NONE) return;
  // Told when this manager goes away; a manager already gone fails here and is not docked with.
  const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  if (xcb_generic_error_t* error =
          xcb_request_check(c, xcb_change_window_attributes_checked(c, manager, XCB_CW_EVENT_MASK, &mask))) {
    free(error);
    return;
  }
  manager_ = manager;
  window_ =
      std::make_unique<XEmbedTrayWindow>(icon_, tool_tip_, ManagerVisualHasAlpha(c, manager),
                                         [this](QSystemTrayIcon::ActivationReason r) { emit Activated(r); });
  xcb_client_message_event_t request{};
  request.response_type = XCB_CLIENT_MESSAGE;
  request.format = 32;
  request.window = manager;
  request.type = Atom(c, "_NET_SYSTEM_TRAY_OPCODE");
  request.data.data32[0] = XCB_CURRENT_TIME;
  request.data.data32[1] = kRequestDock;
  request.data.data32[2] = static_cast<uint32_t>(window_->winId());
  xcb_send_event(c, 0, manager, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&request));
  xcb_flush(c);
  // Shown once the tray has taken the window in (see the reparent below). Mapped on the desktop
  // before that, the window would show there a moment, and a tray that then took it in while mapped
  // could count it as unmapped: XFCE's then keeps the icon off the screen.
}

bool XEmbedTrayIcon::nativeEventFilter(const QByteArray& event_type, void* message, qintptr*) {
  if (event_type != "xcb_generic_event_t" || selection_ == XCB_ATOM_NONE) return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  switch (event->response_type & 0x7f) {
    case XCB_CLIENT_MESSAGE: {
      // A tray manager took the selection: the icon docks there, whether it had a manager or not.
      const auto* m = static_cast<const xcb_client_message_event_t*>(message);
      if (m->window == root_ && m->type == manager_atom_ && m->format == 32 &&
          m->data.data32[1] == selection_)
        DockWith(m->data.data32[2]);
      break;
    }
    case XCB_DESTROY_NOTIFY: {
      // The manager went: its socket with it, and our window would be left on the desktop.
      const auto* d = static_cast<const xcb_destroy_notify_event_t*>(message);
      if (manager_ != XCB_WINDOW_NONE && d->window == manager_) DockWith(XCB_WINDOW_NONE);
      break;
    }
    case XCB_REPARENT_NOTIFY: {
      // Taken into the tray's socket: the window shows there, over another background. Given back
      // to the desktop (its tray is going): it hides until the next tray takes it.
      const auto* r = static_cast<const xcb_reparent_notify_event_t*>(message);
      if (!window_ || r->window != static_cast<xcb_window_t>(window_->winId())) break;
      if (r->parent == root_) {
        window_->hide();
      } else {
        window_->ForgetBackground();
        window_->show();
      }
      break;
    }
    default:
      break;
  }
  return false;
}
