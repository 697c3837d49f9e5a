// Loading the program's own PNG images.
#pragma once

#include <QPixmap>
#include <QString>

// Reads a PNG from the resources with the built-in decoder. Left to guess, Qt's image reader loads
// every image-format plugin (GIF, ICO, JPEG and libjpeg) to ask whether it claims the file, at start-up.
QPixmap ResourcePng(const QString& path);
