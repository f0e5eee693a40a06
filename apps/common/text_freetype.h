#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "draw/text_renderer.h"

struct FT_LibraryRec_;
struct FT_FaceRec_;
struct _FcConfig;

namespace tarvelo {

// The Linux text renderer: fontconfig picks the face (a face name such as "Times New Roman"
// resolves to its installed metric-compatible substitute, no name to the default sans face),
// FreeType draws its anti-aliased glyphs. Text is bold, `height` pixels from the top of the
// tallest ascender to the bottom of the deepest descender, one line, centred in its measured
// box; partly covered pixels get the colour scaled by their coverage, so on the black image
// the glyph edges fade out the way the OS's smoothed text does.
//
// Faces stay open, sized to the last height asked for, and every glyph rendered is kept by
// face, height and character, so drawing the same face and height again (a sheet of 1200
// digits, say) costs no font work at all.
class FreeTypeTextRenderer final : public TextRenderer {
 public:
  FreeTypeTextRenderer();
  ~FreeTypeTextRenderer() override;
  FreeTypeTextRenderer(const FreeTypeTextRenderer&) = delete;
  FreeTypeTextRenderer& operator=(const FreeTypeTextRenderer&) = delete;

  bool Render(const char* text, std::uint32_t pixel, int height, const char* face,
              TextImage* out) override;

  // What a face name resolves to: the font file and its family and style names. False when
  // no face can be found or opened.
  struct Resolved {
    std::string file, family, style;
    bool synthetic = false;  // no bold face installed: the glyphs are emboldened
  };
  bool Resolve(const char* face, Resolved* out);

 private:
  struct OpenFace {
    Resolved info;
    FT_FaceRec_* face = nullptr;
    int sizedHeight = 0;  // the height the face is currently sized to; 0 none
    int baseline = 0;     // rows from the cell's top to the baseline at that height
  };
  // One rendered glyph: its pen advance (26.6 fixed point), where its coverage bitmap sits
  // relative to the pen and the baseline, and the bitmap (empty when the glyph has none).
  struct Glyph {
    bool measured = false;  // loaded: its advance counts in the box
    bool drawn = false;     // rendered: its coverage is drawn
    long advance = 0;
    int left = 0, top = 0, width = 0, rows = 0;
    std::vector<std::uint8_t> coverage;
  };
  OpenFace* Lookup(const char* face);
  bool SizeFace(OpenFace* open, int height);
  const Glyph& GlyphFor(OpenFace* open, int height, char32_t c);

  FT_LibraryRec_* library_ = nullptr;
  _FcConfig* config_ = nullptr;
  std::map<std::string, OpenFace> faces_;  // by requested name; "" is the default face
  std::map<std::tuple<const OpenFace*, int, char32_t>, Glyph> glyphs_;
  std::vector<std::uint8_t> coverage_;  // the string's coverage, reused from call to call
};

}  // namespace tarvelo
