/*
 * Paints the error icon at run time: a dark-edged red disc with a white cross, on a transparent
 * pixmap sized in device pixels.
 */
#include "platform/error_icon.h"

#include <QPainter>
#include <QPen>
#include <cmath>

QPixmap ErrorIcon(int size, qreal device_pixel_ratio) {
  // Rounded up so the whole logical size fits, e.g. size 15 at ratio 1.5 gives 22.5, so 23 device
  // pixels.
  const int side = static_cast<int>(std::ceil(size * device_pixel_ratio));
  QPixmap pixmap(side, side);
  pixmap.setDevicePixelRatio(device_pixel_ratio);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = size;
  p.setPen(QPen(QColor(0x80, 0x10, 0x10), s / 32));
  p.setBrush(QColor(0xd8, 0x20, 0x20));
  // Inset by the pen's width so the outline is not clipped at the pixmap's edge.
  p.drawEllipse(QRectF(s / 32, s / 32, s - s / 16, s - s / 16));
  p.setPen(QPen(Qt::white, s / 8, Qt::SolidLine, Qt::RoundCap));
  const qreal a = s * 0.32, b = s * 0.68;
  p.drawLine(QPointF(a, a), QPointF(b, b));
  p.drawLine(QPointF(a, b), QPointF(b, a));
  return pixmap;
}
