#pragma once
#include <CLI/CLI.hpp>
#include <functional>

namespace tarvelo::cli {

// Exit codes of every verb.
inline constexpr int kExitOk = 0;
inline constexpr int kExitRuntime = 1;
inline constexpr int kExitUsage = 2;

// Each verb adds its subcommand to the app and, when the subcommand is chosen, the action
// that runs it after parsing.
using VerbAction = std::function<int()>;
struct Verb {
  CLI::App* command = nullptr;
  VerbAction action;
};

Verb AddListVerb(CLI::App& app);
Verb AddRenderVerb(CLI::App& app);
Verb AddPlayVerb(CLI::App& app);
Verb AddCaptureVerb(CLI::App& app);
Verb AddGalleryVerb(CLI::App& app);

}  // namespace tarvelo::cli
