// Plays files one after the other through the engine, each to its end, in a process of its own, then
// prints the codec libraries the process maps: a test reads what playing those formats loaded.
// Usage: integration_play_and_map <file>...
// Prints "ended <file>" for each file that reached its length, then "mapped <path>" for every
// mapped library whose path holds "libav". Exit code 0 when every file played to its end.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "platform/engine_module.h"
#include "platform/mplayer.h"

namespace {

bool PlayToEnd(const char* file) {
  TMediaPlayer mp(nullptr, MakeEngineDevice());
  mp.SetFileName(file);
  try {
    mp.Open();
    mp.Play();
  } catch (const EMCIDeviceError& e) {
    std::fprintf(stderr, "%s: %s\n", file, e.what());
    return false;
  }
  QElapsedTimer t;
  t.start();
  while (mp.Mode() == TMPModes::mpPlaying && t.elapsed() < 30000) {
    QCoreApplication::processEvents();
    QThread::msleep(50);
  }
  return mp.Mode() == TMPModes::mpStopped && mp.Position() == mp.Length();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int rc = 0;
  for (int i = 1; i < argc; ++i) {
    if (PlayToEnd(argv[i]))
      std::printf("ended %s\n", argv[i]);
    else
      rc = 1;
  }
  std::ifstream maps("/proc/self/maps");
  std::set<std::string> seen;
  for (std::string line; std::getline(maps, line);) {
    const auto path = line.find('/');
    if (path != std::string::npos && line.find("libav", path) != std::string::npos &&
        seen.insert(line.substr(path)).second)
      std::printf("mapped %s\n", line.c_str() + path);
  }
  return rc;
}
