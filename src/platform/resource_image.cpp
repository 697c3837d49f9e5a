#include "platform/resource_image.h"

#include <QImage>

// Drawn by scripts/make-glyphs.py, beside the PNGs of the same pictures.
#include "glyphs/about.xpm"
#include "glyphs/close.xpm"
#include "glyphs/folder-open.xpm"
#include "glyphs/folder.xpm"
#include "glyphs/option.xpm"
#include "glyphs/pause.xpm"
#include "glyphs/play.xpm"
#include "glyphs/refresh.xpm"
#include "glyphs/repeat.xpm"
#include "glyphs/stop.xpm"
#include "icon32.xpm"

namespace {

struct Entry {
  std::string_view name;
  const char* const* xpm;
};

constexpr Entry kPictures[] = {
    {"about", about_xpm},   {"close", close_xpm},     {"folder-open", folder_open_xpm},
    {"folder", folder_xpm}, {"option", option_xpm},   {"pause", pause_xpm},
    {"play", play_xpm},     {"refresh", refresh_xpm}, {"repeat", repeat_xpm},
    {"stop", stop_xpm},     {"icon32", icon32_xpm},
};

}  // namespace

QPixmap Picture(std::string_view name) {
  for (const Entry& e : kPictures)
    if (e.name == name) return QPixmap::fromImage(QImage(e.xpm));
  return {};
}
