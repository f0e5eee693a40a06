/*
 * Draws Dear ImGui's triangle lists through an SDL_Renderer. Init turns the font atlas into a
 * texture and gives ImGui its handle, which comes back as the texture of the draw commands that
 * use the font. Render then replays the commands in order, each under its own clip rectangle, and
 * Shutdown releases the texture.
 */
#include "imgui_sdl_draw.h"

#include <imgui.h>

#include <cstddef>

namespace tarvelo::cli {

ImGuiSdlDraw::~ImGuiSdlDraw() {
  Shutdown();
}

bool ImGuiSdlDraw::Init(SDL_Renderer* renderer) {
  renderer_ = renderer;
  ImGuiIO& io = ImGui::GetIO();
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  font_ = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, w, h);
  if (!font_) return false;
  // The atlas is tightly packed at 4 bytes a pixel, so a row is w * 4 bytes.
  SDL_UpdateTexture(font_, nullptr, pixels, w * 4);
  SDL_SetTextureBlendMode(font_, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(font_, SDL_ScaleModeLinear);
  io.Fonts->SetTexID(static_cast<ImTextureID>(font_));
  return true;
}

// Can be called repeatedly, as the destructor does after an explicit call. Call it while the
// renderer still exists, because SDL_DestroyRenderer frees its textures too.
void ImGuiSdlDraw::Shutdown() {
  if (font_) {
    SDL_DestroyTexture(font_);
    font_ = nullptr;
    // The ImGui context may already be gone when the destructor runs, and GetIO needs one.
    if (ImGui::GetCurrentContext()) ImGui::GetIO().Fonts->SetTexID(nullptr);
  }
}

void ImGuiSdlDraw::Render(ImDrawData* data) {
  if (!renderer_ || !data) return;
  // Map ImGui's coordinates to the renderer's output (they differ on scaled displays).
  int ow = 0, oh = 0;
  SDL_GetRendererOutputSize(renderer_, &ow, &oh);
  // An 800-wide display on a 1600-pixel output gives a scale of 2. A display size of 0 falls back
  // to 1 to avoid dividing by zero.
  const float sx = data->DisplaySize.x > 0 ? float(ow) / data->DisplaySize.x : 1.0f;
  const float sy = data->DisplaySize.y > 0 ? float(oh) / data->DisplaySize.y : 1.0f;
  SDL_RenderSetScale(renderer_, sx, sy);
  const ImVec2 off = data->DisplayPos;
  SDL_Rect oldClip;
  // Asked separately because the rectangle alone does not tell whether clipping was on.
  const bool hadClip = SDL_RenderIsClipEnabled(renderer_);
  SDL_RenderGetClipRect(renderer_, &oldClip);
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    const ImDrawVert* verts = list->VtxBuffer.Data;
    const ImDrawIdx* idx = list->IdxBuffer.Data;
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback) {
        cmd.UserCallback(list, &cmd);
        continue;
      }
      // ClipRect holds two corners, not a size: (10, 20, 110, 70) with no offset becomes 100 by 50
      // at (10, 20).
      const SDL_Rect clip{int(cmd.ClipRect.x - off.x), int(cmd.ClipRect.y - off.y),
                          int(cmd.ClipRect.z - cmd.ClipRect.x),
                          int(cmd.ClipRect.w - cmd.ClipRect.y)};
      if (clip.w <= 0 || clip.h <= 0) continue;
      SDL_RenderSetClipRect(renderer_, &clip);
      // The command's indices count from VtxOffset, so the vertex pointer moves there and the
      // count passed below shrinks to match: 70000 vertices with offset 65536 leave 4464.
      const ImDrawVert* v = verts + cmd.VtxOffset;
      // Position, colour and texture coordinates are interleaved in ImDrawVert, so all three
      // pointers step by the size of the whole vertex.
      SDL_RenderGeometryRaw(renderer_, static_cast<SDL_Texture*>(cmd.GetTexID()),
                            reinterpret_cast<const float*>(reinterpret_cast<const char*>(v) +
                                                           offsetof(ImDrawVert, pos)),
                            sizeof(ImDrawVert),
                            reinterpret_cast<const SDL_Color*>(reinterpret_cast<const char*>(v) +
                                                               offsetof(ImDrawVert, col)),
                            sizeof(ImDrawVert),
                            reinterpret_cast<const float*>(reinterpret_cast<const char*>(v) +
                                                           offsetof(ImDrawVert, uv)),
                            sizeof(ImDrawVert), int(list->VtxBuffer.Size - int(cmd.VtxOffset)),
                            idx + cmd.IdxOffset, int(cmd.ElemCount), int(sizeof(ImDrawIdx)));
    }
  }
  // The clip is put back before the scale is reset, since it was read under that same scale. A
  // null rectangle turns clipping off.
  SDL_RenderSetClipRect(renderer_, hadClip ? &oldClip : nullptr);
  SDL_RenderSetScale(renderer_, 1.0f, 1.0f);
}

}  // namespace tarvelo::cli
