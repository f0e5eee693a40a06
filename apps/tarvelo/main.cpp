// tarvelo: the visualiser on Linux. Each verb lives in its own file.
#include <cstdio>
#include <vector>

#include "verbs.h"

int main(int argc, char** argv) {
  using namespace tarvelo::cli;
  CLI::App app{"Tarvelo Visualizer: a software-rendered music visualiser", "tarvelo"};
  app.require_subcommand(1);
  std::vector<Verb> verbs = {
      AddListVerb(app),
      AddRenderVerb(app),
      AddPlayVerb(app),
      AddCaptureVerb(app),
      AddGalleryVerb(app),
  };
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e) == 0 ? kExitOk : kExitUsage;
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e) == 0 ? kExitOk : kExitUsage;
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e) == 0 ? kExitOk : kExitUsage;
  } catch (const CLI::ParseError& e) {
    // One line, like every other error of the command.
    std::fprintf(stderr, "tarvelo: %s (see --help)\n", e.what());
    return kExitUsage;
  }
  for (Verb& v : verbs)
    if (v.command && v.command->parsed()) return v.action();
  return kExitUsage;
}
