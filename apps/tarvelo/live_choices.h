#pragma once
#include <SDL.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/frame_pass.h"
#include "status_text_freetype.h"
#include "tarvelo/playlist.h"

namespace tarvelo::cli {

// The live window's choices beyond stepping through the lists: the lock (L), favourites
// (* or Insert, and a submenu), copying the name of what shows (C) and a playlist running
// by itself. The decisions are ListPlayer's and FavouritesText's; this adds the keys, the
// menu items, the status line, the clipboard and the favourites file.
class LiveChoices {
 public:
  LiveChoices(Pipeline& p, std::optional<PairSchedule> schedule, std::string favouritesPath,
              const char* verb);

  // Around each frame pass.
  void BeforeFrame();
  void AfterFrame();
  // The sound paused or went on: a playlist's time stands still while paused.
  void TogglePause();

  // A key of ours (true when it was one; the caller then does nothing else with it).
  bool HandleKey(const SDL_KeyboardEvent& key);
  bool HandleText(const SDL_TextInputEvent& text);

  void ToggleLock();
  void ToggleFavourite();
  void CopyName();
  void Pick(const EntryPair& pair);

  // The items in the right-click menu (inside its popup).
  void DrawMenuItems();
  // The lines it shows over the picture now, as (y, text): "Locked", and a short notice
  // after an action.
  std::vector<std::pair<int, std::string>> StatusLines() const;

  bool locked() const { return player_.locked(); }

 private:
  // The favourites file as it is now; false (after saying why) when it cannot be read.
  bool ReadFavourites(FavouritesText* out, bool warn);
  void Notice(std::string text);

  Pipeline& p_;
  ListPlayer player_;
  ListClock clock_;
  std::string favouritesPath_;
  const char* verb_;
  std::vector<EntryPair> favourites_;           // as last read, for the menu
  std::vector<std::function<void()>> pending_;  // menu choices, made before the next frame
  std::string notice_;
  Uint64 noticeUntil_ = 0;
  Uint32 starKeyTicks_ = 0;
  bool starKeySeen_ = false;
};

}  // namespace tarvelo::cli
