// Soak driver: the real main window with the GStreamer engine (Qt offscreen, sound into whatever
// PULSE_SERVER names), first repeat-playing a short WAV on the window's own 300 ms timer for a
// number of minutes, then running play/pause/stop cycles through the button handlers. It prints
// the resident set size, threads and open descriptors as it goes, so a leak shows as growth.
//
// Usage: bench_soak <media dir holding a.wav and b.wav> <minutes> <cycles>
// Output lines (one per sample): "sample <phase> <seconds> rss_kb=<n> threads=<n> fds=<n> ..."
#include <dirent.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "platform/forms.h"
#include "ui/Unit1.h"

namespace {

struct Usage {
  long rss_kb = 0;
  long threads = 0;
  long fds = 0;
};

Usage Measure() {
  Usage u;
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") status >> u.rss_kb;
    if (key == "Threads:") status >> u.threads;
  }
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (const dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ++u.fds;
    ::closedir(d);
  }
  return u;
}

void Report(const char* phase, double seconds, const std::string& extra) {
  const Usage u = Measure();
  std::printf("sample %s %.0f rss_kb=%ld threads=%ld fds=%ld %s\n", phase, seconds, u.rss_kb, u.threads,
              u.fds, extra.c_str());
  std::fflush(stdout);
}

// Lets the event loop run (timers, the engine's bus) for about `ms`.
void RunFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

int IndexOf(const TFileListBox& flb, const std::string& name) {
  for (int i = 0; i < flb.Count(); ++i)
    if (flb.Item(i) == name) return i;
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <media dir> <minutes> <cycles>\n", argv[0]);
    return 2;
  }
  const std::string media = argv[1];
  const int minutes = std::atoi(argv[2]);
  const int cycles = std::atoi(argv[3]);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);

  QApplication qt(argc, argv);
  Q_INIT_RESOURCE(resources);
  TApplication app;
  app.SetTitle("Kestrune 2");
  std::map<std::string, int> boxes;  // message texts seen, with counts: a soak should show none
  app.SetMessageSink([&](const MessageBoxRecord& r) { ++boxes[r.text]; });

  TForm1Parts parts;
  parts.tray = false;
  parts.volumes = std::make_shared<FixedVolumes>(std::vector<Volume>{{"/", ""}});
  auto form = std::make_unique<TForm1>(nullptr, std::move(parts));
  form->DLB->SetDirectory(media);
  const int a = IndexOf(*form->FLB, "a.wav"), b = IndexOf(*form->FLB, "b.wav");
  if (a < 0 || b < 0) {
    std::fprintf(stderr, "bench_soak: %s must hold a.wav and b.wav\n", media.c_str());
    return 2;
  }

  // Count the restarts the tick makes: the position falls back on a repeat.
  long ticks = 0, restarts = 0;
  const TNotifyEvent tick = form->Timer1->OnTimer;
  form->Timer1->OnTimer = [&, tick](TObject* s) {
    const int32_t before = form->MP->Position();
    tick(s);
    ++ticks;
    if (form->MP->Position() < before) ++restarts;
  };
  auto counters = [&] {
    int shown = 0;
    for (const auto& [text, n] : boxes) shown += n;
    return "ticks=" + std::to_string(ticks) + " restarts=" + std::to_string(restarts) +
           " boxes=" + std::to_string(shown) + " label1=" + form->Label1->Caption() +
           " label2=" + form->Label2->Caption();
  };

  QElapsedTimer clock;
  clock.start();
  Report("start", 0, counters());

  // Phase 1: repeat on, play, and leave it to the timer.
  form->SpeedButton5->click();
  form->FLB->SetItemIndex(a);
  form->SpeedButton1->click();
  for (int m = 1; m <= minutes; ++m) {
    RunFor(60 * 1000);
    Report("repeat", clock.elapsed() / 1000.0, counters());
  }
  form->SpeedButton3->click();
  form->SpeedButton5->click();

  // Phase 2: play, pause, stop. Pairs of cycles share a file, so the second of each pair takes the
  // restart path and the first opens a new medium.
  QElapsedTimer phase;
  phase.start();
  for (int i = 0; i < cycles; ++i) {
    form->FLB->SetItemIndex((i / 2) % 2 ? b : a);
    form->SpeedButton1->click();
    RunFor(20);
    form->SpeedButton2->click();
    RunFor(5);
    form->SpeedButton3->click();
    if ((i + 1) % 1000 == 0)
      Report("cycles", clock.elapsed() / 1000.0, counters() + " cycle=" + std::to_string(i + 1));
  }
  const double cycle_ms = cycles ? phase.elapsed() / static_cast<double>(cycles) : 0;
  form.reset();
  Report("end", clock.elapsed() / 1000.0, "cycle_ms=" + std::to_string(cycle_ms));
  for (const auto& [text, n] : boxes) std::printf("box %d x %s\n", n, text.c_str());
  return 0;
}
