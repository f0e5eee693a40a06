#pragma once

namespace tarvelo {

// One vertex of a mesh grid: a point and a spare value the mesh families use as they like.
struct MeshVertex {
  float x, y, z;
  float spare;
};

}  // namespace tarvelo
