// Re-reading a directory of 100 000 files into the file list, against the floor of any listing:
// a loop that only reads the directory and counts its names.
//
//   build-dir/bench/bench_dirscan --benchmark_repetitions=5
//
// The file list's re-read takes the extended filter's first mask (22 patterns), matches, sorts,
// fills the model and computes the horizontal extent as the window does after every re-read.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QFont>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "browser/play_filters.h"
#include "platform/filectrl.h"
#include "platform/forms.h"

namespace {

constexpr int kFiles = 100000;

// A directory of kFiles empty files with varied names, about half of them playable, removed at exit.
class BigDirectory {
 public:
  BigDirectory() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "ks2bench.XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    path_ = tmpl;
    const char* artists[] = {"Aurora Vale", "the Tin Lanterns", "MIDORI", "Orchestra of Wyvern Bay", "k.o."};
    const char* titles[] = {"Overture", "A Walk to Yesterday", "night drive (remix)", "Tavern Waltz",
                            "Untitled"};
    const char* extensions[] = {".mid", ".WAV", ".mp3", ".avi", ".mpeg", ".aiff", ".au",  ".rm",    // played
                                ".txt", ".jpg", ".png", ".cue", ".log",  ".nfo",  ".m3u", ".pdf"};  // not
    for (int i = 0; i < kFiles; ++i) {
      char name[160];
      std::snprintf(name, sizeof name, "%s - %s %d%s", artists[i % 5], titles[(i / 5) % 5], i,
                    extensions[i % 16]);
      const int fd = ::open((path_ + "/" + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      if (fd < 0) std::abort();
      ::close(fd);
    }
  }
  ~BigDirectory() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

BigDirectory* directory = nullptr;

std::string ExtendedFirstMask() {
  TFilterComboBox filters(nullptr);
  filters.SetFilter(ExtendedPlayFilter);
  return filters.Mask();
}

QFont WindowFont() {
  QFont font(QStringLiteral("ＭＳ Ｐゴシック"));
  font.setPixelSize(12);
  return font;
}

void Readdir(benchmark::State& state) {
  for (auto _ : state) {
    DIR* d = ::opendir(directory->path().c_str());
    int names = 0;
    while (::readdir(d)) ++names;
    ::closedir(d);
    benchmark::DoNotOptimize(names);
  }
}

// The list re-reads the directory it shows (a refresh, a filter change).
void FileListReread(benchmark::State& state) {
  TFileListBox list(nullptr);
  list.SetMask(ExtendedFirstMask());
  list.SetDirectory(directory->path());
  const QFont font = WindowFont();
  for (auto _ : state) {
    list.Update();
    list.SetHorizontalExtent(list.WidestEntryWidth(font) + 5);
  }
  state.counters["entries"] = list.Count();
  state.counters["extent"] = list.HorizontalExtent();
}

// A list that has measured nothing yet in this font: the first directory the window reads.
void FileListFirstRead(benchmark::State& state) {
  const std::string mask = ExtendedFirstMask();
  const QFont font = WindowFont();
  for (auto _ : state) {
    TFileListBox list(nullptr);
    list.SetMask(mask);
    list.SetDirectory(directory->path());
    list.SetHorizontalExtent(list.WidestEntryWidth(font) + 5);
  }
}

BENCHMARK(Readdir)->Unit(benchmark::kMillisecond);
BENCHMARK(FileListReread)->Unit(benchmark::kMillisecond);
BENCHMARK(FileListFirstRead)->Unit(benchmark::kMillisecond);

// Prints as usual and keeps each benchmark's CPU time per iteration (the process's, kernel time
// included, so the directory reads count), one per repetition. The ratios take the medians: on a
// machine shared with builds, CPU time and medians are what other work disturbs least.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration) {
        times_[run.run_name.function_name].push_back(run.GetAdjustedCPUTime());
      } else if (run.aggregate_name == "median") {
        times_[run.run_name.function_name] = {run.GetAdjustedCPUTime()};
      }
    }
  }
  double Median(const std::string& name) {
    std::vector<double>& t = times_[name];
    if (t.empty()) return 0;
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
  }

 private:
  std::map<std::string, std::vector<double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qt(argc, argv);
  QFont::insertSubstitution(QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"));
  TApplication app;
  benchmark::Initialize(&argc, argv);
  BigDirectory big;
  directory = &big;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double floor = reporter.Median("Readdir");
  if (floor > 0) {
    for (const char* name : {"FileListReread", "FileListFirstRead"}) {
      const double t = reporter.Median(name);
      if (t > 0)
        std::printf("%s / Readdir = %.2f (%.1f ms against %.1f ms of CPU)\n", name, t / floor, t, floor);
    }
  }
  benchmark::Shutdown();
  return 0;
}
