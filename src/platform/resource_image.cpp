/*
 * Looks up a compiled-in picture by name in a table built from the generated glyph headers, and
 * turns its pixel array into a pixmap. A name not in the table yields a null pixmap.
 */
#include "platform/resource_image.h"

#include <QImage>

// Drawn by scripts/make-glyphs.py, beside the PNGs of the same pictures.
#include "glyphs/about.argb.h"
#include "glyphs/close.argb.h"
#include "glyphs/folder-open.argb.h"
#include "glyphs/folder.argb.h"
#include "glyphs/option.argb.h"
#include "glyphs/pause.argb.h"
#include "glyphs/play.argb.h"
#include "glyphs/refresh.argb.h"
#include "glyphs/repeat.argb.h"
#include "glyphs/stop.argb.h"
#include "icon32.argb.h"

namespace {

struct Entry {
  std::string_view name;
  int width;
  int height;
  bool opaque;
  const unsigned* argb;
};

// Pastes the identifier before _width, _height, _opaque and _argb, so each header must define
// names that follow this pattern.
#define KS2_PICTURE(label, ident) \
  { label, ident##_width, ident##_height, ident##_opaque, ident##_argb }
constexpr Entry kPictures[] = {
    KS2_PICTURE("about", about),   KS2_PICTURE("close", close),     KS2_PICTURE("folder-open", folder_open),
    KS2_PICTURE("folder", folder), KS2_PICTURE("option", option),   KS2_PICTURE("pause", pause),
    KS2_PICTURE("play", play),     KS2_PICTURE("refresh", refresh), KS2_PICTURE("repeat", repeat),
    KS2_PICTURE("stop", stop),     KS2_PICTURE("icon32", icon32),
};
#undef KS2_PICTURE

}  // namespace

QPixmap Picture(std::string_view name) {
  // A linear search over the eleven entries, where the first entry whose name matches wins.
  for (const Entry& e : kPictures) {
    if (e.name != name) continue;
    // The image only borrows the array; the pixmap is a copy in the same layout.
    const QImage view(reinterpret_cast<const uchar*>(e.argb), e.width, e.height, e.width * 4,
                      e.opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    return QPixmap::fromImage(view);
  }
  return {};
}
