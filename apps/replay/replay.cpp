// tarvelo_replay: renders catalogue entries offline from recorded sound frames and prints a
// hash of every frame. It drives the core as `tarvelo render` does (the same simulated clock,
// seed and sound arrays) but needs nothing beyond the core, so the same program builds for
// Linux and for Windows and their frames can be compared hash by hash.
//
//   tarvelo_replay SOUND WIDTH HEIGHT FPS SEED FRAMES ANIMATION,EFFECT...
//
// SOUND holds the frames' sound arrays one after another (2 x 576 waveform bytes, then
// 2 x 576 spectrum bytes), as tarvelo_replay_sound writes them. Each pair runs from a fresh
// renderer for FRAMES frames (the sound starting over), in the order given, in one process,
// so state that outlives a renderer (the Random entries') carries from pair to pair. Output:
// one line a frame, "ANIMATION EFFECT FRAME HASH", the hash a 64-bit FNV-1a of the picture's
// pixels row by row.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "effects/kernel_dispatch.h"
#include "fixed_text_renderer.h"
#include "pipeline/catalogue.h"
#include "pipeline/clock.h"
#include "pipeline/frame_buffer.h"
#include "pipeline/offline.h"

namespace {

constexpr int kBlock = 576;
constexpr int kFrameBytes = 4 * kBlock;
// The render command's clock starts here.
constexpr std::uint32_t kClockStartMs = 100000;

std::uint64_t HashPicture(const tarvelo::FrameBuffer& f, int width, int height) {
  std::uint64_t h = 0xcbf29ce484222325u;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint32_t p = f.at(x, y);
      for (int b = 0; b < 4; ++b, p >>= 8) {
        h ^= p & 0xffu;
        h *= 0x100000001b3u;
      }
    }
  return h;
}

// long long throughout: a long is 32 bits on Windows.
void Dump(const tarvelo::FrameBuffer& f, int width, int height, long long animation,
          long long effect, long long frame) {
  const std::string name = "frame-" + std::to_string(animation) + "-" + std::to_string(effect) +
                           "-" + std::to_string(frame) + ".raw";
  std::FILE* out = std::fopen(name.c_str(), "wb");
  if (!out) return;
  for (int y = 0; y < height; ++y)
    std::fwrite(f.origin() + std::ptrdiff_t(y) * tarvelo::kPitch, 4, std::size_t(width), out);
  std::fclose(out);
}

bool ParseInt(const char* s, long long lo, long long hi, long long* out) {
  char* end = nullptr;
  const long long v = std::strtoll(s, &end, 10);
  if (end == s || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 8) {
    std::fprintf(stderr,
                 "usage: tarvelo_replay SOUND WIDTH HEIGHT FPS SEED FRAMES ANIMATION,EFFECT...\n");
    return 2;
  }
  long long width, height, fps, seed, frames;
  if (!ParseInt(argv[2], 200, 1024, &width) || !ParseInt(argv[3], 150, 768, &height) ||
      !ParseInt(argv[4], 1, 1000, &fps) || !ParseInt(argv[5], 0, 0xffffffffLL, &seed) ||
      !ParseInt(argv[6], 1, 1000000, &frames)) {
    std::fprintf(stderr, "tarvelo_replay: a size, rate, seed or frame count is out of range\n");
    return 2;
  }
  std::FILE* in = std::fopen(argv[1], "rb");
  if (!in) {
    std::fprintf(stderr, "tarvelo_replay: cannot open %s\n", argv[1]);
    return 1;
  }
  std::vector<std::uint8_t> sound;
  std::uint8_t buf[1 << 16];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;)
    sound.insert(sound.end(), buf, buf + n);
  std::fclose(in);
  const long long soundFrames = (long long)(sound.size() / kFrameBytes);
  if (soundFrames < frames) {
    std::fprintf(stderr, "tarvelo_replay: %s holds %lld frames, %lld asked\n", argv[1], soundFrames,
                 frames);
    return 1;
  }

  // TARVELO_REPLAY_DUMP=N writes frame N of every pair as raw 0x00RRGGBB words, to look at
  // where two builds part.
  const char* dump = std::getenv("TARVELO_REPLAY_DUMP");
  const long long dumpFrame = dump ? std::atoll(dump) : -1;
  // TARVELO_REPLAY_NARROW=1 holds every kernel to its 128-bit build.
  if (const char* narrow = std::getenv("TARVELO_REPLAY_NARROW"))
    tarvelo::NarrowVectorsForced() = narrow[0] == '1';
  tarvelo::testing::FixedTextRenderer text;
  tarvelo::SetTextRenderer(&text);
  for (int j = 7; j < argc; ++j) {
    long long animation, effect;
    const char* comma = std::strchr(argv[j], ',');
    const std::string a =
        comma ? std::string(argv[j], std::size_t(comma - argv[j])) : std::string();
    if (!comma || !ParseInt(a.c_str(), 0, tarvelo::kAnimationCount - 1, &animation) ||
        !ParseInt(comma + 1, 0, tarvelo::kEffectCount - 1, &effect)) {
      std::fprintf(stderr, "tarvelo_replay: %s is not ANIMATION,EFFECT\n", argv[j]);
      return 2;
    }
    tarvelo::SimulatedClock clock(kClockStartMs, std::uint64_t(1000000 / fps), std::uint32_t(seed));
    tarvelo::SetClock(&clock);
    auto renderer = std::make_unique<tarvelo::OfflineRenderer>(int(width), int(height),
                                                               int(animation), int(effect));
    for (long long i = 0; i < frames; ++i) {
      const std::uint8_t* s = &sound[std::size_t(i) * kFrameBytes];
      renderer->RenderFrame(reinterpret_cast<const std::int8_t*>(s), s + 2 * kBlock);
      clock.Advance();
      text.calls.clear();
      if (dumpFrame == i) Dump(renderer->frame(), int(width), int(height), animation, effect, i);
      std::printf("%lld %lld %lld %016" PRIx64 "\n", animation, effect, i,
                  HashPicture(renderer->frame(), int(width), int(height)));
    }
    renderer.reset();
    tarvelo::SetClock(nullptr);
  }
  tarvelo::SetTextRenderer(nullptr);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
