#include "dvd/dvd.hpp"
#include "os/mtx.hpp"
#include "os/os_stubs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

void expect_near(const Mtx a, const Mtx b) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(a[r][c], b[r][c], 1e-5f) << r << "," << c;
}

TEST(OsStubs, RunningGameWithoutADisc) {
  EXPECT_EQ(GetRunningGameKind(), 0);
  EXPECT_STREQ(GetRunningGameCode(), "HX4E");
  testing::internal::CaptureStderr();
  OSFatal(0, 0, nullptr);
  OSFatal(0, 0, "stop");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "OSFatal: stop\n");
  auto cb = [](uint32_t) {};
  EXPECT_EQ(VISetRetraceCallbackA(cb), nullptr);
  EXPECT_EQ(VISetRetraceCallbackA(nullptr), cb);
  uint8_t bytes[4] = {1, 2, 3, 4};
  DCZeroFill(bytes, 3);
  EXPECT_EQ(bytes[2], 0);
  EXPECT_EQ(bytes[3], 4);
  EXPECT_EQ(OSStereoSoundFlag(), 1u);
  EXPECT_EQ(PADResetPorts(0x80000000u), 1);
  EXPECT_NE(OSCurrentThreadStub(), nullptr);
}

TEST(Mtx, InverseMultiplyAndAliasing) {
  Mtx r, t, m, inv, id, prod;
  MtxMakeRotation(r, 'y', 0.7f);
  MtxMakeTranslation(t, 1, 2, 3);
  MtxMultiply34(t, r, m);
  ASSERT_EQ(MtxInverse34(m, inv), 1);
  MtxMultiply34(m, inv, prod);
  MtxSetIdentity(id);
  expect_near(prod, id);
  Mtx a;
  MtxCopy34(m, a);
  MtxMultiply34(a, inv, a);  // out aliases a
  expect_near(a, prod);
  Mtx zero = {};
  std::memcpy(inv, id, sizeof inv);
  EXPECT_EQ(MtxInverse34(zero, inv), 0);
  expect_near(inv, id);  // untouched
  Mtx before;
  MtxCopy34(r, before);
  MtxMakeRotation(r, 'w', 1.0f);
  expect_near(r, before);
  MtxVec p{1, 0, 0}, out;
  MtxMakeRotation(r, 'z', float(M_PI / 2));
  MtxMultVec(r, &p, &out);
  EXPECT_NEAR(out.y, 1.0f, 1e-6f);
  MtxQuat q{0, 0, std::sin(float(M_PI / 4)), std::cos(float(M_PI / 4))};
  MtxFromQuaternion(m, &q);
  expect_near(m, r);
  MtxVec axis{0, 0, 2};
  MtxMakeAxisRotation(m, &axis, float(M_PI / 2));
  expect_near(m, r);
  MtxReordered ro;
  MtxReorder(t, ro);
  MtxVec pts[5] = {{1, 1, 1}, {2, 2, 2}, {0, 0, 0}, {-1, 0, 1}, {3, 2, 1}}, res[5];
  MtxReorderedMultVecArray(ro, pts, res, 5);
  EXPECT_FLOAT_EQ(res[4].z, 4.0f);
  Mtx44 f, i44, fi;
  MtxMakeFrustum(f, 1, -1, -1, 1, 1, 100);
  EXPECT_FLOAT_EQ(f[3][2], -1.0f);
  Mtx44Identity(i44);
  Mtx44Multiply(f, i44, fi);
  EXPECT_EQ(std::memcmp(f, fi, sizeof f), 0);
}

}  // namespace
