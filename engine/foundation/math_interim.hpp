#pragma once
// Stand-in for the engine's vector type until the engine foundation lands.
struct CVector3f {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};
