// Asks the window manager for a caption bar and a thin frame, and nothing else; tells when the frame is
// known.
#pragma once

#include <QMargins>

class QByteArray;
class QWidget;

// Sends the X server the questions the calls below need answered (the names of their properties),
// so the answers are there by the time the window is made and shown instead of waited for then.
void AskForFrameAtoms();

// Qt's own hints still let some window managers add a window menu and buttons; on X11 the
// Motif decoration hint removes them. Elsewhere this does nothing.
void RequestCaptionOnlyFrame(QWidget* top_level);

// Asks the window manager to tell the frame it will give the window, before the window is shown, so the
// first placement can already count it. The answer comes as a change of the frame's extents.
void RequestFrameExtents(const QWidget* top_level);

// What a native event of the window tells of its frame: the window manager has (re)set the frame's
// extents, or has shown the window, framed. Only X11 has such events.
enum class FrameNews { kNone, kExtents, kMapped };
FrameNews FrameNewsOf(const QByteArray& event_type, void* message, const QWidget* top_level);

// The frame's extents as the window manager last set them on the window (left, top, right, bottom);
// null when it has set none, or off X11. Read from the window itself, not from what the toolkit
// worked out: a window manager still starting up may set them before it says it supports them.
QMargins FrameExtents(const QWidget* top_level);
