/*
 * Draws a string as coloured pixels on black, with Fontconfig choosing the font file and FreeType
 * rasterising it. Render drives the rest: Lookup opens or recalls the face, SizeFace sets its
 * size, and GlyphFor supplies the glyphs, first to measure the box and then to fill it. GlyphFor
 * loads at whatever size the face has, so SizeFace must come before it. Faces, glyphs and the
 * coverage buffer are kept between calls without locking, so a renderer must not be used by two
 * threads at once.
 */
#include "common/text_freetype.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <vector>

namespace tarvelo {
namespace {

constexpr const char* kDefaultFamily = "sans-serif";

// Strings reach the renderer in the Windows ANSI code page; its 0x80..0x9F block differs
// from Latin-1, everything else maps straight to Unicode.
char32_t AnsiToUnicode(unsigned char c) {
  static const char16_t kHigh[32] = {
      0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
  // For example, 0x80 becomes 0x20AC through the table, while 0xE9 passes through as U+00E9.
  if (c >= 0x80 && c < 0xA0) return kHigh[c - 0x80];
  return c;
}

std::string PatternString(FcPattern* pattern, const char* object) {
  FcChar8* value = nullptr;
  if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || value == nullptr)
    return {};
  // The text belongs to the pattern, so it is copied into the returned string before the caller
  // destroys the pattern.
  return reinterpret_cast<const char*>(value);
}

// Loads the glyph for c at the face's current size, bold if the face needs it synthesised.
// False when the glyph cannot be loaded.
bool LoadGlyph(FT_Face face, char32_t c, bool embolden) {
  // A character the font lacks still loads, as the font's own missing-glyph shape.
  if (FT_Load_Char(face, FT_ULong(c), FT_LOAD_DEFAULT) != 0) return false;
  // Emboldening also widens the advance, so it has to happen before the advance is read or the
  // glyph rendered.
  if (embolden) FT_GlyphSlot_Embolden(face->glyph);
  return true;
}

}  // namespace

FreeTypeTextRenderer::FreeTypeTextRenderer() {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) == 0) library_ = library;
  // A configuration of our own, freed with the renderer, rather than the process-wide one.
  config_ = FcInitLoadConfigAndFonts();
}

FreeTypeTextRenderer::~FreeTypeTextRenderer() {
  // Faces go before the library, because closing the library frees its remaining faces and their
  // pointers would then dangle.
  for (auto& entry : faces_)
    if (entry.second.face != nullptr) FT_Done_Face(entry.second.face);
  if (library_ != nullptr) FT_Done_FreeType(library_);
  if (config_ != nullptr) FcConfigDestroy(config_);
}

bool FreeTypeTextRenderer::Resolve(const char* face, Resolved* out) {
  if (config_ == nullptr) return false;
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return false;
  const bool named = face != nullptr && face[0] != '\0';
  FcPatternAddString(pattern, FC_FAMILY,
                     reinterpret_cast<const FcChar8*>(named ? face : kDefaultFamily));
  FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_BOLD);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // Fontconfig expects both substitutions before a match: the configuration's rules first, then
  // defaults for whatever is still unset.
  FcConfigSubstitute(config_, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config_, pattern, &result);
  FcPatternDestroy(pattern);
  if (match == nullptr) return false;
  Resolved r;
  r.file = PatternString(match, FC_FILE);
  r.family = PatternString(match, FC_FAMILY);
  r.style = PatternString(match, FC_STYLE);
  // Set when the match has no true bold and the weight must be imitated.
  FcBool embolden = FcFalse;
  if (FcPatternGetBool(match, FC_EMBOLDEN, 0, &embolden) == FcResultMatch)
    r.synthetic = embolden == FcTrue;
  FcPatternDestroy(match);
  if (r.file.empty()) return false;
  *out = r;
  return true;
}

// Null and "" share one entry, the default family. The entry's address becomes part of the glyph
// keys, so an entry must stay in place once added.
FreeTypeTextRenderer::OpenFace* FreeTypeTextRenderer::Lookup(const char* face) {
  const std::string key = face != nullptr ? face : "";
  auto found = faces_.find(key);
  if (found == faces_.end()) {
    // Failures are remembered too, so a missing font costs one search, not one per string.
    OpenFace entry;
    if (library_ != nullptr && Resolve(face, &entry.info)) {
      FT_Face opened = nullptr;
      if (FT_New_Face(library_, entry.info.file.c_str(), 0, &opened) == 0) entry.face = opened;
    }
    found = faces_.emplace(key, entry).first;
  }
  return found->second.face != nullptr ? &found->second : nullptr;
}

bool FreeTypeTextRenderer::SizeFace(OpenFace* open, int height) {
  if (open->sizedHeight == height) return true;
  FT_Face ft = open->face;
  // The height is the whole cell, ascender to descender, as the OS fonts count it.
  FT_Size_RequestRec request{};
  request.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
  // FreeType counts in 64ths of a pixel, so a height of 20 is requested as 1280.
  request.height = FT_Long(height) * 64;
  // Cleared first so that a failed request is not taken for a finished one next time; Render
  // admits only heights above 0, so 0 matches none.
  open->sizedHeight = 0;
  if (FT_Request_Size(ft, &request) != 0) return false;
  open->sizedHeight = height;
  // Adding 32 rounds to the nearest pixel: an ascender of 1000 is 15.6 pixels and gives 16.
  open->baseline = std::clamp(int((ft->size->metrics.ascender + 32) >> 6), 0, height);
  return true;
}

