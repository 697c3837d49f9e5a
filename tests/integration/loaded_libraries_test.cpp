// Playing a file loads the decoders its format needs and no more: the sound formats a small library
// decodes must not drag in libav and the codec libraries it links. Each case plays in a fresh
// process, since a library once loaded stays mapped.
#include <cstdlib>

#include "media_env.h"

namespace {

struct LibraryCase {
  const char* name;
  QStringList files;
  bool maps_libav;  // MPEG-4 video has no decoder but libav's: there the check must see it
};

class LoadedLibraries : public ::testing::TestWithParam<LibraryCase> {};

TEST_P(LoadedLibraries, PlayingMapsLibavOnlyWhereTheFormatNeedsIt) {
  const LibraryCase& c = GetParam();
  const char* driver = std::getenv("KS2_PLAY_AND_MAP");
  ASSERT_TRUE(driver && *driver) << "KS2_PLAY_AND_MAP must name the play-and-map driver";
  QStringList paths;
  for (const QString& f : c.files)
    paths << QString::fromStdString(MediaEnvironment::Get().Media(f.toStdString()));
  QString out;
  const int rc = RunProgram(driver, paths, &out, 120000);
  ASSERT_EQ(rc, 0) << out.toStdString();
  for (const QString& p : paths) EXPECT_TRUE(out.contains("ended " + p + "\n")) << out.toStdString();
  EXPECT_EQ(out.contains("\nmapped "), c.maps_libav) << out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Media, LoadedLibraries,
                         ::testing::Values(LibraryCase{"sound_formats",
                                                       {"tone.wav", "tone.mp3", "tone-vbr.mp3", "tone.mp2",
                                                        "tone.au", "tune.mid", "tune.rmi"},
                                                       false},
                                           LibraryCase{"mpeg4_video", {"clip.avi"}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
