// tarvelo_replay_sound: writes the sound arrays that `tarvelo render` feeds the core for the
// built-in demo track, frame after frame, for tarvelo_replay to read on any system.
//
//   tarvelo_replay_sound OUT FPS FRAMES
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "common/audio_source.h"
#include "common/sound_data.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: tarvelo_replay_sound OUT FPS FRAMES\n");
    return 2;
  }
  const int fps = std::atoi(argv[2]), frames = std::atoi(argv[3]);
  if (fps <= 0 || frames <= 0) {
    std::fprintf(stderr, "tarvelo_replay_sound: FPS and FRAMES must be positive\n");
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    std::fprintf(stderr, "tarvelo_replay_sound: cannot write %s\n", argv[1]);
    return 1;
  }
  const tarvelo::AudioClip clip = tarvelo::DemoClip();
  tarvelo::SpectrumAnalyser analyser;
  auto sound = std::make_unique<tarvelo::SoundFrame>();
  for (int i = 0; i < frames; ++i) {
    const std::uint64_t ms = std::uint64_t(i) * 1000 / std::uint64_t(fps);
    tarvelo::MakeSoundFrame(clip, tarvelo::BlockStartAt(clip, ms), analyser, sound.get());
    std::fwrite(sound->waveform, 1, sizeof sound->waveform, out);
    std::fwrite(sound->spectrum, 1, sizeof sound->spectrum, out);
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
