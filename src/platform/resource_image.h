// The program's own pictures: the button glyphs, the folder icons and the application icon.
#pragma once

#include <QPixmap>
#include <string_view>

// The picture of that name ("play", "folder-open", "icon32", ...), null for a name there is none of.
// They are compiled in as pixels in the layout the toolkit paints from: a PNG from the resources would
// go through Qt's image reader, which at its first use looks through the image-format plugins, and
// libpng, some milliseconds of every start-up; even XPM text takes a parse.
QPixmap Picture(std::string_view name);
