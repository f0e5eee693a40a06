#pragma once
#include <SDL.h>

struct ImDrawData;

namespace tarvelo::cli {

// Draws Dear ImGui's output with an SDL_Renderer's geometry calls. Debian's Dear ImGui
// package ships the SDL2 platform backend but not the SDL_Renderer one, and the menu needs
// nothing more than textured triangles with clipping.
class ImGuiSdlDraw {
 public:
  ~ImGuiSdlDraw();
  // Uploads the font atlas; call once after the ImGui context exists.
  bool Init(SDL_Renderer* renderer);
  void Render(ImDrawData* data);
  void Shutdown();

 private:
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* font_ = nullptr;
};

}  // namespace tarvelo::cli
