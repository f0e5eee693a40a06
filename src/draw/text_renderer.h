#pragma once
#include <cstdint>
#include <vector>

namespace tarvelo {

// A string rendered by the operating system's fonts: width x height pixels, top-down,
// text on black.
struct TextImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, row pitch = width
};

// The seam through which the core reaches an OS font engine (GDI in the plug-in, FreeType
// and fontconfig on Linux), so the core itself needs no OS headers.
class TextRenderer {
 public:
  virtual ~TextRenderer() = default;
  // Measures `text` with a bold face `height` pixels high (`face` null: the system's
  // default face) and renders it centred horizontally in its measured box, full-coverage
  // pixels taking the value `pixel` (0x00RRGGBB). Returns false, leaving `out` empty, when
  // the font or image cannot be made.
  virtual bool Render(const char* text, std::uint32_t pixel, int height, const char* face,
                      TextImage* out) = 0;
};

// The renderer in use; none by default (text then draws nothing). Not owned.
TextRenderer* CurrentTextRenderer();
void SetTextRenderer(TextRenderer* renderer);

}  // namespace tarvelo
