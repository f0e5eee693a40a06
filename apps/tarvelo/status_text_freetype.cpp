/*
 * Draws single lines of text into 32-bit pixels with a face chosen by fontconfig and rasterised by
 * FreeType. Until Open has succeeded, Measure gives 0 and Draw does nothing: Open sets the face,
 * and the ascent that turns a line's top into its baseline. Measure and Draw advance a pen in 1/64
 * pixel over the same bytes, so the measured width agrees with the drawn layout, and Draw mixes
 * each glyph pixel in with BlendPixel.
 */
#include "status_text_freetype.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>

namespace tarvelo::cli {

struct FreeTypeFont::Library {
  FT_Library ft = nullptr;
};

namespace {

// The file of the best match for a fontconfig pattern, or "" when fontconfig finds nothing.
std::string MatchFontFile(const char* pattern) {
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return {};
  std::string file;
  FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(pattern));
  if (pat) {
    FcConfigSubstitute(config, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pat, &result);
    if (match) {
      FcChar8* path = nullptr;
      // The path belongs to the matched pattern, so it is copied before that pattern is destroyed.
      if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path)
        file = reinterpret_cast<const char*>(path);
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pat);
  }
  FcConfigDestroy(config);
  return file;
}

}  // namespace

std::uint32_t BlendPixel(std::uint32_t dst, std::uint32_t colour, unsigned coverage) {
  if (coverage >= 255) return colour;
  if (coverage == 0) return dst;
  std::uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const int d = int((dst >> shift) & 0xFF);
    const int c = int((colour >> shift) & 0xFF);
    // Adding 127 before dividing rounds a rise to the nearest step: 0 to 255 at coverage 128 gives
    // (32640 + 127) / 255 = 128. The signed difference lets a channel fall as well: 200 to 100 at
    // the same coverage gives 200 - 49 = 151.
    const int v = d + ((c - d) * int(coverage) + 127) / 255;
    out |= std::uint32_t(v) << shift;
  }
  return out;
}

FreeTypeFont::FreeTypeFont() : library_(new Library) {}

FreeTypeFont::~FreeTypeFont() {
  if (face_) FT_Done_Face(static_cast<FT_Face>(face_));
  if (library_->ft) FT_Done_FreeType(library_->ft);
  delete library_;
}

bool FreeTypeFont::Open(const char* pattern, int lineHeight, std::string* error) {
  if (!library_->ft && FT_Init_FreeType(&library_->ft) != 0) {
    *error = "cannot start FreeType";
    return false;
  }
  file_ = MatchFontFile(pattern);
  if (file_.empty()) {
    *error = std::string("no font found for '") + pattern + "' (install fonts-dejavu-core)";
    return false;
  }
  FT_Face face = nullptr;
  if (FT_New_Face(library_->ft, file_.c_str(), 0, &face) != 0) {
    *error = "cannot open font file '" + file_ + "'";
    return false;
  }
  // Pick the largest pixel size whose line still fits the requested height.
  int size = lineHeight;
  // FreeType's metrics are in 1/64 pixel: a height of 1216 is 19 pixels and fits a lineHeight of
  // 20. A size the face refuses is passed over.
  for (; size > 4; --size) {
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(size)) != 0) continue;
    if ((face->size->metrics.height >> 6) <= lineHeight) break;
  }
  // Needed when the loop runs down to 4, or never starts because lineHeight is 4 or less: that
  // size has not been set yet.
  FT_Set_Pixel_Sizes(face, 0, FT_UInt(size));
  ascent_ = int(face->size->metrics.ascender >> 6);
  lineHeight_ = lineHeight;
  // The earlier face is let go only here, so a failed Open leaves it in place.
  if (face_) FT_Done_Face(static_cast<FT_Face>(face_));
  face_ = face;
  return true;
}

int FreeTypeFont::Measure(std::string_view text) {
  if (!face_) return 0;
  FT_Face face = static_cast<FT_Face>(face_);
  long pen = 0;
  for (unsigned char ch : text) {
    if (FT_Load_Char(face, ch, FT_LOAD_DEFAULT) != 0) continue;
    pen += face->glyph->advance.x;
  }
  return int(pen >> 6);
}

void FreeTypeFont::Draw(std::uint32_t* pixels, int pitch, int width, int height, int x, int y,
                        std::string_view text, std::uint32_t colour) {
  if (!face_) return;
  FT_Face face = static_cast<FT_Face>(face_);
  long pen = long(x) << 6;
  const int baseline = y + ascent_;
  for (unsigned char ch : text) {
    // Bytes beyond ASCII are taken as Latin-1: catalogue names are plain ASCII anyway.
    if (FT_Load_Char(face, ch, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) continue;
    const FT_GlyphSlot g = face->glyph;
    const FT_Bitmap& bm = g->bitmap;
    const int left = int(pen >> 6) + g->bitmap_left;
    const int top = baseline - g->bitmap_top;
    for (unsigned row = 0; row < bm.rows; ++row) {
      const int py = top + int(row);
      if (py < 0 || py >= height) continue;
      // bm.pitch is the glyph bitmap's row length in bytes and may exceed its width, while `pitch`
      // counts pixels of the destination.
      const unsigned char* src = bm.buffer + std::ptrdiff_t(row) * bm.pitch;
      std::uint32_t* dst = pixels + std::ptrdiff_t(py) * pitch;
      for (unsigned col = 0; col < bm.width; ++col) {
        const int px = left + int(col);
        if (px < 0 || px >= width) continue;
        dst[px] = BlendPixel(dst[px], colour, src[col]);
      }
    }
    pen += g->advance.x;
  }
}

}  // namespace tarvelo::cli
