// Asks the window manager for a caption bar and a thin frame, and nothing else; tells when the frame is
// known.
#pragma once

class QByteArray;
class QWidget;

// Qt's own hints still let some window managers add a window menu and buttons; on X11 the
// Motif decoration hint removes them. Elsewhere this does nothing.
void RequestCaptionOnlyFrame(QWidget* top_level);

// Whether a native event of the window says the window manager has (re)set the frame's extents,
// which is when the outer size of the window becomes known. Only X11 has such an event.
bool IsFrameExtentsChange(const QByteArray& event_type, void* message, const QWidget* top_level);
