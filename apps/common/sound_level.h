#pragma once
#include <cstddef>

#include "common/sound_data.h"

namespace tarvelo {

// How loud the sound is made before the visuals see it: a gain in whole decibels (for quiet
// recordings and loud masters alike), or an automatic level that keeps the analysed peak in
// a useful range whatever the recording's level.
class SoundLevel {
 public:
  static constexpr int kMinGainDb = -24;
  static constexpr int kMaxGainDb = 24;
  static constexpr int kGainStepDb = 3;  // one press of + or -

  int gainDb() const { return gainDb_; }
  // Brought into kMinGainDb..kMaxGainDb.
  void SetGainDb(int db);
  // One step up (+1) or down (-1).
  void Step(int direction) { SetGainDb(gainDb_ + direction * kGainStepDb); }
  bool automatic() const { return automatic_; }
  void SetAutomatic(bool on);
  // True when the sound goes through unchanged.
  bool unity() const { return gainDb_ == 0 && !automatic_; }

  // The factor for a block whose largest sample magnitude is `peak` (0..32768); with the
  // automatic level, the block's peak also moves the level it follows.
  double Factor(int peak);

 private:
  int gainDb_ = 0;
  bool automatic_ = false;
  double envelope_ = 0.0;  // the recent peak the automatic level follows
};

// MakeSoundFrame with the level applied to the 16-bit samples first (saturating), so that a
// quiet recording keeps its detail rather than losing it to the top byte. A null or unity
// level gives exactly what MakeSoundFrame gives.
void MakeLevelledSoundFrame(const AudioClip& clip, std::size_t startFrame, SoundLevel* level,
                            SpectrumAnalyser& analyser, SoundFrame* out);

}  // namespace tarvelo
