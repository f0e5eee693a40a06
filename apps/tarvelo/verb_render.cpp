#include "verbs.h"

namespace tarvelo::cli {

Verb AddRenderVerb(CLI::App& app) {
  Verb v;
  v.command = app.add_subcommand("render", "Render frames offline, deterministically");
  v.action = [] {
    std::fprintf(stderr, "tarvelo render: not available yet\n");
    return kExitRuntime;
  };
  return v;
}

}  // namespace tarvelo::cli
