// The clock and the font engine of the portable core, on Windows.
#include <windows.h>
// After windows.h, which it builds on.
#include <mmsystem.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>

#include "draw/text_renderer.h"
#include "pipeline/clock.h"
#include "plugin/plugin_state.h"

namespace tarvelo {
namespace {

class MultimediaClock final : public Clock {
 public:
  std::uint32_t NowMs() override { return timeGetTime(); }
  std::uint32_t CalendarSeconds() override { return std::uint32_t(std::time(nullptr)); }
};

// Renders with a bold GDI font into a top-down 32-bit DIB, text centred in its measured box
// on black. The font of the last face and height, one memory context and a DIB that only
// ever grows stay alive between calls, so a run of strings in the same face and height (a
// sheet of 1200 digits) creates no GDI objects after the first; the last few images are
// kept too, so repeating a string (the sheet has only two) costs a copy.
class GdiTextRenderer final : public TextRenderer {
 public:
  ~GdiTextRenderer() override { Release(); }

  bool Render(const char* text, std::uint32_t pixel, int height, const char* face,
              TextImage* out) override {
    out->width = out->height = 0;
    out->pixels.clear();
    if (text == nullptr) return false;
    for (const Kept& k : kept_)
      if (k.height == height && k.pixel == pixel && k.text == text &&
          k.hasFace == (face != nullptr) && (face == nullptr || k.face == face)) {
        *out = k.image;
        return true;
      }
    if (!PrepareFont(height, face)) return false;
    RECT box = {0, 0, 0, 0};
    DrawTextA(dc_, text, -1, &box, DT_CALCRECT);
    const int w = box.right, h = box.bottom;
    if (w <= 0 || h <= 0 || !PrepareSurface(w, h)) return false;

    // A fresh DIB starts black; the kept one is cleared where this string goes.
    auto* bits = static_cast<std::uint32_t*>(bits_);
    for (int y = 0; y < h; ++y)
      std::memset(bits + std::size_t(y) * std::size_t(surfaceWidth_), 0, std::size_t(w) * 4);
    SetBkColor(dc_, RGB(0, 0, 0));
    // A GDI colour holds red in its low byte; this one lands in the DIB as `pixel`.
    SetTextColor(dc_, RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF));
    DrawTextA(dc_, text, -1, &box, DT_CENTER);
    GdiFlush();
    out->width = w;
    out->height = h;
    out->pixels.resize(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y) {
      const std::uint32_t* src = bits + std::size_t(y) * std::size_t(surfaceWidth_);
      std::uint32_t* dst = out->pixels.data() + std::size_t(y) * std::size_t(w);
      for (int x = 0; x < w; ++x) dst[x] = src[x] & 0x00FFFFFFu;
    }
    Kept& k = kept_[next_];
    next_ = (next_ + 1) % kKept;
    k.text = text;
    k.hasFace = face != nullptr;
    k.face = face != nullptr ? face : "";
    k.height = height;
    k.pixel = pixel;
    k.image = *out;
    return true;
  }

  // Frees the kept font, context and image.
  void Release() {
    if (dc_) {
      if (oldFont_) SelectObject(dc_, oldFont_);
      if (oldImage_) SelectObject(dc_, oldImage_);
      DeleteDC(dc_);
    }
    if (font_) DeleteObject(font_);
    if (image_) DeleteObject(image_);
    dc_ = nullptr;
    font_ = nullptr;
    image_ = nullptr;
    oldFont_ = oldImage_ = nullptr;
    bits_ = nullptr;
    surfaceWidth_ = surfaceHeight_ = 0;
    fontHeight_ = 0;
    fontFace_.clear();
    fontHasFace_ = false;
    for (Kept& k : kept_) k = Kept{};
  }

 private:
  // The memory context with a font of this face and height selected into it.
  bool PrepareFont(int height, const char* face) {
    if (!dc_) {
      dc_ = CreateCompatibleDC(nullptr);
      if (!dc_) return false;
    }
    const bool hasFace = face != nullptr;
    if (font_ && fontHeight_ == height && fontHasFace_ == hasFace &&
        (!hasFace || fontFace_ == face))
      return true;
    HFONT font =
        CreateFontA(height, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, PROOF_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face);
    if (!font) return false;
    HGDIOBJ previous = SelectObject(dc_, font);
    if (!oldFont_) oldFont_ = previous;
    if (font_) DeleteObject(font_);
    font_ = font;
    fontHeight_ = height;
    fontHasFace_ = hasFace;
    fontFace_ = hasFace ? face : "";
    return true;
  }

  // A DIB of at least w x h selected into the context.
  bool PrepareSurface(int w, int h) {
    if (image_ && w <= surfaceWidth_ && h <= surfaceHeight_) return true;
    const int sw = std::max(w, surfaceWidth_), sh = std::max(h, surfaceHeight_);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = sw;
    info.bmiHeader.biHeight = -sh;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP image = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!image || !bits) {
      if (image) DeleteObject(image);
      return false;
    }
    HGDIOBJ previous = SelectObject(dc_, image);
    if (!oldImage_) oldImage_ = previous;
    if (image_) DeleteObject(image_);
    image_ = image;
    bits_ = bits;
    surfaceWidth_ = sw;
    surfaceHeight_ = sh;
    return true;
  }

  // A string's image by text, face, height and colour; height 0 marks an empty place.
  struct Kept {
    std::string text, face;
    bool hasFace = false;
    int height = 0;
    std::uint32_t pixel = 0;
    TextImage image;
  };
  static constexpr int kKept = 8;
  Kept kept_[kKept];
  int next_ = 0;

  HDC dc_ = nullptr;
  HFONT font_ = nullptr;
  HBITMAP image_ = nullptr;
  HGDIOBJ oldFont_ = nullptr;
  HGDIOBJ oldImage_ = nullptr;
  void* bits_ = nullptr;
  int surfaceWidth_ = 0, surfaceHeight_ = 0;
  int fontHeight_ = 0;
  bool fontHasFace_ = false;
  std::string fontFace_;
};

struct SeamState {
  MultimediaClock clock;
  GdiTextRenderer text;
};
SeamState gSeams;

}  // namespace

void InstallSystemSeams() {
  SetClock(&gSeams.clock);
  SetTextRenderer(&gSeams.text);
}

void ReleaseSystemSeams() {
  gSeams.text.Release();
}

}  // namespace tarvelo
