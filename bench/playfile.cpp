// Plays one file through the engine the way the program does: the media player, read every 300 ms
// from a Qt timer, until the medium ends. Exit code 0 when it played to its end.
// Usage: playfile <file>
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

#include "platform/engine_module.h"
#include "platform/mplayer.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: playfile <file>\n");
    return 2;
  }
  TMediaPlayer mp(nullptr, MakeEngineDevice());
  mp.SetFileName(argv[1]);
  try {
    mp.Open();
    mp.Play();
  } catch (const EMCIDeviceError& e) {
    std::fprintf(stderr, "playfile: %s\n", e.what());
    return 1;
  }
  int result = 1;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (mp.Position() == mp.Length()) {
      result = 0;
      app.quit();
    } else if (mp.Mode() == TMPModes::mpStopped) {
      app.quit();
    }
  });
  tick.start(300);
  app.exec();
  return result;
}
