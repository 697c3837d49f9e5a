// Asks the window manager for a caption bar and a thin frame, and nothing else.
#pragma once

class QWidget;

// Qt's own hints still let some window managers add a window menu and buttons; on X11 the
// Motif decoration hint removes them. Elsewhere this does nothing.
void RequestCaptionOnlyFrame(QWidget* top_level);
