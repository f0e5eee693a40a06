#include "live_choices.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "pipeline/clock.h"
#include "tarvelo/playlist_files.h"
#include "tarvelo/settings_file.h"
#include "ui/portable/status_text.h"

namespace tarvelo::cli {
namespace {

// Where the lock and the notices go, over the shown picture: below the help lines, and the
// notice below the lock line and its outline (the lines are 16 pixels high).
constexpr int kLockLineY = 226;
constexpr int kNoticeLineY = 246;
constexpr Uint64 kNoticeMs = 2500;
// A '*' key also types a '*': the text that follows its key within this time is the same
// press.
constexpr Uint32 kSamePressMs = 100;

}  // namespace

LiveChoices::LiveChoices(Pipeline& p, std::optional<PairSchedule> schedule,
                         std::string favouritesPath, const char* verb)
    : p_(p), player_(std::move(schedule)), favouritesPath_(std::move(favouritesPath)), verb_(verb) {
  FavouritesText text;
  if (ReadFavourites(&text, true)) favourites_ = text.Pairs();
}

bool LiveChoices::ReadFavourites(FavouritesText* out, bool warn) {
  std::string bytes, error;
  const ReadStatus status = ReadListFile(favouritesPath_, &bytes, &error);
  if (status == ReadStatus::kUnreadable) {
    std::fprintf(stderr,
                 "tarvelo %s: cannot read the favourites file '%s': %s; it is left as it is\n",
                 verb_, favouritesPath_.c_str(), error.c_str());
    return false;
  }
  *out = FavouritesText(bytes);
  if (warn)
    for (const PairList::Problem& p : out->problems())
      std::fprintf(stderr, "tarvelo %s: %s:%d: %s; the line is kept but not used\n", verb_,
                   favouritesPath_.c_str(), p.line, p.problem.c_str());
  return true;
}

void LiveChoices::Notice(std::string text) {
  notice_ = std::move(text);
  noticeUntil_ = SDL_GetTicks64() + kNoticeMs;
}

void LiveChoices::BeforeFrame() {
  // Menu choices wait for this point: made while the menu was drawn, a restart would be
  // cleared again at the end of that frame.
  std::vector<std::function<void()>> pending;
  pending.swap(pending_);
  for (auto& action : pending) action();
  const std::uint32_t now = ClockNow();
  player_.BeforeFrame(p_, clock_.Now(now), now);
}

void LiveChoices::AfterFrame() {
  player_.AfterFrame(p_);
}

void LiveChoices::TogglePause() {
  clock_.SetPaused(!clock_.paused(), ClockNow());
}

bool LiveChoices::HandleKey(const SDL_KeyboardEvent& key) {
  const SDL_Keycode k = key.keysym.sym;
  const bool star = k == SDLK_ASTERISK || k == SDLK_KP_MULTIPLY;
  if (k != SDLK_l && k != SDLK_c && k != SDLK_INSERT && !star) return false;
  if (key.repeat) return true;
  if (k == SDLK_l) ToggleLock();
  if (k == SDLK_c) CopyName();
  if (k == SDLK_INSERT || star) ToggleFavourite();
  if (star) {
    starKeySeen_ = true;
    starKeyTicks_ = key.timestamp;
  }
  return true;
}

bool LiveChoices::HandleText(const SDL_TextInputEvent& text) {
  // '*' is Shift+8 on many keyboards and its own key on others: the typed character is what
  // every layout agrees on.
  if (std::strcmp(text.text, "*") != 0) return false;
  if (starKeySeen_ && text.timestamp - starKeyTicks_ < kSamePressMs) {
    starKeySeen_ = false;
    return true;
  }
  starKeySeen_ = false;
  ToggleFavourite();
  return true;
}

void LiveChoices::ToggleLock() {
  player_.SetLocked(!player_.locked());
  if (!player_.locked()) Notice("Unlocked");
}

void LiveChoices::ToggleFavourite() {
  // Read again first, so whatever the user changed by hand meanwhile is kept.
  FavouritesText text;
  if (!ReadFavourites(&text, false)) {
    Notice("Cannot read favourites");
    return;
  }
  const bool added = text.Toggle(ShownPair(p_.settings, RandomEntries()));
  std::string error;
  if (!ReplaceFileContents(favouritesPath_, text.Text(), "", &error)) {
    std::fprintf(stderr, "tarvelo %s: favourites not saved: %s\n", verb_, error.c_str());
    Notice("Favourites not saved");
    return;
  }
  favourites_ = text.Pairs();
  Notice(added ? "Added to favourites" : "Removed from favourites");
}

void LiveChoices::CopyName() {
  const std::string name = PairText(ShownPair(p_.settings, RandomEntries()));
  if (SDL_SetClipboardText(name.c_str()) != 0) {
    std::fprintf(stderr, "tarvelo %s: cannot copy to the clipboard: %s\n", verb_, SDL_GetError());
    Notice("Cannot copy");
    return;
  }
  Notice("Copied to clipboard");
}

void LiveChoices::Pick(const EntryPair& pair) {
  ApplyPair(p_, pair);
}

void LiveChoices::DrawMenuItems() {
  if (ImGui::MenuItem("Lock", "L", player_.locked())) pending_.push_back([this] { ToggleLock(); });
  const EntryPair shown = ShownPair(p_.settings, RandomEntries());
  const bool favourite =
      std::find(favourites_.begin(), favourites_.end(), shown) != favourites_.end();
  if (ImGui::MenuItem("Favourite", "*", favourite))
    pending_.push_back([this] { ToggleFavourite(); });
  if (ImGui::BeginMenu("Favourites")) {
    if (ImGui::IsWindowAppearing()) {
      FavouritesText text;  // edits made by hand during the run show up too
      if (ReadFavourites(&text, false)) favourites_ = text.Pairs();
    }
    if (favourites_.empty())
      ImGui::MenuItem("(none yet: * adds what shows)", nullptr, false, false);
    const EntryPair selected{p_.settings.Animation_Id, p_.settings.Effect_Id};
    for (std::size_t i = 0; i < favourites_.size(); ++i) {
      const EntryPair pair = favourites_[i];
      ImGui::PushID(int(i));
      if (ImGui::MenuItem(PairText(pair).c_str(), nullptr, pair == selected))
        pending_.push_back([this, pair] { Pick(pair); });
      ImGui::PopID();
    }
    ImGui::EndMenu();
  }
  if (ImGui::MenuItem("Copy Name", "C")) pending_.push_back([this] { CopyName(); });
}

std::vector<std::pair<int, std::string>> LiveChoices::StatusLines() const {
  std::vector<std::pair<int, std::string>> lines;
  if (player_.locked()) lines.emplace_back(kLockLineY, "Locked");
  if (!notice_.empty() && SDL_GetTicks64() < noticeUntil_) lines.emplace_back(kNoticeLineY, notice_);
  return lines;
}

}  // namespace tarvelo::cli
