// The clock and the font engine of the portable core, on Windows.
#include <windows.h>
// After windows.h, which it builds on.
#include <mmsystem.h>

#include <ctime>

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
// on black.
class GdiTextRenderer final : public TextRenderer {
 public:
  bool Render(const char* text, std::uint32_t pixel, int height, const char* face,
              TextImage* out) override {
    out->width = out->height = 0;
    out->pixels.clear();
    HFONT font =
        CreateFontA(height, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, PROOF_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face);
    HDC measure = CreateCompatibleDC(nullptr);
    if (!font || !measure) {
      if (measure) DeleteDC(measure);
      if (font) DeleteObject(font);
      return false;
    }
    HGDIOBJ oldFont = SelectObject(measure, font);
    RECT box = {0, 0, 0, 0};
    DrawTextA(measure, text, -1, &box, DT_CALCRECT);
    SelectObject(measure, oldFont);
    DeleteDC(measure);
    const int w = box.right, h = box.bottom;

    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP image = w > 0 && h > 0
                        ? CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0)
                        : nullptr;
    HDC dc = image ? CreateCompatibleDC(nullptr) : nullptr;
    if (!image || !dc || !bits) {
      if (dc) DeleteDC(dc);
      if (image) DeleteObject(image);
      DeleteObject(font);
      return false;
    }
    HGDIOBJ oldImage = SelectObject(dc, image);
    oldFont = SelectObject(dc, font);
    SetBkColor(dc, RGB(0, 0, 0));
    // A GDI colour holds red in its low byte; this one lands in the DIB as `pixel`.
    SetTextColor(dc, RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF));
    DrawTextA(dc, text, -1, &box, DT_CENTER);
    GdiFlush();
    out->width = w;
    out->height = h;
    out->pixels.resize(std::size_t(w) * std::size_t(h));
    const auto* src = static_cast<const std::uint32_t*>(bits);
    for (std::size_t i = 0; i < out->pixels.size(); ++i) out->pixels[i] = src[i] & 0x00FFFFFFu;
    SelectObject(dc, oldFont);
    SelectObject(dc, oldImage);
    DeleteDC(dc);
    DeleteObject(image);
    DeleteObject(font);
    return true;
  }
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

}  // namespace tarvelo