// The reference holds only until the next call, which may empty the cache. Glyphs that fail to
// load are cached as well, so they are not tried again.
const FreeTypeTextRenderer::Glyph& FreeTypeTextRenderer::GlyphFor(OpenFace* open, int height,
                                                                  char32_t c) {
  const auto key = std::make_tuple(static_cast<const OpenFace*>(open), height, c);
  auto found = glyphs_.find(key);
  if (found != glyphs_.end()) return found->second;
  // Any text can come this way; a bound keeps odd strings from growing the cache forever.
  if (glyphs_.size() >= 4096) glyphs_.clear();
  Glyph glyph;
  FT_Face ft = open->face;
  if (LoadGlyph(ft, c, open->info.synthetic)) {
    glyph.measured = true;
    glyph.advance = ft->glyph->advance.x;
    const FT_GlyphSlot slot = ft->glyph;
    if (slot->format == FT_GLYPH_FORMAT_BITMAP ||
        FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0) {
      const FT_Bitmap& bitmap = slot->bitmap;
      glyph.drawn = true;
      glyph.left = slot->bitmap_left;
      glyph.top = slot->bitmap_top;
      if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
        glyph.width = int(bitmap.width);
        glyph.rows = int(bitmap.rows);
        glyph.coverage.resize(std::size_t(glyph.width) * std::size_t(glyph.rows));
        // Rows in the bitmap may be padded to its pitch, so they are copied one by one into a
        // tightly packed array.
        for (int row = 0; row < glyph.rows; ++row)
          std::copy_n(bitmap.buffer + std::ptrdiff_t(row) * bitmap.pitch, glyph.width,
                      glyph.coverage.begin() + std::ptrdiff_t(row) * glyph.width);
      }
    }
  }
  return glyphs_.emplace(key, std::move(glyph)).first->second;
}

bool FreeTypeTextRenderer::Render(const char* text, std::uint32_t pixel, int height,
                                  const char* face, TextImage* out) {
  // Emptied before any check, so a failed call leaves no earlier picture behind.
  out->width = out->height = 0;
  out->pixels.clear();
  if (text == nullptr || height <= 0) return false;
  OpenFace* open = Lookup(face);
  if (open == nullptr || !SizeFace(open, height)) return false;
  const int baseline = open->baseline;

  // Measure: the box is as wide as the pen travels.
  long advance = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    const Glyph& g = GlyphFor(open, height, AnsiToUnicode(static_cast<unsigned char>(*p)));
    if (g.measured) advance += g.advance;
  }
  // Rounds up to whole pixels: an advance of 1290 is 20.2 pixels and gives a width of 21.
  const int width = int((advance + 63) >> 6);
  if (width <= 0) return false;

  // Draw the coverage of every glyph, centred horizontally in the box, clipped to it.
  coverage_.assign(std::size_t(width) * std::size_t(height), 0);
  // Shares out what the rounding added: 21 * 64 - 1290 = 54, so the pen starts at 27, under half a
  // pixel.
  long pen = (long(width) * 64 - advance) / 2;
  for (const char* p = text; *p != '\0'; ++p) {
    const Glyph& g = GlyphFor(open, height, AnsiToUnicode(static_cast<unsigned char>(*p)));
    if (!g.drawn) continue;
    const int left = int(pen >> 6) + g.left;
    // A glyph's top is counted upwards from the baseline, while rows here count downwards.
    const int top = baseline - g.top;
    for (int row = 0; row < g.rows; ++row) {
      const int y = top + row;
      if (y < 0 || y >= height) continue;
      const std::uint8_t* src = g.coverage.data() + std::ptrdiff_t(row) * g.width;
      for (int col = 0; col < g.width; ++col) {
        const int x = left + col;
        if (x < 0 || x >= width) continue;
        std::uint8_t& c = coverage_[std::size_t(y) * std::size_t(width) + std::size_t(x)];
        // Where neighbouring glyphs overlap the stronger coverage wins, so the value cannot
        // overflow as a sum could.
        c = std::max<std::uint8_t>(c, src[col]);
      }
    }
    pen += g.advance;
  }

  out->width = width;
  out->height = height;
  out->pixels.assign(coverage_.size(), 0u);
  const std::uint32_t r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
  for (std::size_t i = 0; i < coverage_.size(); ++i) {
    const std::uint32_t c = coverage_[i];
    if (c == 0) continue;
    // Scales each channel by coverage, rounded to nearest: 200 at coverage 200 gives 40127 / 255 =
    // 157, and full coverage returns 200 unchanged. The top byte stays 0.
    out->pixels[i] =
        (((r * c + 127) / 255) << 16) | (((g * c + 127) / 255) << 8) | ((b * c + 127) / 255);
  }
  return true;
}

}  // namespace tarvelo
