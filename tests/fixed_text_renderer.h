#pragma once
// A text renderer with known glyphs, so tests of the type-drawing entries need no OS font.
// Every character is a cell `height` high and height / 2 (at least 3) wide: '0' is a hollow
// box, '1' a bar down the middle column, anything else a filled box, all one pixel in from
// the cell's edge and in the given pixel. Each call is recorded.
#include <string>
#include <vector>

#include "draw/text_renderer.h"

namespace tarvelo::testing {

class FixedTextRenderer final : public TextRenderer {
 public:
  struct Call {
    std::string text, face;  // face "(default)" for none
    std::uint32_t pixel;
    int height;
  };

  static int CellWidth(int height) { return height / 2 < 3 ? 3 : height / 2; }
  // Whether cell pixel (x, y) of character c is ink.
  static bool Ink(char c, int x, int y, int w, int h) {
    if (x < 1 || y < 1 || x > w - 2 || y > h - 2) return false;
    if (c == '0') return x == 1 || y == 1 || x == w - 2 || y == h - 2;
    if (c == '1') return x == w / 2;
    return true;
  }

  bool Render(const char* text, std::uint32_t pixel, int height, const char* face,
              TextImage* out) override {
    calls.push_back(Call{text ? text : "", face ? face : "(default)", pixel, height});
    out->width = out->height = 0;
    out->pixels.clear();
    if (fail || text == nullptr || text[0] == '\0' || height <= 0) return false;
    const std::string s = text;
    const int cw = CellWidth(height);
    out->width = cw * int(s.size());
    out->height = height;
    out->pixels.assign(std::size_t(out->width) * std::size_t(height), 0u);
    for (std::size_t i = 0; i < s.size(); ++i)
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < cw; ++x)
          if (Ink(s[i], x, y, cw, height))
            out->pixels[std::size_t(y) * std::size_t(out->width) + i * std::size_t(cw) +
                        std::size_t(x)] = pixel;
    return true;
  }

  bool fail = false;
  std::vector<Call> calls;
};

}  // namespace tarvelo::testing
