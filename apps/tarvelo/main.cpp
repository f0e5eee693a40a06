// tarvelo: the visualiser on Linux. Each verb lives in its own file.
#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "verbs.h"

namespace {

// The ALSA library prints its own complaints (no sound card, unknown PCM …) straight to
// standard error while the sound layer probes devices; every error this program reports is
// one line of its own, so those are dropped.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

int main(int argc, char** argv) {
  using namespace tarvelo::cli;
  snd_lib_error_set_handler(&QuietAlsa);
  CLI::App app{"Tarvelo Visualizer: a software-rendered music visualiser", "tarvelo"};
  app.set_version_flag("--version", "tarvelo " TARVELO_VERSION);
  app.require_subcommand(1);
  std::vector<Verb> verbs = {
      AddListVerb(app),    AddRenderVerb(app),  AddPlayVerb(app),
      AddCaptureVerb(app), AddGalleryVerb(app),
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
  for (Verb& v : verbs) {
    if (!v.command || !v.command->parsed()) continue;
    const int code = v.action();
    // A listing or raw stream that never reached its reader (a full disk, /dev/full, a closed
    // pipe) is a failure, not a success.
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      std::fprintf(stderr, "tarvelo: cannot write to standard output: %s\n",
                   errno ? std::strerror(errno) : "write error");
      return code == kExitOk ? kExitRuntime : code;
    }
    return code;
  }
  return kExitUsage;
}
