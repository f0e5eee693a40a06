#pragma once
#include <cstddef>
#include <cstdint>

#include "pipeline/frame_buffer.h"
#include "pipeline/render_context.h"
#include "pipeline/tables.h"

// Warp maps: per destination pixel, the position of the previous frame to fetch from.
namespace tarvelo {

// A map is two planes of signed 16-bit entries in one scratch buffer: the X plane at the
// buffer's start, the Y plane pitch * height entries later. An entry is a source position
// in sixteenths of a pixel from the clip rectangle's top-left pixel.
using WarpEntry = std::int16_t;

// Stored for a pixel whose source falls outside the frame; sampling it reads the guard
// pixels just above and left of the picture, so it comes out black.
inline constexpr WarpEntry WarpInvalid = -16;

inline constexpr int kWarpParams = 10;
inline constexpr int kWarpBuilderCount = 18;

// The warp effects' state, kept in the effect context's work fields. This is a view: it
// holds nothing itself, so it can be made afresh every frame.
class WarpState {
 public:
  explicit WarpState(RenderContext* ctx) : ctx_(ctx) {}

  RenderContext& context() const { return *ctx_; }

  // The map on show (single warp effect) or under construction (SmartEffect), and the other.
  WarpEntry* mapA() const { return reinterpret_cast<WarpEntry*>(ctx_->workBuffer[0]); }
  WarpEntry* mapB() const { return reinterpret_cast<WarpEntry*>(ctx_->workBuffer[1]); }
  std::uint32_t*& mapABuffer() const { return ctx_->workBuffer[0]; }
  std::uint32_t*& mapBBuffer() const { return ctx_->workBuffer[1]; }
  // Per-pixel angle or petal table of the three table-using builders (map pitch).
  std::uint32_t*& auxBuffer() const { return ctx_->workBuffer[2]; }
  WarpEntry* auxTable() const { return reinterpret_cast<WarpEntry*>(ctx_->workBuffer[2]); }

  std::int32_t& slotA() const { return ctx_->workSlot[0]; }
  std::int32_t& slotB() const { return ctx_->workSlot[1]; }
  std::int32_t& auxSlot() const { return ctx_->workSlot[2]; }

  std::int32_t& smartCounter() const { return ctx_->frameCount; }
  std::int32_t& param(int i) const { return ctx_->work[kParamWord + i].i; }
  // Next row to build into the map under construction.
  std::int32_t& buildRow() const { return ctx_->work[kBuildRowWord].i; }
  // 1 during the frame in which a new map series starts: the table users rebuild then.
  std::int32_t& resetFlag() const { return ctx_->work[kResetWord].i; }

