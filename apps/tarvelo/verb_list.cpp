/*
 * Registers a verb that prints the animation and effect catalogues as tables, numbering rows by
 * catalogue index, with a built mark for each entry and, for effects, "warp" when the catalogue id
 * is 1000 and "filter" otherwise.
 */
#include <cstdio>

#include "pipeline/catalogue.h"
#include "verbs.h"

namespace tarvelo::cli {

Verb AddListVerb(CLI::App& app) {
  Verb v;
  v.command =
      app.add_subcommand("list", "List every animation and effect, and whether it is built");
  v.action = [] {
    std::printf("Animations (%d)\n", kAnimationCount);
    for (int i = 0; i < kAnimationCount; ++i)
      std::printf("%4d  %-28s %s\n", i, AnimationName(i), AnimationBuilt(i) ? "built" : "-");
    std::printf("\nEffects (%d)\n", kEffectCount);
    for (int i = 0; i < kEffectCount; ++i)
      std::printf("%4d  %-16s %-7s %s\n", i, EffectName(i),
                  kEffectCatalogue[i].id == 1000 ? "warp" : "filter",
                  EffectBuilt(i) ? "built" : "-");
    return kExitOk;
  };
  return v;
}

}  // namespace tarvelo::cli
