#pragma once
#include <cstdint>
#include <map>
#include <string>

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
  };
  OpenFace* Lookup(const char* face);

  FT_LibraryRec_* library_ = nullptr;
  _FcConfig* config_ = nullptr;
  std::map<std::string, OpenFace> faces_;  // by requested name; "" is the default face
};

}  // namespace tarvelo