 private:
  static constexpr int kParamWord = 21;
  static constexpr int kBuildRowWord = 31;
  static constexpr int kResetWord = 32;
  RenderContext* ctx_;
};

// Fills rows rowStart <= y < min(rowEnd, height), columns 0 <= x < width, of the map whose
// X plane starts at `map`. Writes no other row, so a map can be filled over several calls.
using WarpMapBuilder = void (*)(WarpEntry* map, int pitch, int width, int height, int rowStart,
                                int rowEnd, WarpState& state);

// The eighteen builders, in the order SelectWarpMap numbers them.
void BuildWhiteHoles(WarpEntry*, int, int, int, int, int, WarpState&);     // 0
void BuildBlackHoles(WarpEntry*, int, int, int, int, int, WarpState&);     // 1
void BuildTornado(WarpEntry*, int, int, int, int, int, WarpState&);        // 2
void BuildRotation1(WarpEntry*, int, int, int, int, int, WarpState&);      // 3
void BuildNewWave(WarpEntry*, int, int, int, int, int, WarpState&);        // 4
void BuildBall(WarpEntry*, int, int, int, int, int, WarpState&);           // 5
void BuildCD(WarpEntry*, int, int, int, int, int, WarpState&);             // 6
void BuildDish(WarpEntry*, int, int, int, int, int, WarpState&);           // 7
void BuildFlower(WarpEntry*, int, int, int, int, int, WarpState&);         // 8
void BuildDandy(WarpEntry*, int, int, int, int, int, WarpState&);          // 9
void BuildStretch(WarpEntry*, int, int, int, int, int, WarpState&);        // 10
void BuildStretchSmoke(WarpEntry*, int, int, int, int, int, WarpState&);   // 11
void BuildStretchFlower(WarpEntry*, int, int, int, int, int, WarpState&);  // 12
void BuildMagicStretch(WarpEntry*, int, int, int, int, int, WarpState&);   // 13
void BuildRotoMirror(WarpEntry*, int, int, int, int, int, WarpState&);     // 14
void BuildButterfly(WarpEntry*, int, int, int, int, int, WarpState&);      // 15
void BuildVandu(WarpEntry*, int, int, int, int, int, WarpState&);          // 16
void BuildPlimo(WarpEntry*, int, int, int, int, int, WarpState&);          // 17

extern const WarpMapBuilder kWarpBuilders[kWarpBuilderCount];

// Largest distance table the hole family needs: (w^2 + h^2) >> 3 at 1024 x 768.
inline constexpr int kHoleTableMax = (1024 * 1024 + 768 * 768) >> 3;

// Module-level state of the warp maps: the builder the drivers run, and the hole family's
// distance table. The table's entries depend only on w + h, so it is recomputed only when
// that changes or more entries are needed, not on every call.
struct WarpMapState {
  WarpMapBuilder current = nullptr;
  // Widest code path the samplers and the hole builders may take: 0 plain C++, 1 SSE2,
  // 2 256-bit vectors where the processor has them. All give the same results; lowering it
  // lets each path be checked against the plain one.
  int vectorPath = 2;
  std::int32_t holeTableSum = -1;  // w + h the table was made for; -1: none yet
  std::int32_t holeTableSize = 0;  // entries made
  std::int32_t holeTable[kHoleTableMax];
  // The 128-bit hole builder's cosine and sine pairs, and its scratch for one row: each
  // hole's pairs and, for BlackHoles, its table entries.
  bool holeTurnPairsMade = false;
  alignas(16) std::uint64_t holeTurnPairs[kTableSize];
  alignas(16) std::uint64_t holeRowTurns[3][kMaxWidth];
  alignas(16) std::int32_t holeRowTable[3][kMaxWidth];
};
WarpMapState& WarpMaps();

// Draws ten fresh parameters (p0 first) and makes builder k current; k outside 0..17 leaves
// the builder as it was.
void SelectWarpMap(WarpState& state, int k);

// Stores the source (sx, sy) for the entry at `index`, or WarpInvalid in both planes when it
// lies outside 0 <= sx < 16 * width - 16, 0 <= sy < 16 * height - 16.
inline void StoreWarpEntry(WarpEntry* map, std::ptrdiff_t planeSize, std::ptrdiff_t index,
                           std::int32_t sx, std::int32_t sy, int width, int height) {
  if (std::uint32_t(sx) < std::uint32_t(16 * width - 16) &&
      std::uint32_t(sy) < std::uint32_t(16 * height - 16)) {
    map[index] = WarpEntry(sx);
    map[planeSize + index] = WarpEntry(sy);
  } else {
    map[index] = WarpInvalid;
    map[planeSize + index] = WarpInvalid;
  }
}

// While one of these lives, a builder's extra table that is asked for again with the same
// parameters and size is copied from the one just filled instead of computed again. A driver
// opens one around the builds of one frame, so nothing else can touch the first table.
class AuxTableReuse {
 public:
  AuxTableReuse();
  ~AuxTableReuse();
  AuxTableReuse(const AuxTableReuse&) = delete;
  AuxTableReuse& operator=(const AuxTableReuse&) = delete;
};

// Flower's angle table entry for the offset (dx, dy) from the centre: the truncated angle
// scaled to `petals` turns of 8192, cut from a value at least as exact as an
// extended-precision one. FlowerAnglePrecise is the reference, in
// double-double arithmetic; FlowerAngle gives the same values faster.
WarpEntry FlowerAngle(int dx, int dy, int petals);
WarpEntry FlowerAnglePrecise(int dx, int dy, int petals);

// The hole family's sizes: entries of the distance table for member 0, 1 or 2 (WhiteHoles,
// BlackHoles, Tornado) and WhiteHoles' push shift.
int HoleTableSize(int member, int width, int height);
int HolePushShift(int width, int height);

// ---- Driving and sampling ----

inline constexpr int kWarpBandRows = 24;      // rows a single warp effect builds per frame
inline constexpr int kBrightThreshold = 150;  // mean channel value above which frames fade
inline constexpr int kSmartMorphStart = 320;  // SmartEffect counter at which the morph starts
inline constexpr int kSmartMorphLength = 120;
inline constexpr int kSmartLastCount = 440;  // the counter runs 0..440

// One frame of a single warp effect with the current builder: a whole map on the first frame,
// then a band of the next map per frame, swapped in on a beat once it is complete.
void WarpDriver(RenderContext* ctx);

// True when the mean channel value of 32 random pixels of the frame's central half is above
// the threshold. Takes 64 draws of the shared generator.
bool FrameIsBright(const std::uint32_t* buffer, int pitch, int w, int h, int threshold);

// Write all w x h destination pixels through one map (1/2, 1/4, 1/4 of three taps), or with
// the fading four-tap weights 1/2, 1/4, 1/8, 1/16.
void WarpSample(std::uint32_t* dst, const std::uint32_t* src, const WarpEntry* map, int pitch,
                int w, int h);
void WarpSampleFade(std::uint32_t* dst, const std::uint32_t* src, const WarpEntry* map, int pitch,
                    int w, int h);
// The same through positions glided from mapP (t = 0) toward mapQ (t = 255) in half pixels;
// only the low 8 bits of t count.
void WarpSampleBlend(std::uint32_t* dst, const std::uint32_t* src, const WarpEntry* mapP,
                     const WarpEntry* mapQ, int t, int pitch, int w, int h);
void WarpSampleBlendFade(std::uint32_t* dst, const std::uint32_t* src, const WarpEntry* mapP,
                         const WarpEntry* mapQ, int t, int pitch, int w, int h);

// SmartEffect's blend weight at a counter of the morph phase (320..440 gives 0..255).
inline int SmartMorphWeight(int counter) {
  return ((counter - kSmartMorphStart) * 255) / kSmartMorphLength;
}

}  // namespace tarvelo
