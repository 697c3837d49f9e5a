// The picture an error report carries.
#pragma once

#include <QPixmap>

// A red disc with a white cross, `size` logical pixels wide, drawn for `device_pixel_ratio`. Drawn
// rather than looked up: the style's stock icon is found by reading the icon theme's whole index and
// then loading every image-format plugin, some 10 ms during which the window stands still, each time
// a first error is shown.
QPixmap ErrorIcon(int size, qreal device_pixel_ratio);
