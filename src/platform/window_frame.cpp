#include "platform/window_frame.h"

#include <xcb/xcb.h>

#include <QByteArray>
#include <QGuiApplication>
#include <QWidget>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string_view>

namespace {

// The X connection, when the program runs on X11 (directly or through XWayland).
xcb_connection_t* X11Connection() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

// The atoms this file uses, asked of the server once and together; the answers are collected when
// first needed, which costs no wait when they were asked for early enough.
struct FrameAtoms {
  xcb_atom_t motif_hints = XCB_ATOM_NONE;
  xcb_atom_t frame_extents = XCB_ATOM_NONE;
  xcb_atom_t request_frame_extents = XCB_ATOM_NONE;
};

constexpr std::string_view kAtomNames[] = {"_MOTIF_WM_HINTS", "_NET_FRAME_EXTENTS",
                                           "_NET_REQUEST_FRAME_EXTENTS"};

struct AtomQuestions {
  bool asked = false;
  xcb_intern_atom_cookie_t cookies[std::size(kAtomNames)] = {};
};

AtomQuestions& Questions() {
  static AtomQuestions questions;
  return questions;
}

void Ask(xcb_connection_t* c) {
  AtomQuestions& q = Questions();
  if (q.asked) return;
  for (size_t i = 0; i < std::size(kAtomNames); ++i)
    q.cookies[i] = xcb_intern_atom(c, 0, static_cast<uint16_t>(kAtomNames[i].size()), kAtomNames[i].data());
  xcb_flush(c);
  q.asked = true;
}

const FrameAtoms& Atoms(xcb_connection_t* c) {
  static const FrameAtoms atoms = [c] {
    Ask(c);
    xcb_atom_t got[std::size(kAtomNames)] = {};
    for (size_t i = 0; i < std::size(kAtomNames); ++i) {
      const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
          xcb_intern_atom_reply(c, Questions().cookies[i], nullptr), &free);
      if (reply) got[i] = reply->atom;
    }
    return FrameAtoms{got[0], got[1], got[2]};
  }();
  return atoms;
}

}  // namespace

void AskForFrameAtoms() {
  if (xcb_connection_t* c = X11Connection()) Ask(c);
}

void RequestCaptionOnlyFrame(QWidget* top_level) {
  xcb_connection_t* c = X11Connection();
  if (!c) return;
  const xcb_atom_t hints_atom = Atoms(c).motif_hints;
  if (hints_atom == XCB_ATOM_NONE) return;
  // flags: functions and decorations; functions: move and close; decorations: border and title.
  // Close stays allowed so the taskbar's Close and the window manager's close key still work;
  // only the buttons go, and they follow the decorations.
  constexpr uint32_t kFunctions = 1, kDecorations = 2, kFuncMove = 4, kFuncClose = 32, kDecorBorder = 2,
                     kDecorTitle = 8;
  const uint32_t hints[5] = {kFunctions | kDecorations, kFuncMove | kFuncClose, kDecorBorder | kDecorTitle, 0,
                             0};
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(top_level->winId()), hints_atom,
                      hints_atom, 32, 5, hints);
  xcb_flush(c);
}

void RequestFrameExtents(const QWidget* top_level) {
  xcb_connection_t* c = X11Connection();
  if (!c) return;
  const xcb_atom_t request = Atoms(c).request_frame_extents;
  if (request == XCB_ATOM_NONE) return;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  if (!screen) return;
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = static_cast<xcb_window_t>(top_level->winId());
  event.type = request;
  // Sent to the root window, where the window manager listens for its clients' requests.
  xcb_send_event(c, 0, screen->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(c);
}

FrameNews FrameNewsOf(const QByteArray& event_type, void* message, const QWidget* top_level) {
  if (event_type != "xcb_generic_event_t") return FrameNews::kNone;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  const auto window = static_cast<xcb_window_t>(top_level->winId());
  switch (event->response_type & 0x7f) {
    case XCB_MAP_NOTIFY:
      return static_cast<const xcb_map_notify_event_t*>(message)->window == window ? FrameNews::kMapped
                                                                                   : FrameNews::kNone;
    case XCB_PROPERTY_NOTIFY: {
      const auto* notify = static_cast<const xcb_property_notify_event_t*>(message);
      xcb_connection_t* c = X11Connection();
      return notify->window == window && c && notify->atom == Atoms(c).frame_extents ? FrameNews::kExtents
                                                                                     : FrameNews::kNone;
    }
    default:
      return FrameNews::kNone;
  }
}

QMargins FrameExtents(const QWidget* top_level) {
  xcb_connection_t* c = X11Connection();
  if (!c) return {};
  const xcb_atom_t extents = Atoms(c).frame_extents;
  if (extents == XCB_ATOM_NONE) return {};
  const std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(
      xcb_get_property_reply(c,
                             xcb_get_property(c, 0, static_cast<xcb_window_t>(top_level->winId()), extents,
                                              XCB_ATOM_CARDINAL, 0, 4),
                             nullptr),
      &free);
  if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 16) return {};
  const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
  // The property's order is left, right, top, bottom.
  return QMargins(static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[1]),
                  static_cast<int>(v[3]));
}
