// The tracks `play` takes: files and folders expanded in order, shuffled by a seed, and the
// title that names the one playing.
#include "tarvelo/track_list.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/app/test_support.h"

namespace tarvelo::cli::testing {
namespace {

using TrackLists = TempDirTest;

// Arguments keep the order given, so single.ogg comes before the album, while a folder's contents
// come sorted with its subfolder's files included. The upper-case .WAV counts as audio.
TEST_F(TrackLists, FilesAndFoldersInOrder) {
  fs::create_directories(dir_ / "album" / "disc2");
  for (const char* name : {"album/b.flac", "album/a.WAV", "album/cover.jpg", "album/disc2/c.mp3",
                           "album/notes.txt", "single.ogg"})
    WriteFile(dir_ / name, "x");
  TrackList list;
  std::string error;
  ASSERT_TRUE(
      ExpandTracks({(dir_ / "single.ogg").string(), (dir_ / "album").string()}, &list, &error))
      << error;
  const std::string a = (dir_ / "album").string();
  EXPECT_EQ(list.tracks, (std::vector<std::string>{(dir_ / "single.ogg").string(), a + "/a.WAV",
                                                   a + "/b.flac", a + "/disc2/c.mp3"}));
  // The two are cover.jpg and notes.txt: they are reported as skipped and do not make the call
  // fail.
  EXPECT_EQ(list.skipped.size(), 2u);

  fs::create_directories(dir_ / "empty");
  TrackList none;
  EXPECT_FALSE(ExpandTracks({(dir_ / "empty").string()}, &none, &error));
  EXPECT_NE(error.find("no audio files in folder"), std::string::npos) << error;
  EXPECT_FALSE(ExpandTracks({(dir_ / "missing.wav").string()}, &none, &error));
  EXPECT_NE(error.find("no file or folder"), std::string::npos) << error;
}

// The seeds are fixed, so the inequality checks give the same answer on every run and do not fail
// by chance.
TEST(TrackOrder, ShuffleIsAPermutationFixedByItsSeed) {
  std::vector<std::string> tracks;
  for (int i = 0; i < 20; ++i) {
    std::string name(1, 't');  // built in steps: GCC 12 warns falsely on "t" + std::string
    name += std::to_string(i);
    name += ".wav";
    tracks.push_back(name);
  }
  std::vector<std::string> a = tracks, b = tracks, c = tracks;
  ShuffleTracks(&a, 7);
  ShuffleTracks(&b, 7);
  ShuffleTracks(&c, 8);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_NE(a, tracks);
  // Sorting both lists and comparing them shows that no track was lost or doubled. `tracks` needs
  // it too, as "t10.wav" sorts before "t2.wav".
  std::sort(a.begin(), a.end());
  std::vector<std::string> sorted = tracks;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(a, sorted);

  // A lone track gets no counter; otherwise the index from 0 is shown from 1, so index 1 of three
  // reads (2/3).
  EXPECT_EQ(TrackTitle({"/music/x/one.flac"}, 0), "one.flac");
  EXPECT_EQ(TrackTitle({"a.wav", "/m/b.mp3", "c.ogg"}, 1), "b.mp3 (2/3)");
}

}  // namespace
}  // namespace tarvelo::cli::testing
