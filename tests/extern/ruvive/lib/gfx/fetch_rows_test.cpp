// Fetch-texture rows: one per 16 KiB of buffer, and a fatal stop beyond the device's 2D limit.
#include <gtest/gtest.h>

#include "gfx/resources.hpp"

namespace ruvive::gfx {
namespace {

TEST(FetchTextureRows, OneRowPer16KiBAndAFatalBeyondTheLimit) {
  shared_resources()->limits.maxTextureDimension2D = 8192;
  EXPECT_EQ(fetch_texture_rows("Vertex fetch texture", 10 * kMiB), 640u);
  EXPECT_EQ(fetch_texture_rows("Vertex fetch texture", 16385), 2u);
  shared_resources()->limits.maxTextureDimension2D = 512;
  EXPECT_DEATH(fetch_texture_rows("Vertex fetch texture", 10 * kMiB),
               "Vertex fetch texture needs 640 rows of 16384 bytes, more than this device's maxTextureDimension2D of "
               "512; lower frameBufferScale or leave RUVIVE_VERTEX_FETCH_TEXTURE unset");
  shared_resources()->limits.maxTextureDimension2D = 0;
}

}  // namespace
}  // namespace ruvive::gfx
