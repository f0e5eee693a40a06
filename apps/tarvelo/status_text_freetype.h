#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvelo::cli {

// One font face from the system's fonts, drawn with FreeType's anti-aliased glyphs straight
// into 0x00RRGGBB pixels. Used for the status lines over the live picture and for the labels
// of the gallery sheet.
class FreeTypeFont {
 public:
  FreeTypeFont();
  ~FreeTypeFont();
  FreeTypeFont(const FreeTypeFont&) = delete;
  FreeTypeFont& operator=(const FreeTypeFont&) = delete;

  // Finds a face through fontconfig (`pattern` such as "monospace:bold") and sizes it so one
  // line takes about `lineHeight` pixels. On failure returns false and says why.
  bool Open(const char* pattern, int lineHeight, std::string* error);
  bool ok() const { return face_ != nullptr; }
  int lineHeight() const { return lineHeight_; }
  const std::string& file() const { return file_; }

  // Width in pixels of `text` as Draw would lay it out.
  int Measure(std::string_view text);
  // Draws `text` with the top of its line at (x, y), blending `colour` by glyph coverage
  // (the background shows through, as with transparent text). Everything outside
  // 0..width-1 x 0..height-1 is clipped; `pitch` is the row length in pixels.
  void Draw(std::uint32_t* pixels, int pitch, int width, int height, int x, int y,
            std::string_view text, std::uint32_t colour);

 private:
  struct Library;
  Library* library_ = nullptr;
  void* face_ = nullptr;  // FT_Face, kept opaque so users need no FreeType headers
  int lineHeight_ = 0;
  int ascent_ = 0;
  std::string file_;
};

// Blends `colour` over `dst` with coverage 0..255, channel by channel.
std::uint32_t BlendPixel(std::uint32_t dst, std::uint32_t colour, unsigned coverage);

}  // namespace tarvelo::cli
