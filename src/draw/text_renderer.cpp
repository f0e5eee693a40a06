/*
 * Holds one non-owning pointer shared by all callers, null until a renderer is set.
 */
#include "draw/text_renderer.h"

namespace tarvelo {
namespace {
TextRenderer* gTextRenderer = nullptr;
}

TextRenderer* CurrentTextRenderer() { return gTextRenderer; }
void SetTextRenderer(TextRenderer* renderer) { gTextRenderer = renderer; }

}  // namespace tarvelo
