// Plays one file through the engine the way the program does: the media player, read every 300 ms
// from a Qt timer, until the medium ends. Exit code 0 when it played to its end.
// With --pause-before-end MS it repeats the file instead, pauses once a pass has at most MS left,
// says "paused" on its output and stays paused until it is ended (the window's timer is off then).
// Usage: playfile [--pause-before-end MS] <file>
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/engine_module.h"
#include "platform/mplayer.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int pause_before_end_ms = -1;
  if (argc == 4 && std::string_view(argv[1]) == "--pause-before-end") {
    pause_before_end_ms = std::atoi(argv[2]);
    argv += 2;
    argc -= 2;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: playfile [--pause-before-end MS] <file>\n");
    return 2;
  }
  TMediaPlayer mp(nullptr, MakeEngineDevice());
  mp.SetFileName(argv[1]);
  try {
    mp.SetRepeat(pause_before_end_ms >= 0);
    mp.Open();
    mp.Play();
  } catch (const EMCIDeviceError& e) {
    std::fprintf(stderr, "playfile: %s\n", e.what());
    return 1;
  }
  int result = 1;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const int32_t position = mp.Position(), length = mp.Length();
    if (pause_before_end_ms >= 0) {
      if (position > 0 && position < length && length - position <= pause_before_end_ms) {
        mp.Pause();
        tick.stop();
        std::printf("paused\n");
        std::fflush(stdout);
      }
      return;
    }
    if (position == length) {
      result = 0;
      app.quit();
    } else if (mp.Mode() == TMPModes::mpStopped) {
      app.quit();
    }
  });
  tick.start(pause_before_end_ms >= 0 ? 20 : 300);
  app.exec();
  return result;
}
