// The per-eye arithmetic of stereo replay: how an eye's projection replaces the draw's, how the
// camera-space matrices of a GX uniform block move into an eye's space, how screen-space and
// head-locked draws are placed in front of the eyes, how placed draws follow the head, and where
// a rectangle of the screen lands in an eye's image. Row-major single precision throughout.
#pragma once

#include <array>
#include <cstdint>

#include "gfx/stereo.hpp"

namespace ruvive::gfx::stereo_math {

using Mat44 = std::array<float, 16>;

// The four terms of an eye's asymmetric frustum used by the substitution.
struct EyeTerms {
  float e00 = 1, e02 = 0, e11 = 1, e12 = 0;
};
EyeTerms eye_terms(const std::array<float, 16>& eye_projection);

// Where the parts of a GX uniform block lie (bytes), with the single position matrix in use
// (10 or more: all ten). Offsets of 0 for lights and clip plane mean the block has none.
struct UniformLayout {
  uint32_t proj = 0;
  uint32_t postex = 0;
  uint32_t nrm = 0;
  uint32_t lights = 0;
  uint32_t size = 0;
  uint32_t clip = 0;
  uint32_t matrix_index = 0xFFFFFFFFu;
};

// The current viewport as a scale and offset of the pass's normalised coordinates.
struct ViewportMapping {
  float kx = 1, ky = 1, cx = 0, cy = 0;
};
// viewport: x, y, width, height in a pass of pass_w x pass_h; zero pass sizes give the identity.
ViewportMapping viewport_mapping(const float viewport[4], float pass_w, float pass_h);

// The quad a screen-space draw is shown on: half-width a, half-height b, distance d.
struct ScreenQuad {
  float a = 0, b = 0, d = 0;
};

Mat44 substitute_projection(const Mat44& p, const EyeTerms& e);
// P' x H x diag(o, o, t, 1).
Mat44 combined_projection(const Mat44& p_eye, const Mat34& h, float o, float t);
// A screen-space draw carried onto the placed quad G and into the eye's clip space.
Mat44 screen_quad_projection(const EyeTerms& e, const Mat34& g, const ScreenQuad& quad, const Mat44& p,
                             const ViewportMapping& v);
// An orthographic draw on the head-locked plane {half-width, half-height, distance}.
Mat44 head_locked_2d_projection(const EyeTerms& e, const Mat34& g, const float plane[3], const Mat44& p);

// In place on a per-eye copy of a uniform block whose layout has been checked to fit; `from`, when
// given, is the block the copy was made from (the values are read there).
void transform_uniform_copy(uint8_t* block, const UniformLayout& layout, const EyeTerms& e, const Mat34& h,
                            float o, float t, const float size_ratio[2], const uint8_t* from = nullptr);
void head_locked_2d_uniform_copy(uint8_t* block, const UniformLayout& layout, const EyeTerms& e, const Mat34& g,
                                 const float plane[3], const float size_ratio[2]);
// Texture matrix `tex_slot` becomes the map from position matrix `pos_slot`'s space to the eye's
// screen in 0..1 (v down); nothing when either slot is past 9.
void write_screen_texmtx(uint8_t* block, const UniformLayout& layout, uint8_t tex_slot, uint8_t pos_slot);

// Turns about `pivot` by the fraction `s` of head_view's rotation relative to the placement q.
Mat34 head_follow_blend(const Mat34& q, const Mat34& head_view, const float pivot[3], float s);
// The eye transform of the placed classes: q x blend x translation by the placement's offset.
// placement: scale, offset xyz, pivot xyz, blend factor.
Mat34 placement_transform(const Mat34& q, const Mat34& head_view, const float placement[8]);

// {u, v, width, height} in the eye's image of the pass rectangle (x0, y0)-(x1, y1) (normalised
// device coordinates) on the head-locked plane; zero when the plane is empty or a corner lies
// behind the eye.
std::array<float, 4> eye_rectangle(const float plane[3], const Mat34& head_view, const EyeTerms& e, float x0,
                                   float y0, float x1, float y1);

}  // namespace ruvive::gfx::stereo_math
