// Saves the settings over and over, alternating between two states, until it is killed: a test
// kills it at random moments and checks that ks2.dat is always one whole save or the other.
// Usage: hardening_save_loop <program dir> <directory A> <directory B>
// The program dir stands for the executable's folder. Prints "ready" after its first save.
#include <QApplication>
#include <cstdio>
#include <memory>

#include "platform/forms.h"
#include "ui/Unit1.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <program dir> <directory A> <directory B>\n", argv[0]);
    return 2;
  }
  const std::string program_dir = argv[1], a = argv[2], b = argv[3];
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication qt(argc, argv);
  TApplication app;
  app.SetTitle("Kestrune 2");
  app.SetExeName(program_dir + "/ks2");
  int boxes = 0;
  app.SetMessageSink([&](const MessageBoxRecord& r) {
    std::fprintf(stderr, "message: %s\n", r.text.c_str());
    ++boxes;
  });
  TForm1Parts parts;
  parts.tray = false;
  parts.volumes = std::make_shared<FixedVolumes>(std::vector<Volume>{{"/", ""}});
  TForm1 form(nullptr, std::move(parts));
  if (boxes != 0) return 3;  // the starting file did not load cleanly

  for (long i = 0;; ++i) {
    const bool to_b = i % 2 == 0;
    try {
      form.DLB->SetDirectory(to_b ? b : a);
      form.SpeedButton5->SetDown(!to_b);
      form.SaveSettings();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "save failed: %s\n", e.what());
      return 4;
    }
    if (i == 0) {
      std::puts("ready");
      std::fflush(stdout);
    }
  }
}
