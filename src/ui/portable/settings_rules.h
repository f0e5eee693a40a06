#pragma once
#include <cstdint>

#include "pipeline/settings.h"

namespace tarvelo {

// The range a settings value has to lie in for the visualizer to stay usable. A settings
// file is edited by hand and read back on every start, so a value that would crash or
// strand the window once would do so on every run after it.
inline constexpr std::int32_t kMinFullScreenWidth = 320;  // the menu's smallest mode
inline constexpr std::int32_t kMinFullScreenHeight = 240;

// Brings every value read from a file into its usable range: the windowed picture between
// 200 x 150 and 1024 x 768; the full-screen mode between the menu's smallest and largest
// (320 x 240 to 1024 x 768); a negative frame-rate cap becomes no cap; an animation or
// effect index outside the catalogue becomes the default entry (0). The window position is
// not touched here: whether it is reachable depends on the screens (PlaceOnScreen).
// Returns true when anything changed.
bool SanitizeSettings(Settings& s);

// The index itself when it names a catalogue entry, else the default entry 0.
int ValidAnimationIndex(std::int32_t index);
int ValidEffectIndex(std::int32_t index);

// A rectangle in screen pixels, right and bottom exclusive.
struct ScreenRect {
  std::int32_t left, top, right, bottom;
};

// Whether a window with its top-left corner at (x, y) and the given size can still be
// reached, and if not where it goes: the window can be dragged only by its title strip (its
// top 25 rows), so it keeps its place while at least 50 x 5 pixels of that strip lie on one
// of the work areas (a window partly off the left or top edge is the user's choice).
// Otherwise it moves, keeping its size, into the work area nearest to it, as far as it fits
// there (its top-left corner first). With no work area known the window stays. Returns
// true and sets *left, *top when it moves. Any 32-bit position and size is taken.
bool PlaceOnScreen(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                   const ScreenRect* workAreas, int count, std::int32_t* left, std::int32_t* top);

}  // namespace tarvelo
