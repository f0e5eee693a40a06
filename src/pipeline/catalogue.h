#pragma once
#include <cstdint>

#include "pipeline/render_context.h"

namespace tarvelo {

struct CatalogueEntry {
  std::int32_t id;      // kind code; nothing reads it
  const char* family;   // family name; nothing reads it
  const char* name;     // display name, as in the menu and the overlay
  EntryFn function;     // null while the entry is not built
};

inline constexpr int kAnimationCount = 110;
inline constexpr int kEffectCount = 43;
inline constexpr int kRandomAnimationIndex = 0;
inline constexpr int kRandomEffectIndex = 1;

extern const CatalogueEntry kAnimationCatalogue[kAnimationCount];
extern const CatalogueEntry kEffectCatalogue[kEffectCount];

void DrawAnimation(int index, RenderContext* ctx);
void ApplyEffect(int index, RenderContext* ctx);
const char* AnimationName(int index);
const char* EffectName(int index);
bool AnimationBuilt(int index);
bool EffectBuilt(int index);

// Index of the entry with this exact name, or -1.
int FindAnimation(const char* name);
int FindEffect(const char* name);

// The Random entries' state; lives as long as the library and keeps running while the
// entries are not selected.
struct RandomEntryState {
  std::uint32_t animationSwitchMs = 0;
  int pickedAnimation = -1;  // -1: nothing picked yet
  std::uint32_t effectSwitchMs = 0;
  int pickedEffect = -1;
};
RandomEntryState& RandomEntries();

// Start-up and shut-down hooks of the families that keep particle lists outside the
// render context, run in a fixed order: Snow, Rain, Bubble, FireWork, Space, WaterJet.
struct FamilyHooks {
  const char* family;
  void (*start)();
  void (*stop)();
};
inline constexpr int kFamilyHookCount = 6;
extern const FamilyHooks kFamilyHooks[kFamilyHookCount];
void StartFamilies();
void StopFamilies();

}  // namespace tarvelo
