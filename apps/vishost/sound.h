#pragma once
#include <cstdint>
#include <vector>

namespace vishost {

// The sound arrays a host hands the plug-in each frame, made from the demo track.
class SoundSource {
 public:
  explicit SoundSource(bool silent);
  // Fills 2 x 576 waveform bytes and 2 x 576 spectrum bytes for a playing position.
  void Fill(std::uint32_t positionMs, unsigned char waveform[2][576],
            unsigned char spectrum[2][576]);

 private:
  bool silent_;
  std::vector<std::int16_t> samples_;  // interleaved stereo
};

}  // namespace vishost
