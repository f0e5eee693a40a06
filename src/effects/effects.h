/*
 * Gives every effect the same signature: pictures and settings arrive through the context and
 * nothing is returned, so an effect that gets no scratch buffer, such as Smoke or FoggyBlur, just
 * leaves the destination untouched.
 */
#pragma once
#include "pipeline/render_context.h"

// Entry points of every effect. Each family's file defines its own; the catalogue
// lists the ones that exist.
namespace tarvelo::effects {

void SmartEffect(RenderContext* ctx);
void RandomEffect(RenderContext* ctx);
void WhiteHoles(RenderContext* ctx);
void BlackHoles(RenderContext* ctx);
void Tornado(RenderContext* ctx);
void Rotation1(RenderContext* ctx);
void NewWave(RenderContext* ctx);
void Ball(RenderContext* ctx);
void Dish(RenderContext* ctx);
void CD(RenderContext* ctx);
void Flower(RenderContext* ctx);
void Dandy(RenderContext* ctx);
void Stretch(RenderContext* ctx);
void StretchSmoke(RenderContext* ctx);
void StretchFlower(RenderContext* ctx);
void MagicStretch(RenderContext* ctx);
void RotoMirror(RenderContext* ctx);
void Butterfly(RenderContext* ctx);
void Vandu(RenderContext* ctx);
void Plimo(RenderContext* ctx);
void Black(RenderContext* ctx);
void Blur(RenderContext* ctx);
void BlurSlow(RenderContext* ctx);
void FoggyBlur(RenderContext* ctx);
void BlurUp(RenderContext* ctx);
void FadeOut(RenderContext* ctx);
void ColorFadeOut(RenderContext* ctx);
// Its frame counter and sound level live in gFilterState, not in the context, and firstFrame does
// not reset them.
void Shift(RenderContext* ctx);
void Smoke(RenderContext* ctx);
void Fantasy(RenderContext* ctx);
void Fantasy2(RenderContext* ctx);
void Plasma(RenderContext* ctx);
void Plasma2(RenderContext* ctx);
void Plasma3(RenderContext* ctx);
void Plasma4(RenderContext* ctx);
void Plasma5(RenderContext* ctx);
void Plasma6(RenderContext* ctx);
void Plasma7(RenderContext* ctx);
void Plasma8(RenderContext* ctx);
void Plasma9(RenderContext* ctx);
void Plasma10(RenderContext* ctx);
void Color(RenderContext* ctx);
// The destination's old contents are an input here, so clearing it first changes the result: four
// neighbours of 100 over an old 150 give 200 - 150 = 50.
void Water(RenderContext* ctx);

}  // namespace tarvelo::effects
