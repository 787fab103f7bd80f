#pragma once
// The tweak records: the member layout, defaults and property ids of every record and nested
// structure of the tuning-data file. Members are named by their property ids.
#include <cstdint>

#include "engine/foundation/maya_spline.hpp"
#include "engine/foundation/rstl/string.hpp"
#include "engine/foundation/vector_math.hpp"
#include "engine/graphics/color.hpp"
#include "engine/script/loader_blocks.hpp"

struct STweakTWAM_18B2F423 {
  bool mCBE595D8 = true;
  bool m8ECB53A6 = true;
  bool m30B13740 = true;
  float m6BEA9324 = 175.0f;
  float m065DD754 = 50.0f;
  float m57A46C09 = 700.0f;
  float mB54255B5 = -89.9f;
  float m0C64CEC4 = 0.0f;
  float m335EBC7E = 75.0f;
  float m45BE3F6B = 0.7f;
  CColor m533C5684 = CColor::Green();
  float mEB383668 = 120.0f;
  float m27151EDE = -45.0f;
  float m434172C3 = 45.0f;
  float m68097036 = 0.6f;
  CColor m03ADCF46 = CColor(0.294118f, 0.494118f, 0.639216f, 0.0f);
  CColor mD3FAE283 = CColor(0.956863f, 0.407843f, 0.019608f, 1.0f);
  CColor m65D2CF45 = CColor(1.0f, 0.529412f, 0.023529f, 0.0f);
  CColor mB5752C08 = CColor(0.294118f, 0.494118f, 0.639216f, 0.094118f);
  CColor m035D01CE = CColor(0.384314f, 0.647059f, 0.835294f, 0.113725f);
  CColor m805D5FA3 = CColor(0.956863f, 0.67451f, 0.011765f, 0.901961f);
  CColor m36757265 = CColor(0.98f, 0.84f, 0.75f, 1.0f);
  CColor mE550FCBD = CColor(0.956863f, 0.407843f, 0.019608f, 1.0f);
  CColor m5378D17B = CColor(1.0f, 0.529412f, 0.023529f, 0.0f);
  CColor m0EBF3CBC = CColor(0.294118f, 0.494118f, 0.639216f, 0.094118f);
  CColor mB897117A = CColor(0.384314f, 0.647059f, 0.835294f, 0.113725f);
  CColor m3E670F6A = CColor(0.956863f, 0.67451f, 0.011765f, 0.901961f);
  CColor m884F22AC = CColor(0.98f, 0.84f, 0.75f, 1.0f);
  float m7BDB0EDF = 0.4f;
  float m12221909 = 0.4f;
  float m38DBBC09 = 0.5f;
  float m30610062 = 0.5f;
  float mB6ACEA88 = 0.5f;
  float m73DE4110 = 0.5f;
  float m19069725 = 3.0f;
  float m5BA0DE1E = 3.0f;
  float m310B37A1 = 3.0f;
  CColor mAB82E268 = CColor(0.4f, 0.670588f, 0.862745f, 0.901961f);
  CColor m1DAACFAE = CColor(0.537255f, 0.839216f, 1.0f, 1.0f);
  CColor mDAD161A1 = CColor(0.4f, 0.670588f, 0.862745f, 0.901961f);
  CColor m6CF94C67 = CColor(0.537255f, 0.839216f, 1.0f, 1.0f);
  float m47967404 = 0.6f;
  float m0ECE1950 = 0.3f;
  float m9AC1BDDE = 0.4f;
  float m97A19386 = 0.3f;
  float mCB9E3A54 = 0.25f;
  float m2511A49B = 0.25f;
  float m16C9F38E = 0.2f;
  float mBC7E2E4D = 0.2f;
  float m15564D32 = 3.57f;
  float mF5479260 = 3.57f;
  float m271B644E = 2.0f;
  float m52DC08C1 = 24.0f;
  float m9980DB64 = 348.0f;
  float m23F59057 = 152.0f;
  float mAD3D5A3F = 114.0f;
  float m3315D22B = 0.85f;
  float m9E4007B6 = 1.85f;
  float m7A8D3D46 = 1.36f;
  bool m2B97D64C = false;
  float mBDC57CE0 = 800.0f;
  float m7D59C854 = 400.0f;
  float m3C4EF7D2 = 2000.0f;
  float m2B483E9F = 0.5f;
  float m706F52FE = 5.0f;
  float m62F9EBF6 = 1.0f;
  float mA9A53853 = 0.635f;
  float m722B1BC0 = -0.05f;
  CColor m4C3FC933 = CColor(1.0f, 1.0f, 1.0f, 1.0f);
  CColor m5A87C156 = CColor(1.0f, 1.0f, 1.0f, 1.0f);
  CColor m9C0C5318 = CColor(0.78125f, 0.196078f, 0.196078f, 0.78125f);
  CColor m2A247EDE = CColor(1.0f, 0.392157f, 0.392157f, 0.78125f);
  CColor m44303A9C = CColor(1.0f, 1.0f, 1.0f, 1.0f);
  CColor mF2E13506 = CColor(0.0f, 0.0f, 0.0f, 1.0f);
  CColor m1A4B8068 = CColor(1.0f, 1.0f, 1.0f, 1.0f);
  CColor mA485372C = CColor(1.0f, 1.0f, 1.0f, 1.0f);
  CColor m536647D5 = CColor(1.0f, 1.0f, 1.0f, 1.0f);
  CColor mA6B633FA = CColor(1.0f, 1.0f, 1.0f, 1.0f);
  CColor m01CEA7F9 = CColor(1.0f, 1.0f, 1.0f, 1.0f);
};

struct STweakTWAM_C5368863 {
  std::int32_t m4FCEB904 = 8;
  CColor mB36AA9B7 = CColor(0.027451f, 0.360784f, 0.6f, 1.0f);
  CColor m9620D4A0 = CColor(0.294118f, 0.294118f, 0.294118f, 1.0f);
  CColor m4E1A9A8D = CColor(0.294118f, 0.294118f, 0.294118f, 1.0f);
  CColor mCE986453 = CColor(1.0f, 1.0f, 1.0f, 1.0f);
  CColor m070F36F9 = CColor(0.294118f, 0.294118f, 0.294118f, 1.0f);
  CColor mFADA14B6 = CColor(0.294118f, 0.294118f, 0.294118f, 1.0f);
  CColor m172241DC = CColor(0.294118f, 0.294118f, 0.294118f, 1.0f);
  CColor m518BCCDC = CColor(0.294118f, 0.294118f, 0.294118f, 1.0f);
  CColor m2853FA91 = CColor(0.294118f, 0.294118f, 0.294118f, 1.0f);
  CColor mE655A18E = CColor(0.5f, 0.5f, 0.5f, 1.0f);
  CColor m0F08F35E = CColor(0.015686f, 0.72549f, 0.07451f, 1.0f);
};

struct CTweakTWAM {
  rstl::string m7FDA1466{};
  STweakTWAM_18B2F423 m18B2F423{};
  STweakTWAM_C5368863 mC5368863{};
};

struct STweakTWBL_0DEF1FFB {
  float m18D0B2DA = 12000.0f;
  float m84F61AC5 = 3000.0f;
  float mEDB06C1D = 12000.0f;
  float m56F9F2AF = 12000.0f;
  float mD05B643F = 8000.0f;
  float m122CE118 = 8000.0f;
  float mF848DABE = 8000.0f;
  float m68AC6028 = 8000.0f;
  float mD4A25028 = 0.15f;
  float m2B5CB136 = 0.15f;
  float m421AC7EE = 0.15f;
  float m0586137D = 0.15f;
  float mAECE038B = 0.25f;
  float m3637E815 = 0.15f;
  float m343A384C = 0.15f;
  float m0CAF4624 = 0.15f;
  float mFFD4A030 = 25.0f;
  float m59DFBCB9 = 10.0f;
  float m3099CA61 = 25.0f;
  float m16C1FDDB = 25.0f;
  float m6C648931 = 15.0f;
  float m4B42F5A9 = 15.0f;
  float m1F4CC854 = 5.0f;
  float mB3408173 = 5.0f;
  float m85EE51ED = 100.0f;
  float m6D7811F5 = 0.0f;
  float mF80A0655 = 20.0f;
  float m92F30F94 = 35.0f;
  float mB06AC970 = 12000.0f;
  float mBB3C2629 = 3000.0f;
  float mD27A50F1 = 12000.0f;
  float m60520222 = 12000.0f;
  float m0DFF9B92 = 12000.0f;
  float mBBAF8577 = 12000.0f;
  float m50F2A114 = 12000.0f;
  float m5B3C4299 = 12000.0f;
  float mD83E5EEC = 76.0f;
  float m9C905747 = 35.0f;
  float mEEB74968 = 3.2f;
  float mBD28AF6E = 0.0f;
  float mE2BB0298 = 90.0f;
  float mE46FA96A = 5.0f;
  float m4ED87EBD = 120.0f;
  float mCA8EDEAB = 30.0f;
  float m96226D18 = 5.0f;
  float m191F4F62 = 10.0f;
  float m54C20211 = 4.0f;
  float mB90A721E = 4.0f;
};
// Members in order.
inline constexpr float STweakTWBL_0DEF1FFB::* kTweakTWBL_0DEF1FFBMembers[] = {
    &STweakTWBL_0DEF1FFB::m18D0B2DA,
    &STweakTWBL_0DEF1FFB::m84F61AC5,
    &STweakTWBL_0DEF1FFB::mEDB06C1D,
    &STweakTWBL_0DEF1FFB::m56F9F2AF,
    &STweakTWBL_0DEF1FFB::mD05B643F,
    &STweakTWBL_0DEF1FFB::m122CE118,
    &STweakTWBL_0DEF1FFB::mF848DABE,
    &STweakTWBL_0DEF1FFB::m68AC6028,
    &STweakTWBL_0DEF1FFB::mD4A25028,
    &STweakTWBL_0DEF1FFB::m2B5CB136,
    &STweakTWBL_0DEF1FFB::m421AC7EE,
    &STweakTWBL_0DEF1FFB::m0586137D,
    &STweakTWBL_0DEF1FFB::mAECE038B,
    &STweakTWBL_0DEF1FFB::m3637E815,
    &STweakTWBL_0DEF1FFB::m343A384C,
    &STweakTWBL_0DEF1FFB::m0CAF4624,
    &STweakTWBL_0DEF1FFB::mFFD4A030,
    &STweakTWBL_0DEF1FFB::m59DFBCB9,
    &STweakTWBL_0DEF1FFB::m3099CA61,
    &STweakTWBL_0DEF1FFB::m16C1FDDB,
    &STweakTWBL_0DEF1FFB::m6C648931,
    &STweakTWBL_0DEF1FFB::m4B42F5A9,
    &STweakTWBL_0DEF1FFB::m1F4CC854,
    &STweakTWBL_0DEF1FFB::mB3408173,
    &STweakTWBL_0DEF1FFB::m85EE51ED,
    &STweakTWBL_0DEF1FFB::m6D7811F5,
    &STweakTWBL_0DEF1FFB::mF80A0655,
    &STweakTWBL_0DEF1FFB::m92F30F94,
    &STweakTWBL_0DEF1FFB::mB06AC970,
    &STweakTWBL_0DEF1FFB::mBB3C2629,
    &STweakTWBL_0DEF1FFB::mD27A50F1,
    &STweakTWBL_0DEF1FFB::m60520222,
    &STweakTWBL_0DEF1FFB::m0DFF9B92,
    &STweakTWBL_0DEF1FFB::mBBAF8577,
    &STweakTWBL_0DEF1FFB::m50F2A114,
    &STweakTWBL_0DEF1FFB::m5B3C4299,
    &STweakTWBL_0DEF1FFB::mD83E5EEC,
    &STweakTWBL_0DEF1FFB::m9C905747,
    &STweakTWBL_0DEF1FFB::mEEB74968,
    &STweakTWBL_0DEF1FFB::mBD28AF6E,
    &STweakTWBL_0DEF1FFB::mE2BB0298,
    &STweakTWBL_0DEF1FFB::mE46FA96A,
    &STweakTWBL_0DEF1FFB::m4ED87EBD,
    &STweakTWBL_0DEF1FFB::mCA8EDEAB,
    &STweakTWBL_0DEF1FFB::m96226D18,
    &STweakTWBL_0DEF1FFB::m191F4F62,
    &STweakTWBL_0DEF1FFB::m54C20211,
    &STweakTWBL_0DEF1FFB::mB90A721E,
};

struct STweakTWBL_7AAC09B9 {
  float m8AE409FC = 1200.0f;
  CVector3f mC7BF307C{0.0f, 4.0f, 1.0f};
  float mF88297B3 = 6.0f;
  float mEBC77118 = 5.0f;
  float m0F52074C = 10.0f;
  float m31FF1A31 = 30.0f;
  float mC54A2A64 = 10.0f;
  float m587695FA = 0.01f;
  float m6617065C = 1.0f;
  float mDA3010AF = 80.0f;
  float mD2E267A2 = 4.0f;
  float mD550ADBC = 1.0f;
  float mFA4AE412 = 30.0f;
  float mD0EFEDBF = 8.0f;
  float m7E7391E1 = 2.5f;
  float m6AB01E0B = 20.0f;
  float mF9FD14B7 = 10.0f;
  float m46A7EBCC = 1.5f;
  float m6EFA8159 = 0.75f;
  float mAE74C22F = 80.0f;
  float mC040D23B = 10.0f;
  float m16A35615 = 5.0f;
  float m475AED48 = 6.0f;
  float m14DE6D39 = 89.0f;
  float m144DB504 = 3.0f;
  float mEE5BEA64 = 25.0f;
  float mF20BA524 = 4.0f;
  float mD5D38CBC = 10.0f;
  float m5429D2AE = 60.0f;
  float m31BD251E = 90.0f;
  float m50FC4ACB = 1200.0f;
  CVector3f mA8A86DE9{0.0f, 10.0f, 1.0f};
  float m1F526953 = 20.0f;
  float mBC5A0377 = 5.0f;
  float m9A39CF14 = 5.5f;
  float mE6F4443F = 4.0f;
  float m5FA2BAB1 = 10.0f;
  float m40D633B5 = 80.0f;
  float m4BA944BB = 90.0f;
  float mE9735BA1 = 2400.0f;
  CVector3f m416D0E9F{0.0f, 1.0f, 1.0f};
  float mA6DD7839 = 20.0f;
  float m362B357A = 5.0f;
  float m3CFF8C12 = 5.5f;
  float mEE4C1F4B = 3.0f;
  float m9388FA50 = 4.0f;
  float m50F77DF0 = 0.4f;
};

struct STweakTWBL_0C67B730 {
  float m13CFDE23 = 0.7f;
  float mF3499713 = 1.0f;
  float m895A47FB = 200.0f;
  float mBB751CA2 = 0.7f;
  float m9F73ACE1 = 5.0f;
  float mAD662AE9 = 5.0f;
  float mB0575D4E = 5.0f;
};
// Members in order.
inline constexpr float STweakTWBL_0C67B730::* kTweakTWBL_0C67B730Members[] = {
    &STweakTWBL_0C67B730::m13CFDE23,
    &STweakTWBL_0C67B730::mF3499713,
    &STweakTWBL_0C67B730::m895A47FB,
    &STweakTWBL_0C67B730::mBB751CA2,
    &STweakTWBL_0C67B730::m9F73ACE1,
    &STweakTWBL_0C67B730::mAD662AE9,
    &STweakTWBL_0C67B730::mB0575D4E,
};

struct STweakDamageInfo {
  std::int32_t m4D577910 = 0;
  float mF3EC8748 = 0.0f;
  float m37B6DF3D = 0.0f;
  float m0F598739 = 0.0f;
  float m56F98C49 = 0.0f;
};

struct STweakTWBL_CB4EA3BF {
  float m7F336C73 = 0.33f;
  float m0D23DBE7 = 0.25f;
  float m729E3CB3 = 10.0f;
  float mEF7A8E16 = 0.25f;
  float m69EEFCB8 = 0.5f;
  float m5E85C303 = 1.0f;
  float m890D4AE5 = 35.0f;
  float m0F99384B = 35.0f;
  float mC4C5EBEE = 35.0f;
  float mBE605660 = 1.7f;
  STweakDamageInfo m17E38E7E{0, 25.0f, 25.0f, 2.0f, 1.0f};
  float m6D210BEB = 16.0f;
  float mFDC6649D = 32.0f;
  float m340BE92F = 8.0f;
};

struct STweakTWBL_5FB9E808 {
  STweakDamageInfo mD51D8D71{0, 10.0f, 5.0f, 1.0f, 1.0f};
};

struct STweakTWBL_4B1C7B7D {
  float m7EAB4BAB = 40.0f;
  float mCB77FB28 = 4.5f;
  float m3FDEB046 = 4.5f;
  std::int32_t m691B244D = 5;
  float m591DA5B4 = 20.0f;
  float mE428F231 = 20.0f;
  float m3D03D8A6 = 10.0f;
  float mF1F2498F = 0.75f;
  float m4B0ABA1C = 0.75f;
  float m14351140 = 0.1f;
  float m5DEC33C5 = 20.0f;
  float mB8431384 = 20.0f;
  float m38F84011 = 40.0f;
  STweakDamageInfo mB372ECAB{7, 50.0f, 50.0f, 2.0f, 1.0f};
};

struct STweakTWBL_BB5FC8A4 {
  float mC915686F = 0.5f;
  STweakDamageInfo mCCCCEF24{5, 50.0f, 50.0f, 2.0f, 1.0f};
};

struct CTweakTWBL {
  rstl::string m7FDA1466{};
  STweakTWBL_0DEF1FFB m0DEF1FFB{};
  STweakTWBL_7AAC09B9 m7AAC09B9{};
  STweakTWBL_0C67B730 m0C67B730{};
  STweakTWBL_CB4EA3BF mCB4EA3BF{};
  STweakTWBL_5FB9E808 m5FB9E808{};
  STweakTWBL_4B1C7B7D m4B1C7B7D{};
  STweakTWBL_BB5FC8A4 mBB5FC8A4{};
};

struct CTweakTWCB {
  rstl::string m7FDA1466{};
  float mE2A0B6F1 = 0.07f;
  float m29FC6554 = 0.14f;
  float m149D7339 = 0.39f;
  float mA27BB5A7 = 0.77f;
  float mE3580B2B = 0.8f;
  float mB05DADE7 = 0.3f;
  float m6DC5D440 = 0.1f;
  float mD16539A7 = 150.0f;
  float mADBB0A42 = 0.1f;
  float mE7F8F11B = 0.1f;
  float m01985EFA = 0.4f;
  float mEF19BA33 = 0.3f;
  float m7F59BE96 = 0.22f;
  float m38A82AC1 = 1.0f;
};

struct STweakTWGM_1D627808 {
  std::int32_t mA2023BA8 = 0;
  std::int32_t m1ABE5CCD = 5;
  std::int32_t m080BF323 = 10;
  std::int32_t mB0B79446 = 15;
  std::int32_t m2D60ACFF = 20;
};
// Members in order.
inline constexpr std::int32_t STweakTWGM_1D627808::* kTweakTWGM_1D627808Members[] = {
    &STweakTWGM_1D627808::mA2023BA8,
    &STweakTWGM_1D627808::m1ABE5CCD,
    &STweakTWGM_1D627808::m080BF323,
    &STweakTWGM_1D627808::mB0B79446,
    &STweakTWGM_1D627808::m2D60ACFF,
};

struct STweakTimeLimits {
  float m779E8FF4 = 0.0f;
  float mBCC25C51 = 3.0f;
  float m3A562EFF = 5.0f;
  float mF10AFD5A = 10.0f;
  float mEC0FCDE2 = 20.0f;
};
// Members in order.
inline constexpr float STweakTimeLimits::* kTweakTimeLimitsMembers[] = {
    &STweakTimeLimits::m779E8FF4,
    &STweakTimeLimits::mBCC25C51,
    &STweakTimeLimits::m3A562EFF,
    &STweakTimeLimits::mF10AFD5A,
    &STweakTimeLimits::mEC0FCDE2,
};

struct STweakTWGM_06AF87BD {
  std::int32_t m6B4CAE26 = 200;
  std::int32_t mD3F0C943 = 400;
  std::int32_t mC14566AD = 600;
  std::int32_t m79F901C8 = 800;
  std::int32_t mE42E3971 = 1000;
};
// Members in order.
inline constexpr std::int32_t STweakTWGM_06AF87BD::* kTweakTWGM_06AF87BDMembers[] = {
    &STweakTWGM_06AF87BD::m6B4CAE26,
    &STweakTWGM_06AF87BD::mD3F0C943,
    &STweakTWGM_06AF87BD::mC14566AD,
    &STweakTWGM_06AF87BD::m79F901C8,
    &STweakTWGM_06AF87BD::mE42E3971,
};

struct CTweakTWGM {
  rstl::string m7FDA1466{};
  rstl::string m2BD13AB3{};
  rstl::string mF8BE005A{};
  float mFC93CEB8 = 55.0f;
  float m9FB2FAA6 = 45.0f;
  bool mA9096914 = false;
  bool m7262D27B = true;
  bool mE943BA12 = true;
  float mA3DCF42A = 25.0f;
  float mB35C72BE = 1.0f;
  float m4A02103C = 30.0f;
  float mE1FCA71B = 125.0f;
  float mFBCE966A = 150.0f;
  float m09C6CA10 = 300.0f;
  float m4DFCD432 = 1.53f;
  float mAE1831D9 = 0.5f;
  float m5AB5812C = 0.15f;
  float m53401390 = 0.15f;
  std::int32_t mD09F373B = 102;
  STweakTWGM_1D627808 m1D627808{};
  STweakTimeLimits mB2E8828D{};
  STweakTWGM_06AF87BD m06AF87BD{};
  STweakTimeLimits m1533EA4E{};
  CMayaSpline m40818220{};
};

struct STweakTWGU_D45F7663 {
  bool m2F9D48B8 = false;
  float m71B475D0 = 0.3f;
  float m744165C4 = 4.0f;
  float mEE1BA439 = 50.0f;
  float mA585C592 = 200.0f;
  float m04F4A6FE = 1.0f;
  float m3C327181 = 1.0f;
  float mA581BE26 = 0.75f;
  float m68D88E25 = 30.0f;
  float m889EF9EA = 10.0f;
  float mB68FF81A = 30.0f;
  float m04510638 = 99.0f;
  float m7A48C3B1 = 20.0f;
  float m0D257063 = 0.7f;
  bool m2821BBCA = false;
  float m5FDCF3D9 = 0.5f;
  float mC4DD4D5B = 0.0f;
  float m6031503E = 0.2f;
  float m9F5EBBA2 = 0.0f;
  float m2930D57F = 0.3f;
  float m3AC94CF1 = 2.5f;
  float m55B323E5 = 50.0f;
  float m411A705E = 0.0f;
  float m0A9D701D = 1.0f;
  float mF4A8E8EA = 0.0f;
  CVector3f m50812F49{0.0f, -4.0f, 0.8f};
  CVector3f m7EDC2474{0.0f, -4.0f, 0.0f};
  float m4F0D651C = 70.0f;
  float m85C31390 = 45.0f;
  float mB93990E6 = 0.0f;
  float m4036CDB6 = 0.01f;
  float mA7CF8BAA = 1.5f;
  float m3E8E6AFD = 0.005f;
  float mEC040D56 = 0.0f;
  float m236BBE14 = 0.01f;
  float m19F5C324 = 0.02f;
  float mFD559F8C = 0.05f;
  float mE4702E21 = 0.2f;
  std::int32_t m705ED5CB = 5;
  std::int32_t m8922AF69 = 40;
  std::int32_t m9B970087 = 16;
  float m37DFFBFD = 5.0f;
  float mB41C7A19 = 1.0f;
  float mFD32E2D8 = 0.3f;
  float mBA53888E = 2.0f;
  float mCC7AE923 = 1.7f;
  float m8C723B8F = 1.2f;
  float m1F228E64 = 1.8f;
  float mE34FA22C = 0.5f;
  std::int32_t mF4EC68AE = 0;
  float m4DD9D6D1 = 5.0f;
  float mAD4D37CD = 77.0f;
  float m95C78E5D = 0.9f;
  float m1A8DC454 = 10.0f;
  float m78174D4B = 1.65f;
  float m3CB2115B = 0.04f;
  float mFC30BB21 = 0.04f;
  float m86CDDE75 = 0.5f;
  std::int32_t mF3565FF4 = 2;
  std::int32_t m7D3C03EB = 3;
  std::int32_t m72D4D899 = 0;
  std::int32_t mFB9A4CC7 = 0;
  std::int32_t mA1417B38 = 0;
  std::int32_t m71B207B4 = 0;
  float mA2580838 = 0.8f;
  float m46D75FE1 = 0.2f;
  float m4F7CF7D8 = 0.3f;
  float m2BEF7961 = 1.0f;
  float mDECC7BFF = 0.5f;
  float mCBFF7B94 = -2.0f;
  float m0BABF93B = 4.0f;
  float mC0004F50 = 3000.0f;
  bool m4EE9C251 = true;
  float mA71E83D5 = 8.0f;
  float m3652EF32 = 0.3f;
  std::int32_t m4FF930A5 = 15;
  std::int32_t m1C106DF3 = 10;
  std::int32_t mDAADF917 = 6;
  std::int32_t mE3D55457 = 9;
  std::int32_t mDD39F60A = 1;
  rstl::string m3DB45F6A{};
  rstl::string m471F1217{};
  rstl::string mF8B84C58{};
  rstl::string mBC2C8DE6{};
  rstl::string m54203510{};
  float mCF9FD47E = 7.0f;
  float mCFB88CEB = 1.0f;
  float m5E388DD0 = 3.0f;
  float m86BC055E = 0.7f;
  float m2C412371 = 0.7f;
  float m3AAF2A8C = 0.8f;
  float mB515DD12 = 0.0f;
  float mA949B037 = 0.05f;
  float mCA9D401C = 0.05f;
  float m8186E8FE = 0.05f;
  float m02A2198A = 1.0f;
  bool m8B64DC44 = false;
  bool m7161446B = true;
  float mAAFF9224 = 1.0f;
  float mFA4A836C = 1.5f;
  float m23661B4F = 0.0f;
  float m992B647A = 1.0f;
  float m929D08CF = 0.7f;
  float mFFEBA1F2 = 60.0f;
  float m13654F20 = 0.8f;
  float m7083FAF0 = 0.0f;
  float m2845923C = 0.9f;
  float mEB6A7F2A = 0.3f;
  float mD05EB27A = 0.2f;
  float mD067EAA3 = 6.0f;
  float m8A5A4D81 = 144.0f;
  float mCB816D90 = 0.4f;
  float m5BF27D7A = 0.8f;
  float m220D60E1 = 0.2f;
  float mB27E700B = 0.8f;
  float m5590C6EC = 0.25f;
  float m8B66820D = 0.2f;
  float m138F1104 = 0.1f;
  float mD0D1760E = 0.1f;
  float mCE9F5770 = 6.0f;
  CMayaSpline mEAF17D45{};
  CMayaSpline mD81537B6{};
  CMayaSpline m3BA84552{};
  float mEEB7839B = 0.2f;
  float m24CF1719 = 2.0f;
  float mA4ADF6EA = 0.8f;
  float mE3755DDA = 1.1f;
  float mA607DFAA = 1.1f;
  float mF5F7A748 = 1.35f;
  float m61215643 = 1.75f;
  float mA3F4095E = -10.0f;
  bool m7103CA90 = false;
  float m22D4C6A3 = 1.0f;
  CColor mBE909E83 = CColor(0.294118f, 0.294118f, 0.294118f, 1.0f);
  CColor m7407E76F = CColor(0.27451f, 0.286275f, 0.560784f, 1.0f);
  CColor m3547C23A = CColor(0.294118f, 0.294118f, 0.294118f, 1.0f);
  CColor m577D0617 = CColor(0.294118f, 0.294118f, 0.294118f, 1.0f);
  CColor m216A5B7A = CColor(0.294118f, 0.294118f, 0.294118f, 1.0f);
  CColor m0CD13D8B = CColor(0.27451f, 0.286275f, 0.560784f, 1.0f);
  CColor m488E0820 = CColor(0.294118f, 0.294118f, 0.294118f, 1.0f);
  CColor mAF57FA7C = CColor(0.294118f, 0.294118f, 0.294118f, 1.0f);
  CColor mAC587CFA = CColor(0.333f, 0.333f, 0.333f, 1.0f);
  CColor m15230523 = CColor(0.039f, 0.039f, 0.039f, 1.0f);
  CColor m54632076 = CColor(0.254f, 0.254f, 0.254f, 1.0f);
  CColor m3659E45B = CColor(0.1f, 0.1f, 0.1f, 1.0f);
  CColor m5E617223 = CColor(0.333f, 0.333f, 0.333f, 1.0f);
  CColor m43CCA255 = CColor(0.039f, 0.039f, 0.039f, 1.0f);
  CColor m079397FE = CColor(0.254f, 0.254f, 0.254f, 1.0f);
  CColor mE04A65A2 = CColor(0.1f, 0.1f, 0.1f, 1.0f);
  CColor m70638EAA = CColor(0.39f, 0.39f, 0.39f, 1.0f);
  float m5B888032 = 1.0f;
  float mB7322D26 = 0.7f;
  float m79275F22 = 0.7f;
  float mF405AF55 = 6.0f;
  float m3F85EB28 = 4.7f;
  CColor m19C5F88B = CColor::Green();
  CColor mD84B274B = CColor::Green();
  CColor m41A9414A = CColor::Green();
  CColor m80279E8A = CColor::Green();
  CColor m98D8E1BA = CColor(1.0f, 0.0f, 0.0f, 1.0f);
};

struct STweakTWGU_80B13E60 {
  float mEA8B1D10 = 1.0f;
  float mB1338BEB = 3.0f;
};
// Members in order.
inline constexpr float STweakTWGU_80B13E60::* kTweakTWGU_80B13E60Members[] = {
    &STweakTWGU_80B13E60::mEA8B1D10,
    &STweakTWGU_80B13E60::mB1338BEB,
};

struct STweakTWGU_102AA38D {
  CColor mC571A8C6 = CColor(0.039216f, 0.031373f, 0.031373f, 0.031373f);
  CColor m93DB3352 = CColor(0.1f, 0.1f, 0.1f, 1.0f);
  CColor m92F8C63A = CColor(0.75f, 0.75f, 0.75f, 1.0f);
  float mAF902412 = 0.0625f;
  std::int32_t mFC913090 = 100;
  std::int32_t mD275CEEE = 248;
  std::int32_t mAA8047A0 = 50;
  std::int32_t m2773FBB3 = 540;
};

struct STweakTWGU_2B698E45 {
  CColor m905FA7E4 = CColor(0.0f, 0.0f, 0.0f, 1.0f);
  CColor m62CA2DDD = CColor(0.635294f, 0.788235f, 0.941176f, 1.0f);
  CColor mDC4C2A5F = CColor(1.0f, 0.0f, 0.0f, 1.0f);
  CColor mA288FE51 = CColor(1.0f, 1.0f, 0.0f, 1.0f);
  std::int32_t mF316C617 = 1;
  float mB56D2286 = 0.0f;
  float mC5C2D8FC = 100.0f;
  float m47D948B1 = 800.0f;
  float m5708B903 = 500.0f;
  float mAFC8C571 = 2.0f;
  float m28BFFDC5 = 0.9f;
  CColor m66351D36 = CColor(0.635294f, 0.788235f, 0.941176f, 1.0f);
  float m99A65CA7 = 10.0f;
  float m51F19DEA = 20.0f;
};

struct STweakTWGU_40FFB3C4 {
  CColor m972271B9 = CColor(0.2f, 0.2f, 0.2f, 0.5f);
  CColor mA908C775 = CColor(0.2f, 0.2f, 0.2f, 0.5f);
  CColor mEE1F1DF6 = CColor(0.0f, 0.12f, 0.25f, 0.5f);
  CColor m43445AE7 = CColor(0.25f, 0.25f, 0.0f, 0.5f);
  CColor mF48FD559 = CColor(1.0f, 1.0f, 1.0f, 1.0f);
  CColor m7A6412F6 = CColor(0.5f, 0.0f, 0.0f, 0.5f);
  CColor mF45F7D17 = CColor(0.0f, 1.0f, 0.0f, 1.0f);
  CColor mE8F5018B = CColor(0.0f, 0.25f, 0.0f, 1.0f);
  CColor mBA1AE1E5 = CColor(1.0f, 1.0f, 0.0f, 1.0f);
  CColor mB39D450E = CColor(0.5f, 0.0f, 0.0f, 0.5f);
  CColor m1042455B = CColor(0.0f, 1.0f, 0.0f, 1.0f);
  CColor mD72435AD = CColor(1.0f, 1.0f, 0.0f, 0.0f);
  CColor m75CDC913 = CColor(1.0f, 1.0f, 0.0f, 0.0f);
  CColor m997EC38D = CColor(0.2f, 0.2f, 0.2f, 0.5f);
  float m00B83F02 = 1.0f;
  float m7C269EBC = 0.3f;
};

struct STweakTWGU_97B8A76A {
  CColor mBA5A65C8 = CColor(1.0f, 1.0f, 1.0f, 1.0f);
  CColor mBFF0E37B = CColor(1.0f, 1.0f, 1.0f, 1.0f);
  CColor m28B49A88 = CColor(1.0f, 1.0f, 1.0f, 1.0f);
  CColor mFE98F30E = CColor(0.0f, 0.0f, 1.0f, 1.0f);
  CColor m39E57AC0 = CColor(1.0f, 0.0f, 1.0f, 1.0f);
  CColor mA6B633FA = CColor(0.0f, 0.4f, 0.7f, 0.0f);
  CColor mAC80013B = CColor(0.8f, 0.8f, 0.8f, 0.8f);
  CColor m5946B439 = CColor(1.0f, 1.0f, 1.0f, 1.0f);
  CColor mC5AA728C = CColor(1.0f, 1.0f, 1.0f, 1.0f);
  CColor m56843943 = CColor(1.0f, 1.0f, 1.0f, 1.0f);
  CColor m6BD4783A = CColor(0.7f, 0.3f, 0.0f, 0.0f);
  float m905CE2C0 = 1.5f;
  float m5FA64C77 = 1.0f;
  float mAA60F975 = 1.0f;
  float m1832935E = 1.0f;
  CMayaSpline m165943F6{};
  CMayaSpline m9AD04DD7{};
  CMayaSpline m08719A9C{};
  float m11CD076F = 2.0f;
  float mB71677D0 = 1.0f;
  float m42D0C2D2 = 1.0f;
  float m70420ED1 = 1.0f;
  float mC0CB3936 = 2.0f;
  CMayaSpline m925B9D4A{};
  CColor m075A0734 = CColor(0.75f, 0.75f, 1.0f, 1.0f);
  float m8EF43309 = 2.0f;
  float m4194622E = 11.0f;
  float m3935A756 = 18.0f;
  CColor mE578C0DD = CColor(0.0f, 0.0f, 0.0f, 1.0f);
  float mEEF15783 = 12.0f;
  float m78055AB2 = 0.0f;
  float m09E3197F = 0.0f;
  float mFAFFCE1F = 0.0f;
  float mE5280E7C = 0.0f;
  CColor m647D9F91 = CColor(0.05f, 0.2f, 0.2f, 0.0f);
  float m7120F18F = 0.6f;
  float m4DEF660D = 1.0f;
  CColor mC7C1967B = CColor(0.3f, 0.3f, 0.3f, 0.3f);
  CColor mF74BBAD2 = CColor(0.3f, 0.3f, 0.3f, 0.3f);
  CColor mE31421E2 = CColor(0.3f, 0.3f, 0.3f, 0.3f);
  CColor m0B8F0DDB = CColor(0.3f, 0.3f, 0.3f, 0.0f);
  CColor m0A7A4155 = CColor(0.3f, 0.3f, 0.3f, 0.0f);
  CColor m527A0B10 = CColor(0.3f, 0.3f, 0.3f, 0.0f);
  float m7927CA67 = 1.0f;
  CColor m7F35C573 = CColor(0.25f, 0.36f, 0.36f, 0.0f);
  CColor mE0D77CF1 = CColor(0.25f, 0.36f, 0.36f, 0.0f);
  CColor m903D9B7E = CColor(0.7f, 0.7f, 0.7f, 0.0f);
  CColor m0FDF22FC = CColor(0.7f, 0.3f, 0.0f, 0.0f);
  CColor mBEAF9D6B = CColor(0.3f, 0.3f, 0.3f, 0.0f);
  CColor m7E8247D6 = CColor(0.3f, 0.3f, 0.3f, 1.0f);
  CColor m8B3F7902 = CColor(0.3f, 0.3f, 0.3f, 1.0f);
  CColor mDC1ABB82 = CColor(0.3f, 0.3f, 0.3f, 1.0f);
  CColor m306B2B24 = CColor(0.3f, 0.3f, 0.3f, 1.0f);
  CColor mA485372C = CColor(0.0f, 0.3f, 0.3f, 0.0f);
  CColor m1A4B8068 = CColor(0.0f, 0.3f, 0.3f, 0.0f);
  CColor mCC2F25F1 = CColor(1.0f, 1.0f, 1.0f, 1.0f);
  CColor mCB8D5CAF = CColor(1.0f, 1.0f, 1.0f, 1.0f);
  float m3F44254F = 0.1f;
  float m7087C377 = 100.0f;
  float m58795865 = 0.2f;
  float m35E0BD31 = 0.2f;
  CColor mE7C283BE = CColor(1.0f, 1.0f, 1.0f, 1.0f);
  CColor mDABCB730 = CColor(1.0f, 1.0f, 1.0f, 1.0f);
  CColor m9C2195D7 = CColor(0.5f, 0.5f, 0.5f, 0.5f);
  float mFC54F555 = 1.0f;
  float mEF549530 = 0.1f;
  float mFA7A92B8 = 120.0f;
  float m60914B79 = -80.0f;
  float m1FD44D9B = 80.0f;
  CVector3f m06C93AFA{10.0f, 0.0f, 10.0f};
  CColor m33924AFB = CColor(0.5f, 0.5f, 0.5f, 1.0f);
  CVector3f m17B45083{10.0f, 0.0f, 10.0f};
  CColor mAA702CFA = CColor(0.25f, 0.25f, 0.25f, 1.0f);
  CColor m62FF6D72 = CColor(0.25f, 0.25f, 0.25f, 1.0f);
};

struct STweakTWGU_77393416 {
  rstl::string m81FC78C2{};
  rstl::string m2BCD300D{};
  rstl::string mCEF90C00{};
  CColor m1A96EC67 = CColor(0.764706f, 0.898039f, 1.0f, 1.0f);
  CColor m844AB6B0 = CColor(0.0f, 0.0f, 0.0f, 1.0f);
  float m19686BF6 = 191.0f;
  float m52985AD1 = 2.0f;
  float mF0F977E6 = 2.0f;
};

struct STweakTWGU_02149892 {
  rstl::string m81FC78C2{};
  rstl::string m5E7F85C7{};
  rstl::string m0A0D69D0{};
  CColor m5A24A7E4 = CColor(1.0f, 1.0f, 1.0f, 1.0f);
  CColor mA938BF39 = CColor(0.0f, 0.0f, 0.0f, 1.0f);
  CColor mC6CC9D0C = CColor(1.0f, 1.0f, 1.0f, 1.0f);
  CColor mD3A4A180 = CColor(0.0f, 0.0f, 0.0f, 1.0f);
  CColor m07AB5642 = CColor(1.0f, 1.0f, 1.0f, 1.0f);
  CColor m595C63ED = CColor(0.0f, 0.0f, 0.0f, 1.0f);
  float mB6FE7398 = 0.25f;
  float m6AF2871B = 0.3f;
  float m2955D055 = 1.0f;
};

struct STweakTWGU_A4F61E92 {
  std::int32_t mAE149646 = 127;
  std::int32_t mC1A2E858 = 127;
  std::int32_t m138C3BB8 = 127;
  std::int32_t mE5587648 = 127;
  std::int32_t m9ED00248 = 127;
  std::int32_t m6F135424 = 127;
  std::int32_t mDB2260B7 = 127;
  std::int32_t mF38093F5 = 127;
};
// Members in order.
inline constexpr std::int32_t STweakTWGU_A4F61E92::* kTweakTWGU_A4F61E92Members[] = {
    &STweakTWGU_A4F61E92::mAE149646,
    &STweakTWGU_A4F61E92::mC1A2E858,
    &STweakTWGU_A4F61E92::m138C3BB8,
    &STweakTWGU_A4F61E92::mE5587648,
    &STweakTWGU_A4F61E92::m9ED00248,
    &STweakTWGU_A4F61E92::m6F135424,
    &STweakTWGU_A4F61E92::mDB2260B7,
    &STweakTWGU_A4F61E92::mF38093F5,
};

struct CTweakTWGU {
  rstl::string m7FDA1466{};
  STweakTWGU_D45F7663 mD45F7663{};
  STweakTWGU_80B13E60 m80B13E60{};
  STweakTWGU_102AA38D m102AA38D{};
  STweakTWGU_2B698E45 m2B698E45{};
  STweakTWGU_40FFB3C4 m40FFB3C4{};
  STweakTWGU_97B8A76A m97B8A76A{};
  STweakTWGU_77393416 m77393416{};
  STweakTWGU_02149892 m02149892{};
  STweakTWGU_A4F61E92 mA4F61E92{};
};

struct STweakTWGC_CB737724 {
  CColor mC8DDC662 = CColor(0.294118f, 0.494118f, 0.639216f, 0.627451f);
  CColor m2F3CACAF = CColor(0.537255f, 0.839216f, 1.0f, 1.0f);
  CColor m74E5FFA1 = CColor(0.294118f, 0.494118f, 0.639216f, 0.4f);
  CColor mA6609CC5 = CColor(0.294118f, 0.494118f, 0.639216f, 0.627451f);
  CColor mCBB3FB76 = CColor(0.537255f, 0.839216f, 1.0f, 1.0f);
  CColor mD110A12F = CColor(0.537255f, 0.839216f, 1.0f, 1.0f);
  CColor mDCAAB836 = CColor::Green();
  CColor mACF62D93 = CColor(1.0f, 0.407843f, 0.019608f, 1.0f);
  CColor mB9A9FC6E = CColor(0.294118f, 0.494118f, 0.639216f, 1.0f);
  CColor m37E381C2 = CColor(0.172549f, 0.290196f, 0.372549f, 1.0f);
  CColor m4377E677 = CColor(0.403922f, 0.682353f, 0.882353f, 1.0f);
  CColor m63384F81 = CColor(0.403922f, 0.682353f, 0.882353f, 0.254118f);
  CColor mA709DB40 = CColor(0.537255f, 0.839216f, 1.0f, 1.0f);
  CColor mAA4A5604 = CColor(0.537255f, 0.839216f, 1.0f, 1.0f);
  CColor m6CCCDF8F = CColor(0.537255f, 0.839216f, 1.0f, 1.0f);
  CColor m0DAA7D80 = CColor(0.537255f, 0.839216f, 1.0f, 1.0f);
};
// Members in order.
inline constexpr CColor STweakTWGC_CB737724::* kTweakTWGC_CB737724Members[] = {
    &STweakTWGC_CB737724::mC8DDC662,
    &STweakTWGC_CB737724::m2F3CACAF,
    &STweakTWGC_CB737724::m74E5FFA1,
    &STweakTWGC_CB737724::mA6609CC5,
    &STweakTWGC_CB737724::mCBB3FB76,
    &STweakTWGC_CB737724::mD110A12F,
    &STweakTWGC_CB737724::mDCAAB836,
    &STweakTWGC_CB737724::mACF62D93,
    &STweakTWGC_CB737724::mB9A9FC6E,
    &STweakTWGC_CB737724::m37E381C2,
    &STweakTWGC_CB737724::m4377E677,
    &STweakTWGC_CB737724::m63384F81,
    &STweakTWGC_CB737724::mA709DB40,
    &STweakTWGC_CB737724::mAA4A5604,
    &STweakTWGC_CB737724::m6CCCDF8F,
    &STweakTWGC_CB737724::m0DAA7D80,
};

struct STweakTWGC_6756D4DE {
  CColor m8ED04C36 = CColor(1.0f, 0.709804f, 0.396078f, 1.0f);
  CColor m166C22E0 = CColor(0.294118f, 0.494118f, 0.639216f, 0.627451f);
  CColor mCEC78E81 = CColor(0.294118f, 0.494118f, 0.639216f, 0.4f);
  CColor m91338F72 = CColor(1.0f, 0.403922f, 0.019608f, 0.784314f);
  CColor m0D24AE6B = CColor::Green();
  CColor mDDC561EB = CColor(0.0f, 0.0f, 1.0f, 0.783f);
  CColor m9BE28150 = CColor(1.0f, 0.0f, 0.0f, 0.783f);
  CColor m2DF1EB03 = CColor(0.537255f, 0.839216f, 1.0f, 1.0f);
  CColor mB5DA30F4 = CColor(0.0f, 0.0f, 0.0f, 1.0f);
  CColor mC8DDC662 = CColor(0.294118f, 0.494118f, 0.639216f, 0.627451f);
  CColor m6991E2CD = CColor(1.0f, 0.407843f, 0.019608f, 1.0f);
  CColor m5C336F85 = CColor(0.537255f, 0.839216f, 1.0f, 1.0f);
  CColor mDEFCA700 = CColor(0.537255f, 0.839216f, 1.0f, 1.0f);
  CColor mCB7DDAF4 = CColor(0.662745f, 0.662745f, 0.662745f, 1.0f);
  CColor mF17911AA = CColor(0.564706f, 0.564706f, 0.564706f, 1.0f);
  CColor mA14C8D20 = CColor(1.0f, 0.407843f, 0.019608f, 1.0f);
  CColor mB4135CDD = CColor(0.294118f, 0.494118f, 0.639216f, 1.0f);
  CColor mE0290C48 = CColor(0.172549f, 0.290196f, 0.372549f, 1.0f);
  CColor m1EC7F863 = CColor(1.0f, 0.403922f, 0.0f, 1.0f);
  CColor mAE1317D8 = CColor::Green();
  CColor m22B9B01E = CColor(0.2f, 0.337255f, 0.439216f, 0.0f);
  CColor m70A2CD6E = CColor(0.0f, 0.0f, 0.0f, 0.4f);
  CColor mE7070332 = CColor(0.537255f, 0.839216f, 1.0f, 1.0f);
  CColor m779C7B9C = CColor(0.0f, 0.0f, 0.0f, 1.0f);
  CColor m13BD3B64 = CColor(0.537255f, 0.839216f, 1.0f, 1.0f);
  CColor m1531EDD3 = CColor(0.0f, 0.0f, 0.0f, 1.0f);
  CColor m27D0C234 = CColor(1.0f, 1.0f, 1.0f, 1.0f);
  CColor mBAA6D6A1 = CColor(0.5f, 0.5f, 0.5f, 1.0f);
  CColor m59E416AA = CColor(1.0f, 0.0f, 0.0f, 1.0f);
  CColor m92B8C50F = CColor(0.0f, 1.0f, 0.0f, 1.0f);
  CColor m142CB7A1 = CColor(0.0f, 0.0f, 1.0f, 1.0f);
  CColor mDF706404 = CColor(1.0f, 1.0f, 0.0f, 1.0f);
  CColor m81269EE0 = CColor(1.0f, 0.0f, 0.0f, 1.0f);
  CColor m4A7A4D45 = CColor(0.0f, 1.0f, 0.0f, 1.0f);
  CColor mCCEE3FEB = CColor(0.0f, 0.0f, 1.0f, 1.0f);
  CColor m07B2EC4E = CColor(1.0f, 1.0f, 0.0f, 1.0f);
  CColor m6F6E9D6D = CColor(1.0f, 0.407843f, 0.019608f, 0.498039f);
  CColor mCA68F68F = CColor(1.0f, 0.403922f, 0.019608f, 1.0f);
  CColor m0C00A29F = CColor(1.0f, 0.403922f, 0.019608f, 1.0f);
  CColor m83040135 = CColor(1.0f, 0.0f, 0.0f, 1.0f);
  CColor m1ADEA12B = CColor(0.403922f, 0.682353f, 0.882353f, 1.0f);
  CColor m0F8170D6 = CColor(0.294118f, 0.494118f, 0.639216f, 1.0f);
  CColor m794204FD = CColor(0.168627f, 0.286275f, 0.368627f, 0.498039f);
  CColor m3C1AE0FF = CColor(0.403922f, 0.682353f, 0.882353f, 1.0f);
  CColor m29453102 = CColor(0.294118f, 0.494118f, 0.639216f, 1.0f);
  CColor m64337CCD = CColor(0.168627f, 0.286275f, 0.368627f, 0.498039f);
  CColor m4B86C539 = CColor(0.537255f, 0.839216f, 1.0f, 1.0f);
  CColor mA6609CC5 = CColor(0.294118f, 0.494118f, 0.639216f, 0.627451f);
  CColor mBE3C29A1 = CColor(0.294118f, 0.494118f, 0.639216f, 0.313726f);
  CColor mF4379CF4 = CColor(0.294118f, 0.494118f, 0.639216f, 1.0f);
  CColor m74E5FFA1 = CColor(0.294118f, 0.494118f, 0.639216f, 0.4f);
  CColor mD110A12F = CColor(0.294118f, 0.494118f, 0.639216f, 0.4f);
  CColor mCEB17CDF = CColor(0.403922f, 0.682353f, 0.882353f, 1.0f);
  CColor m4C5AFF4F = CColor(1.0f, 0.0f, 0.0f, 1.0f);
  CColor m0B17B693 = CColor(0.537255f, 0.839216f, 1.0f, 1.0f);
  CColor mFAD063D5 = CColor(0.537255f, 0.839216f, 1.0f, 0.196078f);
  CColor m2EAFEDF7 = CColor(0.537255f, 0.839216f, 1.0f, 0.0f);
  CColor m2A01734F = CColor(0.003922f, 0.003922f, 0.003922f, 0.4f);
  CColor m8B0A4C90 = CColor(0.168627f, 0.286275f, 0.368627f, 0.5f);
  CColor mC4E17CA8 = CColor(0.0f, 0.0f, 0.0f, 1.0f);
  CColor mC7182898 = CColor(0.0f, 0.0f, 0.0f, 1.0f);
  CColor mCDBD73E1 = CColor(0.0f, 0.0f, 0.0f, 1.0f);
  CColor m78522461 = CColor(0.4f, 0.4f, 0.4f, 0.4f);
  CColor m6A839A97 = CColor(1.0f, 0.403922f, 0.019608f, 0.705882f);
  CColor m79EA6F12 = CColor(0.286275f, 0.482353f, 0.623529f, 0.466667f);
  CColor mDC901206 = CColor(0.537255f, 0.839216f, 1.0f, 1.0f);
  CColor mC54FA7BC = CColor(0.337255f, 0.431373f, 0.737255f, 0.0f);
  CColor m18717FA7 = CColor(0.709804f, 0.709804f, 0.709804f, 0.584314f);
  CColor m8B7D7378 = CColor(0.392157f, 0.392157f, 0.392157f, 0.584314f);
  CColor m867B01A2 = CColor(0.2f, 0.2f, 0.2f, 0.0f);
  CColor m08BE8347 = CColor(1.0f, 0.4f, 0.4f, 1.0f);
  CColor mE6EC3C8D = CColor(1.0f, 0.4f, 0.4f, 1.0f);
  CColor m591CD695 = CColor(1.0f, 0.4f, 0.4f, 1.0f);
  CColor m26E1EB8C = CColor(1.0f, 0.4f, 0.4f, 1.0f);
  CColor m63E9E374 = CColor(1.0f, 0.4f, 0.4f, 1.0f);
  CColor m738D9C43 = CColor(1.0f, 0.4f, 0.4f, 1.0f);
  CColor mBA6C75A2 = CColor(1.0f, 0.4f, 0.4f, 1.0f);
  CColor mC37D11B7 = CColor(1.0f, 0.4f, 0.4f, 1.0f);
  CColor mEF1EC40E = CColor(1.0f, 0.4f, 0.4f, 1.0f);
  CColor m0CA7BEB2 = CColor(1.0f, 0.4f, 0.4f, 1.0f);
  CColor m87D3CE8A = CColor(1.0f, 0.0f, 0.0f, 1.0f);
  CColor mEB7EB756 = CColor(1.0f, 0.4f, 0.4f, 1.0f);
  CColor mE4C1BBEB = CColor(0.419608f, 0.0f, 0.0f, 0.392157f);
  CColor mCE7C9D8D = CColor(1.0f, 0.7f, 0.4f, 1.0f);
  CColor m13490420 = CColor(1.0f, 0.403922f, 0.019608f, 1.0f);
  CColor mAFE2D45D = CColor(0.0f, 0.0f, 0.494118f, 0.784314f);
  CColor m2AF5AA06 = CColor(0.403922f, 0.682353f, 0.882353f, 0.392157f);
  CColor mD3CBE846 = CColor(0.403922f, 0.682353f, 0.882353f, 0.313726f);
  CColor m507B51DA = CColor(0.403922f, 0.682353f, 0.882353f, 0.501961f);
  CColor mC61D97EF = CColor(0.403922f, 0.682353f, 0.882353f, 0.07451f);
  CColor mAF0001CF = CColor(0.54902f, 0.607843f, 0.882353f, 0.466667f);
  CColor m150A9B17 = CColor(0.54902f, 0.607843f, 0.882353f, 0.466667f);
  CColor mD66D715F = CColor(0.54902f, 0.607843f, 0.882353f, 0.466667f);
  CColor mA8698FE8 = CColor(0.54902f, 0.607843f, 0.882353f, 0.466667f);
  CColor m4CB38E71 = CColor(0.403922f, 0.682353f, 0.882353f, 0.392157f);
  CColor m51C5AAD9 = CColor(0.403922f, 0.682353f, 0.882353f, 1.0f);
  CColor m60E8322B = CColor(0.0f, 0.0f, 0.0f, 1.0f);
  CColor mA947A67C = CColor(0.403922f, 0.682353f, 0.882353f, 1.0f);
  CColor m421BAE2A = CColor(0.0f, 0.0f, 0.0f, 1.0f);
  CColor mF0049167 = CColor(0.0f, 0.0f, 0.494118f, 0.666667f);
  CColor m76357179 = CColor(1.0f, 0.737255f, 0.011765f, 1.0f);
  CColor m439A3774 = CColor(0.0f, 0.0f, 0.494118f, 0.666667f);
  CColor m8EE94C81 = CColor(1.0f, 0.737255f, 0.011765f, 1.0f);
  CColor mBB0897EA = CColor(0.2f, 0.337255f, 0.439216f, 0.431373f);
  CColor mC12CBAB9 = CColor(0.384314f, 0.486275f, 0.576471f, 0.392157f);
  CColor m716E6398 = CColor(0.403922f, 0.682353f, 0.882353f, 1.0f);
  CColor mDACA46D4 = CColor(0.0f, 0.0f, 0.0f, 1.0f);
  CColor m0F37E756 = CColor(0.403922f, 0.682353f, 0.882353f, 1.0f);
  CColor mF7283644 = CColor(0.403922f, 0.682353f, 0.882353f, 1.0f);
  CColor m37564B7D = CColor(0.403922f, 0.682353f, 0.882353f, 0.498039f);
  CColor m66B7EDA3 = CColor(0.403922f, 0.682353f, 0.882353f, 1.0f);
  CColor mF895098F = CColor(0.403922f, 0.682353f, 0.882353f, 1.0f);
  CColor m9B27BE10 = CColor(0.403922f, 0.682353f, 0.882353f, 1.0f);
  CColor m6C8550C9 = CColor(0.403922f, 0.682353f, 0.882353f, 1.0f);
  CColor m5368A35F = CColor(0.403922f, 0.682353f, 0.882353f, 1.0f);
  CColor m5A807B81 = CColor(0.0f, 0.0f, 0.0f, 0.5f);
  CColor mEB63AFED = CColor(0.403922f, 0.682353f, 0.882353f, 0.5f);
  CColor m92F59138 = CColor(1.0f, 0.0f, 0.0f, 0.0f);
  CColor m96F650C3 = CColor(0.2f, 0.337255f, 0.439216f, 0.392157f);
  CColor mABDBFA5B = CColor(1.0f, 1.0f, 1.0f, 0.588235f);
  CColor mD3BAFAF5 = CColor(0.0f, 0.0f, 1.0f, 0.1f);
  CColor mF8B971FA = CColor(1.0f, 0.403922f, 0.019608f, 1.0f);
  CColor m4F1D443E = CColor(0.5f, 0.7f, 1.0f, 0.0f);
  CColor m0F6451DA = CColor(0.0f, 0.0f, 0.0f, 0.7f);
  CColor mC1EC3637 = CColor(1.0f, 0.0f, 0.0f, 1.0f);
  CColor mB6A61E34 = CColor(0.494118f, 0.203922f, 0.003922f, 1.0f);
  CColor mFDCD9589 = CColor(1.0f, 0.403922f, 0.019608f, 1.0f);
  CColor mB0253266 = CColor(0.494118f, 0.203922f, 0.007843f, 1.0f);
  CColor m345E5B4E = CColor(0.2f, 0.337255f, 0.439216f, 1.0f);
  CColor mE8401C5A = CColor(0.403922f, 0.682353f, 0.882353f, 1.0f);
  CColor m659147AE = CColor(0.0f, 0.0f, 0.0f, 1.0f);
  CColor m43ED3310 = CColor(0.403922f, 0.682353f, 0.882353f, 1.0f);
  CColor mA781ED1D = CColor(0.0f, 0.0f, 0.0f, 1.0f);
  CColor m35402188 = CColor(0.403922f, 0.682353f, 0.882353f, 0.784314f);
  CColor m223058B5 = CColor(0.403922f, 0.682353f, 0.882353f, 0.823529f);
  CColor mE846D37F = CColor(0.403922f, 0.682353f, 0.882353f, 1.0f);
  CColor m8C9F2A1A = CColor(0.403922f, 0.682353f, 0.882353f, 0.490196f);
  CColor m1B0F3A85 = CColor(1.0f, 0.403922f, 0.019608f, 0.705882f);
  CColor m149369FD = CColor(0.403921f, 0.682352f, 0.882352f, 0.70196f);
  CColor m02D5344F = CColor(1.0f, 1.0f, 1.0f, 1.0f);
  CColor mF37F8DEB = CColor::Green();
  CColor m5A6587DF = CColor::Green();
  CColor mC18BDC67 = CColor::Green();
  CColor m4D916BB8 = CColor::Green();
  CColor m5BA76807 = CColor::Green();
  CColor mA42F6495 = CColor::Green();
  CColor m448156AE = CColor::Green();
  CColor m1A8B61B8 = CColor::Green();
  CColor mF36ADACB = CColor::Green();
  CColor m3AEE673F = CColor::Green();
  CColor mF9C88B05 = CColor::Green();
  CColor m3BFFE826 = CColor::Green();
  CColor m19E9738B = CColor::Green();
  CColor m9329C6FF = CColor::Green();
  CColor mF9E7E0DF = CColor::Green();
  CColor m04E77411 = CColor::Green();
  CColor m3C5D7111 = CColor::Green();
  CColor m42E2DFC1 = CColor::Green();
  CColor mC758541F = CColor::Green();
  CColor mDE649E48 = CColor::Green();
  CColor m5BF10430 = CColor::Green();
  CColor mC01F5F88 = CColor::Green();
  CColor m7D2500D2 = CColor::Green();
  CColor m14558146 = CColor::Green();
  CColor m949B0FFF = CColor::Green();
  CColor m74353DC4 = CColor::Green();
  CColor m5FF96AF1 = CColor::Green();
  CColor m074BB42F = CColor::Green();
  CColor mAAF6E9A9 = CColor::Green();
  CColor m5E5B8C0A = CColor::Green();
  CColor mABE766B0 = CColor::Green();
  CColor m34F26028 = CColor::Green();
  CColor mA59B3320 = CColor::Green();
  std::int32_t mBFFFE95A = 5;
  CColor m0C3C55C9 = CColor::Green();
  CColor mF0C61AF5 = CColor::Green();
  CColor mC87C1FF5 = CColor::Green();
  CColor m88936AA2 = CColor::Green();
  CColor mEA4347BC = CColor::Green();
};

struct STweakTWGC_697613E9 {
  CColor m23CAC744 = CColor(0.0f, 0.0f, 1.0f, 1.0f);
  CColor mA09CAEFE = CColor(0.0f, 1.0f, 0.0f, 1.0f);
  CColor m6BF04FF9 = CColor(1.0f, 0.0f, 0.0f, 1.0f);
  CColor m4280D00A = CColor(0.0f, 1.0f, 1.0f, 1.0f);
  CColor mEC4197E3 = CColor(1.0f, 0.0f, 1.0f, 1.0f);
  CColor m823E2FB3 = CColor(0.0f, 0.5f, 1.0f, 1.0f);
  CColor m95CC4ED8 = CColor(0.0f, 1.0f, 0.5f, 1.0f);
  CColor mDB2CA6FF = CColor(1.0f, 0.5f, 0.0f, 1.0f);
  CColor m03D27FFD = CColor(0.5f, 1.0f, 0.0f, 1.0f);
  CColor m4C215775 = CColor(0.5f, 0.0f, 1.0f, 1.0f);
};
// Members in order.
inline constexpr CColor STweakTWGC_697613E9::* kTweakTWGC_697613E9Members[] = {
    &STweakTWGC_697613E9::m23CAC744,
    &STweakTWGC_697613E9::mA09CAEFE,
    &STweakTWGC_697613E9::m6BF04FF9,
    &STweakTWGC_697613E9::m4280D00A,
    &STweakTWGC_697613E9::mEC4197E3,
    &STweakTWGC_697613E9::m823E2FB3,
    &STweakTWGC_697613E9::m95CC4ED8,
    &STweakTWGC_697613E9::mDB2CA6FF,
    &STweakTWGC_697613E9::m03D27FFD,
    &STweakTWGC_697613E9::m4C215775,
};

struct STweakHudTint {
  CColor m59148173 = CColor(1.0f, 1.0f, 1.0f, 1.0f);
  CColor m9DA5D1D7 = CColor(0.403922f, 0.682353f, 0.882353f, 1.0f);
};
// Members in order.
inline constexpr CColor STweakHudTint::* kTweakHudTintMembers[] = {
    &STweakHudTint::m59148173,
    &STweakHudTint::m9DA5D1D7,
};

struct STweakHudColourSet {
  CColor mACF62D93 = CColor(0.403922f, 0.682353f, 0.882353f, 1.0f);
  CColor m37E381C2 = CColor(0.172549f, 0.290196f, 0.372549f, 1.0f);
  CColor mB9A9FC6E = CColor(0.294118f, 0.494118f, 0.639216f, 1.0f);
  CColor m4377E677 = CColor(0.403922f, 0.682353f, 0.882353f, 1.0f);
  CColor m63384F81 = CColor(0.403922f, 0.682353f, 0.882353f, 0.254118f);
  CColor m1FD3D43A = CColor(0.2f, 0.337255f, 0.439216f, 0.0f);
  CColor mE1FF2A4F = CColor(0.0f, 0.0f, 0.0f, 1.0f);
  CColor m9CFB8A36 = CColor(0.403922f, 0.682353f, 0.882353f, 1.0f);
  CColor m89A45BCB = CColor(0.294118f, 0.494118f, 0.639216f, 1.0f);
  CColor mC2A8CCC6 = CColor(0.403922f, 0.682353f, 0.882353f, 1.0f);
};
// Members in order.
inline constexpr CColor STweakHudColourSet::* kTweakHudColourSetMembers[] = {
    &STweakHudColourSet::mACF62D93,
    &STweakHudColourSet::m37E381C2,
    &STweakHudColourSet::mB9A9FC6E,
    &STweakHudColourSet::m4377E677,
    &STweakHudColourSet::m63384F81,
    &STweakHudColourSet::m1FD3D43A,
    &STweakHudColourSet::mE1FF2A4F,
    &STweakHudColourSet::m9CFB8A36,
    &STweakHudColourSet::m89A45BCB,
    &STweakHudColourSet::mC2A8CCC6,
};

struct STweakTWGC_DE139081 {
  CColor mA485372C = CColor::Green();
  CColor m1A96EC67 = CColor::Green();
  CColor m844AB6B0 = CColor::Green();
  CColor mBDB697A9 = CColor::Green();
  CColor mB9A9FC6E = CColor::Green();
  CColor m37E381C2 = CColor::Green();
};
// Members in order.
inline constexpr CColor STweakTWGC_DE139081::* kTweakTWGC_DE139081Members[] = {
    &STweakTWGC_DE139081::mA485372C,
    &STweakTWGC_DE139081::m1A96EC67,
    &STweakTWGC_DE139081::m844AB6B0,
    &STweakTWGC_DE139081::mBDB697A9,
    &STweakTWGC_DE139081::mB9A9FC6E,
    &STweakTWGC_DE139081::m37E381C2,
};

struct CTweakTWGC {
  rstl::string m7FDA1466{};
  STweakTWGC_CB737724 mCB737724{};
  STweakTWGC_6756D4DE m6756D4DE{};
  STweakTWGC_697613E9 m697613E9{};
  STweakHudTint m67C70055{};
  STweakHudTint m62E0A08F{};
  STweakHudTint m80BECD6E{};
  STweakHudTint m7DE4B297{};
  STweakHudTint mC0181762{};
  STweakHudColourSet m45D7A40F{};
  STweakHudColourSet m594B44CF{};
  STweakHudColourSet m8F5EBEB9{};
  STweakHudColourSet mF12B1E59{};
  STweakHudColourSet m58CD6373{};
  STweakTWGC_DE139081 mDE139081{};
};

struct CTweakTWPA {
  rstl::string m7FDA1466{};
  rstl::string m2BD13AB3{};
  rstl::string m5E15868A{};
  rstl::string mBC401445{};
};
// Members in order.
inline constexpr rstl::string CTweakTWPA::* kTweakTWPAMembers[] = {
    &CTweakTWPA::m7FDA1466,
    &CTweakTWPA::m2BD13AB3,
    &CTweakTWPA::m5E15868A,
    &CTweakTWPA::mBC401445,
};

struct STweakTWPL_DFD08EBA {
  float m4985BC73 = 2.0f;
  float mA4E33EF0 = 4.0f;
  SLdrDamageInfo mF9BF59A2{.mWeaponType = 17};
  float m333B7549 = 1.0f;
  float mEE452490 = 0.35f;
  float m19275A97 = 0.5f;
};

struct STweakSway {
  float m14849367 = 30.0f;
  float m6C6E6F3C = 0.25f;
  float m88AA6E41 = 0.125f;
  float m2AAB8DDA = 0.875f;
};
// Members in order.
inline constexpr float STweakSway::* kTweakSwayMembers[] = {
    &STweakSway::m14849367,
    &STweakSway::m6C6E6F3C,
    &STweakSway::m88AA6E41,
    &STweakSway::m2AAB8DDA,
};

struct STweakTWPL_82CF4CF1 {
  float m18D0B2DA = 35000.0f;
  float m84F61AC5 = 8000.0f;
  float mEDB06C1D = 35000.0f;
  float m56F9F2AF = 35000.0f;
  float mD05B643F = 20000.0f;
  float m122CE118 = 20000.0f;
  float mF848DABE = 20000.0f;
  float m68AC6028 = 20000.0f;
  float mCD4EE9FC = 14000.0f;
  float m3C461DB2 = 14000.0f;
  float m55006B6A = 14000.0f;
  float m8421E909 = 14000.0f;
  float m2E41A61D = 14000.0f;
  float mDCF5B580 = 14000.0f;
  float m2DD68198 = 14000.0f;
  float m1A946073 = 14000.0f;
  float mD4A25028 = 1.0f;
  float m2B5CB136 = 0.75f;
  float m421AC7EE = 1.0f;
  float m0586137D = 1.0f;
  float mAECE038B = 1.0f;
  float m3637E815 = 1.0f;
  float m343A384C = 1.0f;
  float m0CAF4624 = 1.0f;
  float m34B2C148 = 0.45f;
  float mB917AE8A = 0.45f;
  float mD051D852 = 0.45f;
  float m48D462B4 = 0.45f;
  float m6BB67D81 = 0.45f;
  float mF4725CAD = 0.45f;
  float mD42AA92C = 0.45f;
  float m319526DB = 0.45f;
  float m4B6EB6CA = 2.5f;
  float mC107F3DB = 2.5f;
  float mA8418503 = 2.5f;
  float m4B1D5CCF = 2.5f;
  float mDDCC44CD = 2.5f;
  float mE8662D92 = 2.5f;
  float mABF6DEAE = 2.5f;
  float m3C3F9884 = 2.5f;
  float mFFD4A030 = 16.5f;
  float m59DFBCB9 = 16.5f;
  float m3099CA61 = 16.5f;
  float m16C1FDDB = 16.5f;
  float m6C648931 = 12.5f;
  float m4B42F5A9 = 12.5f;
  float m1F4CC854 = 12.5f;
  float mB3408173 = 12.5f;
  float m14B78AAF = -35.0f;
  float m2C7620D3 = -10.0f;
  float m0C2C91F7 = 50.0f;
  float m938C77D4 = 50.0f;
  float m13C95DFD = 60.0f;
  float m8E41FED2 = 60.0f;
  float mB261FA30 = 0.37f;
  float m6AE560E9 = 0.37f;
  float m03149633 = 0.37f;
  float mD7B3F3EA = 0.37f;
  float mAF1450A2 = 0.37f;
  float m980D701A = 0.37f;
  float mA805FEAE = 0.2495f;
  float m233E3199 = 0.1f;
  float m97F30B95 = 0.0f;
  float m4C4C5872 = 2.0f;
  float m9BB73A0B = 0.0f;
  float m4C8D664C = 0.235f;
  float m1FC20169 = 0.1f;
  float mE7A5D759 = 0.05f;
  float m7044B295 = 8.0f;
  float mD82380A6 = 1.0f;
  float m2A2E4100 = 7.9f;
  float m905545E6 = 1.5f;
  float m229460BE = 1.5f;
  float m0E238FD3 = 9000.0f;
  float mDC92A0AC = 0.3f;
  bool mE1FEFD3C = false;
};

struct STweakTWPL_56A720C8 {
  float mB49B008E = 0.2f;
  float mB0291470 = 1.0f;
  float m287892AB = 1.0f;
  float m79F8EF93 = 100.0f;
  float m34304E98 = 70.0f;
  float mBA27556F = 100.0f;
  float mD7D7828E = 200.0f;
  float m0E0C431E = 5.0f;
  float m2C1DA0EC = 0.1f;
  float mE11788E4 = 0.25f;
  float mC982754E = 80.0f;
  bool mFB5C81A9 = false;
  float mFB909BC3 = 5.0f;
  float mF1F038DE = 1.0f;
  float m2B1F5094 = 1.0f;
};

struct STweakTWPL_42A17438 {
  float m27C60D0A = 0.1f;
  float mB7B51DE0 = 0.25f;
  float mF77D0359 = 100.0f;
  float mDE887CCA = 30.0f;
  float mB4B07D5D = 30.0f;
  float mE5F8C567 = 50.0f;
  float m9774749D = 60.0f;
  float m133F3002 = 110.0f;
  float m96FAB602 = 5.0f;
  float m94164A2F = 360.0f;
  float m54354C80 = 10.0f;
  float m5361CE18 = 20.0f;
  float m4B2E9260 = 10.0f;
  float m3B9A3789 = 0.01f;
  float m38DD0B85 = 5.0f;
  float m1157883E = 5.0f;
};
// Members in order.
inline constexpr float STweakTWPL_42A17438::* kTweakTWPL_42A17438Members[] = {
    &STweakTWPL_42A17438::m27C60D0A,
    &STweakTWPL_42A17438::mB7B51DE0,
    &STweakTWPL_42A17438::mF77D0359,
    &STweakTWPL_42A17438::mDE887CCA,
    &STweakTWPL_42A17438::mB4B07D5D,
    &STweakTWPL_42A17438::mE5F8C567,
    &STweakTWPL_42A17438::m9774749D,
    &STweakTWPL_42A17438::m133F3002,
    &STweakTWPL_42A17438::m96FAB602,
    &STweakTWPL_42A17438::m94164A2F,
    &STweakTWPL_42A17438::m54354C80,
    &STweakTWPL_42A17438::m5361CE18,
    &STweakTWPL_42A17438::m4B2E9260,
    &STweakTWPL_42A17438::m3B9A3789,
    &STweakTWPL_42A17438::m38DD0B85,
    &STweakTWPL_42A17438::m1157883E,
};

struct STweakTWPL_243AE038 {
  float m68738246 = 27.0f;
  float m991180EF = 75.0f;
  float m398A391B = 100.0f;
  float m495CAFF1 = 27.0f;
  float mD2FB0FED = 75.0f;
  float m18A514AC = 100.0f;
  float m31072813 = 2.5f;
  float mF0E68DAB = 75.0f;
  float m60FE934E = 100.0f;
  float mA6332F81 = 360.0f;
  float m663A6F89 = 0.2f;
  float mE60BBBBB = 360.0f;
  float m914977B4 = 70.0f;
  float mEE0C7156 = 70.0f;
  float mC6960BE2 = 45.0f;
  float m6F6DFFDD = 25.0f;
  float m48C63796 = 25.0f;
  float m598BEB71 = 100.0f;
  float m30B2F98E = 100.0f;
  float m55F7D145 = 0.0f;
  float mF034335C = 2.0f;
  std::int32_t m40AE584E = 180;
  std::int32_t m111E9DEC = 180;
  std::int32_t m58EE9D03 = 320;
  std::int32_t mE052FA66 = 224;
  std::int32_t mC452B61E = 320;
  std::int32_t m7CEED17B = 224;
  std::int32_t m44989F30 = 126;
  std::int32_t mA6A7F710 = 44;
  std::int32_t mEC529A5E = 320;
  std::int32_t m54EEFD3B = 224;
  std::int32_t m73EBDCE2 = 320;
  std::int32_t mCB57BB87 = 224;
  float mD2A8CC1F = 20.0f;
  float mD5CBCEC1 = 10.0f;
  float m141ED3B9 = 3.0f;
  float m72FBB5CD = 6.0f;
  float m478C15F9 = 0.2f;
  float m93B712BA = 0.2f;
  float m7B4688CE = 5.0f;
  float m2E0CF3CD = 90.0f;
  float m90B71B2E = 2.0f;
  float m775761C5 = 2.0f;
  bool mFA255139 = true;
  bool m8F80E39E = true;
  float mD290D7B5 = 0.3f;
  float m2421B618 = 0.4f;
  float mB814530B = 8.0f;
  float m75A00CFB = 5.0f;
  float mC4775E5F = 50.0f;
};

struct STweakTWPL_20124C3D {
  float mB0A32E5B = 50.0f;
  bool m2A75F2B8 = true;
  bool m058284BB = true;
  bool m1E54F5AE = true;
  float mADFA90FC = 100.0f;
  float mF4DB84A9 = 100.0f;
  float m8A7B245F = 30.0f;
};

struct STweakTWPL_30412440 {
  float mA726316B = 25.0f;
  float m33E79B51 = 10.0f;
  float m9DD3E88B = 3.3f;
  float mFB605BA4 = 23.0f;
  float mFE98B8E9 = 90.0f;
  float m9210A25E = 0.5f;
  float mBE0C8B5E = 2.0f;
  float m2603A0BE = 30.0f;
  float m5B98A3BD = 90.0f;
  float m87D4B5D6 = 35.0f;
  float mB7F82A9F = 13.0f;
  float m395478A8 = 1.0f;
  std::int32_t m93C013C9 = 2;
  bool m8EEED636 = true;
  bool mE1EB12E2 = true;
  STweakSway mAE1FC47C{};
};

struct STweakTWPL_C4D32AE5 {
  float mD0F345B2 = 2.7f;
  float m6A884154 = 0.5f;
  float mD9355674 = 1.0f;
  float m88EA81DB = 0.8f;
  float m0E2F537F = 0.7f;
};
// Members in order.
inline constexpr float STweakTWPL_C4D32AE5::* kTweakTWPL_C4D32AE5Members[] = {
    &STweakTWPL_C4D32AE5::mD0F345B2,
    &STweakTWPL_C4D32AE5::m6A884154,
    &STweakTWPL_C4D32AE5::mD9355674,
    &STweakTWPL_C4D32AE5::m88EA81DB,
    &STweakTWPL_C4D32AE5::m0E2F537F,
};

struct STweakTWPL_D6155D4B {
  float mBA5EB7F5 = 60.0f;
  float m0D41E3BA = 0.0f;
  float mB400EBD6 = 0.1f;
  float mFD26B7B9 = 4.0f;
  float m97B14DC6 = 73.0f;
  float mEB59925A = 0.3f;
  float mA1D73380 = 4.0f;
  float mC8E8344A = 73.0f;
  float mD40C480E = 10.0f;
  CVector3f m7960C3A0{20.0f, 25.0f, 20.0f};
};

struct STweakTWPL_BCCA767E {
  float mD42FA1C1 = 2.0f;
  float m787855E6 = 1.5f;
  float m5DADD6AB = 0.5f;
  bool m59EFBB34 = true;
};

struct STweakTWPL_4D3B20B7 {
  float mB3F20575 = 18.0f;
  std::int32_t mB851D54F = 4;
  float m33B040BF = 20.0f;
};

struct STweakTWPL_AEAFF210 {
  float mDF131ECD = 0.1f;
  float m908A8E6C = 0.2f;
  float m95700A27 = 0.5f;
};
// Members in order.
inline constexpr float STweakTWPL_AEAFF210::* kTweakTWPL_AEAFF210Members[] = {
    &STweakTWPL_AEAFF210::mDF131ECD,
    &STweakTWPL_AEAFF210::m908A8E6C,
    &STweakTWPL_AEAFF210::m95700A27,
};

struct CTweakTWPL {
  rstl::string m7FDA1466{};
  STweakTWPL_DFD08EBA mDFD08EBA{};
  STweakSway m45171A96{};
  STweakTWPL_82CF4CF1 m82CF4CF1{};
  STweakTWPL_56A720C8 m56A720C8{};
  STweakTWPL_42A17438 m42A17438{};
  STweakTWPL_243AE038 m243AE038{};
  STweakTWPL_20124C3D m20124C3D{};
  STweakTWPL_30412440 m30412440{};
  STweakTWPL_C4D32AE5 mC4D32AE5{};
  STweakTWPL_D6155D4B mD6155D4B{};
  STweakTWPL_BCCA767E mBCCA767E{};
  STweakTWPL_4D3B20B7 m4D3B20B7{};
  STweakTWPL_AEAFF210 mAEAFF210{};
};

struct STweakTWPC_3C34DFED {
  std::int32_t mAF03E16C = 1;
  std::int32_t mCFA71717 = 2;
  std::int32_t m91532A8C = 3;
  std::int32_t m07ACC58D = 4;
  std::int32_t mACC575A2 = 3;
  std::int32_t mDB475E1D = 4;
  std::int32_t mA900887A = 3;
  std::int32_t m534AC106 = 4;
  std::int32_t m0D723723 = 2;
  std::int32_t m5C46B025 = 1;
  std::int32_t mF836180A = 16;
  std::int32_t mFE16F98D = 16;
  std::int32_t mFD59AA9F = 15;
  std::int32_t m7E76F1F4 = 15;
  std::int32_t m93DD818B = 0;
  std::int32_t m258402EC = 15;
  std::int32_t mB7A20CDA = 15;
  std::int32_t m5B9A9219 = 18;
  std::int32_t m82A717CD = 0;
  std::int32_t mA7D5C15A = 0;
  std::int32_t m33731936 = 0;
  std::int32_t mB72565FF = 0;
  std::int32_t mC592CA02 = 0;
  std::int32_t m5228272C = 11;
  std::int32_t m901AC820 = 12;
  std::int32_t m4ECEA0C0 = 14;
  std::int32_t mA4F35804 = 13;
  std::int32_t m919D7DE0 = 0;
  std::int32_t m5200B48B = 0;
  std::int32_t m49C493A3 = 9;
  std::int32_t mEB38A36B = 20;
  std::int32_t mC60F66D2 = 0;
  std::int32_t m1D97CC2B = 0;
  std::int32_t mC449AE1D = 3;
  std::int32_t m80F17CDB = 4;
  std::int32_t mABC5A6AA = 1;
  std::int32_t m310F9642 = 2;
  std::int32_t mC4923775 = 10;
  std::int32_t mF57A2DE8 = 0;
  std::int32_t mBA4FB516 = 17;
  std::int32_t m9F45C8DB = 18;
  std::int32_t m5344D2F7 = 0;
  std::int32_t m018C157D = 2;
  std::int32_t mAD1E8DE5 = 1;
  std::int32_t m5858B5BA = 3;
  std::int32_t mC8DF5B8B = 4;
  std::int32_t m8D86D7B5 = 5;
  std::int32_t mAB429EBD = 6;
  std::int32_t m31111D41 = 7;
  std::int32_t mE2D939B7 = 8;
  std::int32_t mB06D1B60 = 10;
  std::int32_t m26293E7C = 9;
  std::int32_t m649B0835 = 10;
  std::int32_t m5B1E0E7C = 9;
  std::int32_t mB35D2CCA = 0;
  std::int32_t m5A7E4DFC = 0;
  std::int32_t m76FAF77E = 0;
  std::int32_t m9BA498F6 = 0;
  std::int32_t m2B9A4A7F = 0;
  std::int32_t mD6FB0BF9 = 19;
  std::int32_t m08FE3ABE = 0;
  std::int32_t mC3F4F3EF = 0;
  std::int32_t m53E56DA8 = 21;
  std::int32_t m29293FB1 = 0;
  std::int32_t m02C06B91 = 0;
  std::int32_t mBAA185CF = 9;
  std::int32_t m6CDD19A4 = 13;
  std::int32_t mE08F6C6F = 22;
  std::int32_t m1230759B = 12;
  std::int32_t m5B9B4285 = 14;
  std::int32_t mBF218F4F = 9;
  std::int32_t m05EF2422 = 10;
  std::int32_t mCED85A1B = 16;
  std::int32_t m39CF6E72 = 17;
  std::int32_t m64003596 = 17;
};
// Members in order.
inline constexpr std::int32_t STweakTWPC_3C34DFED::* kTweakTWPC_3C34DFEDMembers[] = {
    &STweakTWPC_3C34DFED::mAF03E16C,
    &STweakTWPC_3C34DFED::mCFA71717,
    &STweakTWPC_3C34DFED::m91532A8C,
    &STweakTWPC_3C34DFED::m07ACC58D,
    &STweakTWPC_3C34DFED::mACC575A2,
    &STweakTWPC_3C34DFED::mDB475E1D,
    &STweakTWPC_3C34DFED::mA900887A,
    &STweakTWPC_3C34DFED::m534AC106,
    &STweakTWPC_3C34DFED::m0D723723,
    &STweakTWPC_3C34DFED::m5C46B025,
    &STweakTWPC_3C34DFED::mF836180A,
    &STweakTWPC_3C34DFED::mFE16F98D,
    &STweakTWPC_3C34DFED::mFD59AA9F,
    &STweakTWPC_3C34DFED::m7E76F1F4,
    &STweakTWPC_3C34DFED::m93DD818B,
    &STweakTWPC_3C34DFED::m258402EC,
    &STweakTWPC_3C34DFED::mB7A20CDA,
    &STweakTWPC_3C34DFED::m5B9A9219,
    &STweakTWPC_3C34DFED::m82A717CD,
    &STweakTWPC_3C34DFED::mA7D5C15A,
    &STweakTWPC_3C34DFED::m33731936,
    &STweakTWPC_3C34DFED::mB72565FF,
    &STweakTWPC_3C34DFED::mC592CA02,
    &STweakTWPC_3C34DFED::m5228272C,
    &STweakTWPC_3C34DFED::m901AC820,
    &STweakTWPC_3C34DFED::m4ECEA0C0,
    &STweakTWPC_3C34DFED::mA4F35804,
    &STweakTWPC_3C34DFED::m919D7DE0,
    &STweakTWPC_3C34DFED::m5200B48B,
    &STweakTWPC_3C34DFED::m49C493A3,
    &STweakTWPC_3C34DFED::mEB38A36B,
    &STweakTWPC_3C34DFED::mC60F66D2,
    &STweakTWPC_3C34DFED::m1D97CC2B,
    &STweakTWPC_3C34DFED::mC449AE1D,
    &STweakTWPC_3C34DFED::m80F17CDB,
    &STweakTWPC_3C34DFED::mABC5A6AA,
    &STweakTWPC_3C34DFED::m310F9642,
    &STweakTWPC_3C34DFED::mC4923775,
    &STweakTWPC_3C34DFED::mF57A2DE8,
    &STweakTWPC_3C34DFED::mBA4FB516,
    &STweakTWPC_3C34DFED::m9F45C8DB,
    &STweakTWPC_3C34DFED::m5344D2F7,
    &STweakTWPC_3C34DFED::m018C157D,
    &STweakTWPC_3C34DFED::mAD1E8DE5,
    &STweakTWPC_3C34DFED::m5858B5BA,
    &STweakTWPC_3C34DFED::mC8DF5B8B,
    &STweakTWPC_3C34DFED::m8D86D7B5,
    &STweakTWPC_3C34DFED::mAB429EBD,
    &STweakTWPC_3C34DFED::m31111D41,
    &STweakTWPC_3C34DFED::mE2D939B7,
    &STweakTWPC_3C34DFED::mB06D1B60,
    &STweakTWPC_3C34DFED::m26293E7C,
    &STweakTWPC_3C34DFED::m649B0835,
    &STweakTWPC_3C34DFED::m5B1E0E7C,
    &STweakTWPC_3C34DFED::mB35D2CCA,
    &STweakTWPC_3C34DFED::m5A7E4DFC,
    &STweakTWPC_3C34DFED::m76FAF77E,
    &STweakTWPC_3C34DFED::m9BA498F6,
    &STweakTWPC_3C34DFED::m2B9A4A7F,
    &STweakTWPC_3C34DFED::mD6FB0BF9,
    &STweakTWPC_3C34DFED::m08FE3ABE,
    &STweakTWPC_3C34DFED::mC3F4F3EF,
    &STweakTWPC_3C34DFED::m53E56DA8,
    &STweakTWPC_3C34DFED::m29293FB1,
    &STweakTWPC_3C34DFED::m02C06B91,
    &STweakTWPC_3C34DFED::mBAA185CF,
    &STweakTWPC_3C34DFED::m6CDD19A4,
    &STweakTWPC_3C34DFED::mE08F6C6F,
    &STweakTWPC_3C34DFED::m1230759B,
    &STweakTWPC_3C34DFED::m5B9B4285,
    &STweakTWPC_3C34DFED::mBF218F4F,
    &STweakTWPC_3C34DFED::m05EF2422,
    &STweakTWPC_3C34DFED::mCED85A1B,
    &STweakTWPC_3C34DFED::m39CF6E72,
    &STweakTWPC_3C34DFED::m64003596,
};

struct STweakTWPC_168A79F1 {
  bool mFF1B0413 = true;
  bool mE0C1D958 = true;
  bool m55C20D58 = false;
  bool m1F99C6BA = false;
  bool m18EB3AB5 = true;
  bool mBDC01C71 = false;
  bool m1C30F1A6 = false;
  bool mDA97BBCD = false;
  bool m83583ABD = true;
  bool mC224D966 = true;
  bool m1FCFAF3F = true;
  bool m3FB16819 = true;
  bool m4FCF4B70 = false;
  bool m07BB06A6 = false;
  bool m04D8D57B = false;
  bool m5282C47E = true;
  bool m7304DAFA = false;
  bool m7A49267D = true;
  bool mA796A8B9 = true;
  bool m7C0599C8 = true;
  bool m522AB1AC = true;
};
// Members in order.
inline constexpr bool STweakTWPC_168A79F1::* kTweakTWPC_168A79F1Members[] = {
    &STweakTWPC_168A79F1::mFF1B0413,
    &STweakTWPC_168A79F1::mE0C1D958,
    &STweakTWPC_168A79F1::m55C20D58,
    &STweakTWPC_168A79F1::m1F99C6BA,
    &STweakTWPC_168A79F1::m18EB3AB5,
    &STweakTWPC_168A79F1::mBDC01C71,
    &STweakTWPC_168A79F1::m1C30F1A6,
    &STweakTWPC_168A79F1::mDA97BBCD,
    &STweakTWPC_168A79F1::m83583ABD,
    &STweakTWPC_168A79F1::mC224D966,
    &STweakTWPC_168A79F1::m1FCFAF3F,
    &STweakTWPC_168A79F1::m3FB16819,
    &STweakTWPC_168A79F1::m4FCF4B70,
    &STweakTWPC_168A79F1::m07BB06A6,
    &STweakTWPC_168A79F1::m04D8D57B,
    &STweakTWPC_168A79F1::m5282C47E,
    &STweakTWPC_168A79F1::m7304DAFA,
    &STweakTWPC_168A79F1::m7A49267D,
    &STweakTWPC_168A79F1::mA796A8B9,
    &STweakTWPC_168A79F1::m7C0599C8,
    &STweakTWPC_168A79F1::m522AB1AC,
};

struct CTweakTWPC {
  rstl::string m7FDA1466{};
  STweakTWPC_3C34DFED m3C34DFED{};
  STweakTWPC_168A79F1 m168A79F1{};
};

struct STweakTWPG_B82ED424 {
  float mE8BB7E3C = 22.0f;
  float m5ED7E0BD = 0.0f;
  float m842AE0B4 = 7.0f;
  float m8C29E91C = 7.0f;
  float m7D5A6C93 = 7.0f;
  float mB2E26D02 = 7.0f;
  float mD81D1450 = 7.0f;
  float m0CEBB5C6 = 7.0f;
  float m904CD49D = 4.0f;
  float mFCCDDB00 = 10.0f;
  float mF355D075 = 0.0625f;
  float m9262A722 = 0.25f;
};
// Members in order.
inline constexpr float STweakTWPG_B82ED424::* kTweakTWPG_B82ED424Members[] = {
    &STweakTWPG_B82ED424::mE8BB7E3C,
    &STweakTWPG_B82ED424::m5ED7E0BD,
    &STweakTWPG_B82ED424::m842AE0B4,
    &STweakTWPG_B82ED424::m8C29E91C,
    &STweakTWPG_B82ED424::m7D5A6C93,
    &STweakTWPG_B82ED424::mB2E26D02,
    &STweakTWPG_B82ED424::mD81D1450,
    &STweakTWPG_B82ED424::m0CEBB5C6,
    &STweakTWPG_B82ED424::m904CD49D,
    &STweakTWPG_B82ED424::mFCCDDB00,
    &STweakTWPG_B82ED424::mF355D075,
    &STweakTWPG_B82ED424::m9262A722,
};

struct STweakTWPG_6B6BDC47 {
  float m7EE98EBB = 0.15f;
  float mEC515CD5 = 30.0f;
  float m0448573F = 40.0f;
};
// Members in order.
inline constexpr float STweakTWPG_6B6BDC47::* kTweakTWPG_6B6BDC47Members[] = {
    &STweakTWPG_6B6BDC47::m7EE98EBB,
    &STweakTWPG_6B6BDC47::mEC515CD5,
    &STweakTWPG_6B6BDC47::m0448573F,
};

struct STweakTWPG_87882CB0 {
  float m1547D77B = 0.3f;
  float mA1677D4E = 0.25f;
  float m6A3BAEEB = 0.3f;
  float mECAFDC45 = -0.35f;
};
// Members in order.
inline constexpr float STweakTWPG_87882CB0::* kTweakTWPG_87882CB0Members[] = {
    &STweakTWPG_87882CB0::m1547D77B,
    &STweakTWPG_87882CB0::mA1677D4E,
    &STweakTWPG_87882CB0::m6A3BAEEB,
    &STweakTWPG_87882CB0::mECAFDC45,
};

struct STweakTWPG_255007AD {
  CVector3f m3C9366AC{-0.65f, -0.1f, 0.05f};
  CVector3f m66B1D066{-0.45f, -0.1f, -0.3f};
};
// Members in order.
inline constexpr CVector3f STweakTWPG_255007AD::* kTweakTWPG_255007ADMembers[] = {
    &STweakTWPG_255007AD::m3C9366AC,
    &STweakTWPG_255007AD::m66B1D066,
};

struct STweakChargedDamage {
  STweakDamageInfo m8AC4278A{0, 50.0f, 25.0f, 1.0f, 1.0f};
  STweakDamageInfo mC9AC01D2{0, 50.0f, 25.0f, 1.0f, 1.0f};
};

struct STweakBeamInfo {
  float m102E085F = 0.0f;
  STweakChargedDamage mFAA71E25{};
};

struct STweakTWPG_83D758AB {
  STweakDamageInfo m6173AD96{4, 10.0f, 10.0f, 3.0f, 1.0f};
  float mE8907530 = 2.0f;
  float m0A9186CB = 0.6f;
  STweakDamageInfo mDCC0C6FB{5, 100.0f, 50.0f, 10.0f, 1.0f};
  STweakDamageInfo m58F00B0A{6, 30.0f, 15.0f, 4.5f, 4.0f};
  STweakBeamInfo m1F6C1A6B{.m102E085F = 0.111f};
  STweakBeamInfo mC50F608B{.m102E085F = 0.3f};
  STweakDamageInfo m059DCE11{1, 1.0f, 0.529412f, 0.023529f, 0.384314f};
  STweakBeamInfo mDE7A8255{.m102E085F = 0.5f};
  STweakBeamInfo m74B9B983{.m102E085F = 0.33f};
  STweakBeamInfo mDD5F2E3D{.m102E085F = 0.1f};
};

struct STweakTWPG_888C8775 {
  STweakDamageInfo mC713ACF9{0, 180.0f, 120.0f, 8.0f, 8.0f};
  STweakDamageInfo m19468F2A{1, 150.0f, 150.0f, 10.0f, 1.0f};
  STweakDamageInfo m48AC6DD8{2, 300.0f, 150.0f, 8.0f, 8.0f};
  STweakDamageInfo mC1C315FF{3, 1.2f, 1.2f, 1.0f, 1.0f};
  STweakDamageInfo m42885C6C{8, 10.0f, 5.0f, 1.0f, 1.0f};
};

struct STweakTWPG_AAEBB73E {
  STweakDamageInfo m8AACFC27{1, 1.0f, 1.0f, 0.0f, 0.1f};
  STweakDamageInfo mA054FF1C{2, 0.8f, 0.8f, 0.0f, 0.8f};
  STweakDamageInfo mABFA93E9{3, 0.8f, 0.8f, 0.0f, 0.8f};
  float mF8F9BF33 = 0.25f;
  float m4848F444 = 5.0f;
  std::int32_t m1E710222 = 5;
  float m3AE5D1FA = 0.75f;
};

struct STweakTWPG_8DA058FE {
  float m5D623269 = 0.1f;
  float m4F420191 = 0.1f;
  float m7B529049 = 0.1f;
  float m503DDDCA = 0.1f;
  float mF668C245 = 0.1f;
  float m01234CD8 = 0.1f;
};
// Members in order.
inline constexpr float STweakTWPG_8DA058FE::* kTweakTWPG_8DA058FEMembers[] = {
    &STweakTWPG_8DA058FE::m5D623269,
    &STweakTWPG_8DA058FE::m4F420191,
    &STweakTWPG_8DA058FE::m7B529049,
    &STweakTWPG_8DA058FE::m503DDDCA,
    &STweakTWPG_8DA058FE::mF668C245,
    &STweakTWPG_8DA058FE::m01234CD8,
};

struct CTweakTWPG {
  rstl::string m7FDA1466{};
  STweakTWPG_B82ED424 mB82ED424{};
  STweakTWPG_6B6BDC47 m6B6BDC47{};
  STweakTWPG_87882CB0 m87882CB0{};
  STweakTWPG_255007AD m255007AD{};
  STweakTWPG_83D758AB m83D758AB{};
  STweakTWPG_888C8775 m888C8775{};
  STweakTWPG_AAEBB73E mAAEBB73E{};
  STweakTWPG_8DA058FE m8DA058FE{};
  SLdrCameraShakerData mFFDB4BB7{};
  SLdrCameraShakerData m937A35BD{};
  SLdrCameraShakerData m26196738{};
  SLdrCameraShakerData mF40808C9{};
  SLdrCameraShakerData m9A6D7A31{};
  SLdrCameraShakerData m12F14C5A{.mFlags = 19};
};

struct STweakTWPR_357741E0 {
  rstl::string mE7014CDA{};
  rstl::string m33C94749{};
  rstl::string m9B36949E{};
  rstl::string mAFA1B87C{};
  rstl::string mFBF479EC{};
  rstl::string m5566B6E4{};
  rstl::string m51FE3F1F{};
  rstl::string mA4127A5A{};
  rstl::string mF8403D18{};
};
// Members in order.
inline constexpr rstl::string STweakTWPR_357741E0::* kTweakTWPR_357741E0Members[] = {
    &STweakTWPR_357741E0::mE7014CDA,
    &STweakTWPR_357741E0::m33C94749,
    &STweakTWPR_357741E0::m9B36949E,
    &STweakTWPR_357741E0::mAFA1B87C,
    &STweakTWPR_357741E0::mFBF479EC,
    &STweakTWPR_357741E0::m5566B6E4,
    &STweakTWPR_357741E0::m51FE3F1F,
    &STweakTWPR_357741E0::mA4127A5A,
    &STweakTWPR_357741E0::mF8403D18,
};

struct STweakTWPR_0D5E02A0 {
  rstl::string m2C770BB8{};
  rstl::string m49AEC38C{};
  rstl::string mA86AF8C2{};
  rstl::string mBBE81A91{};
  rstl::string m187BC977{};
  rstl::string m880754F6{};
  rstl::string m2F9A2EE4{};
  rstl::string m8C09FD02{};
  rstl::string m9F8B1F51{};
  rstl::string m0B07DE8D{};
  rstl::string m6EDE16B9{};
  rstl::string mFEFE4C34{};
  rstl::string m9C98CFA4{};
  rstl::string m4EEF7D81{};
  rstl::string mAF7781C3{};
  rstl::string m790E9A12{};
  rstl::string mAB792837{};
  rstl::string mC91FABA7{};
  rstl::string m40C21E1E{};
  rstl::string m120368B8{};
  rstl::string m16B77FF5{};
  rstl::string mD4A6A08D{};
  rstl::string m272F08B4{};
  rstl::string m225F0E23{};
  rstl::string m1C208AB1{};
  rstl::string m43FDC303{};
  rstl::string m35E83E43{};
  rstl::string m5280A97A{};
  rstl::string m277CBAF1{};
  rstl::string m71ED4B23{};
  rstl::string m89142B60{};
  rstl::string mC81690CB{};
};
// Members in order.
inline constexpr rstl::string STweakTWPR_0D5E02A0::* kTweakTWPR_0D5E02A0Members[] = {
    &STweakTWPR_0D5E02A0::m2C770BB8,
    &STweakTWPR_0D5E02A0::m49AEC38C,
    &STweakTWPR_0D5E02A0::mA86AF8C2,
    &STweakTWPR_0D5E02A0::mBBE81A91,
    &STweakTWPR_0D5E02A0::m187BC977,
    &STweakTWPR_0D5E02A0::m880754F6,
    &STweakTWPR_0D5E02A0::m2F9A2EE4,
    &STweakTWPR_0D5E02A0::m8C09FD02,
    &STweakTWPR_0D5E02A0::m9F8B1F51,
    &STweakTWPR_0D5E02A0::m0B07DE8D,
    &STweakTWPR_0D5E02A0::m6EDE16B9,
    &STweakTWPR_0D5E02A0::mFEFE4C34,
    &STweakTWPR_0D5E02A0::m9C98CFA4,
    &STweakTWPR_0D5E02A0::m4EEF7D81,
    &STweakTWPR_0D5E02A0::mAF7781C3,
    &STweakTWPR_0D5E02A0::m790E9A12,
    &STweakTWPR_0D5E02A0::mAB792837,
    &STweakTWPR_0D5E02A0::mC91FABA7,
    &STweakTWPR_0D5E02A0::m40C21E1E,
    &STweakTWPR_0D5E02A0::m120368B8,
    &STweakTWPR_0D5E02A0::m16B77FF5,
    &STweakTWPR_0D5E02A0::mD4A6A08D,
    &STweakTWPR_0D5E02A0::m272F08B4,
    &STweakTWPR_0D5E02A0::m225F0E23,
    &STweakTWPR_0D5E02A0::m1C208AB1,
    &STweakTWPR_0D5E02A0::m43FDC303,
    &STweakTWPR_0D5E02A0::m35E83E43,
    &STweakTWPR_0D5E02A0::m5280A97A,
    &STweakTWPR_0D5E02A0::m277CBAF1,
    &STweakTWPR_0D5E02A0::m71ED4B23,
    &STweakTWPR_0D5E02A0::m89142B60,
    &STweakTWPR_0D5E02A0::mC81690CB,
};

struct STweakResNames {
  rstl::string m2705318D{};
  rstl::string m7CC2879F{};
  rstl::string m382765B0{};
  rstl::string mCB269AC8{};
  rstl::string mA3890335{};
};
// Members in order.
inline constexpr rstl::string STweakResNames::* kTweakResNamesMembers[] = {
    &STweakResNames::m2705318D,
    &STweakResNames::m7CC2879F,
    &STweakResNames::m382765B0,
    &STweakResNames::mCB269AC8,
    &STweakResNames::mA3890335,
};

struct STweakTWPR_279852BA {
  rstl::string mD48E4124{};
  STweakResNames m01E12C84{};
  STweakResNames mF24B055D{};
  CMayaSpline mA342C3A6{};
  CMayaSpline m15B6840D{};
  CMayaSpline m23FB0E93{};
  CMayaSpline m564262F0{};
  CMayaSpline m9183A262{};
};

struct CTweakTWPR {
  rstl::string m7FDA1466{};
  STweakTWPR_357741E0 m357741E0{};
  STweakTWPR_0D5E02A0 m0D5E02A0{};
  STweakTWPR_279852BA m279852BA{};
  STweakResNames m5E630608{};
  float m36AD9D19 = 5.0f;
};

struct CTweakTWSS {
  rstl::string m7FDA1466{};
  rstl::string m2BD13AB3{};
  rstl::string mFE31FBA0{};
  CColor m1A96EC67 = CColor(0.54902f, 0.8f, 1.0f, 1.0f);
  CColor m844AB6B0 = CColor(0.0f, 0.0f, 0.0f, 1.0f);
  float mD398DAC2 = 50.0f;
  float m03757D08 = 50.0f;
  float m59276E14 = 10.0f;
  float m3CE7A013 = 10.0f;
  float m278C0893 = 3.0f;
  CColor mD75D29F8 = CColor(0.55f, 0.8f, 1.0f, 1.0f);
  float m27515C7B = 1.0f;
  float mAE47DC81 = 0.5f;
  float m029D2082 = 3.0f;
  float mB187CD9B = 0.5f;
  float m90AA341F = 0.001f;
  float m7C269EBC = 2.0f;
  rstl::string mC0544BC1{};
};

struct STweakTWTG_5173932F {
  float m383E2B2D = 1.1f;
  float mEAAC42D0 = 0.8f;
  float m4967A63C = 1.0f;
  CColor m52F1D0D7 = CColor(0.294118f, 0.494118f, 0.639216f, 0.627451f);
  std::int32_t mE7D57D6A = 4;
};

struct STweakReticleAngles {
  float m3058AFF2 = 0.0f;
  float mF1D67032 = 0.0f;
  float m68341633 = 0.0f;
  float mA9BAC9F3 = 0.0f;
  float m8081DC70 = 0.0f;
  float m410F03B0 = 0.0f;
  float mD8ED65B1 = 0.0f;
  float m1963BA71 = 0.0f;
  float m8A9B4EB7 = 0.0f;
};
// Members in order.
inline constexpr float STweakReticleAngles::* kTweakReticleAnglesMembers[] = {
    &STweakReticleAngles::m3058AFF2,
    &STweakReticleAngles::mF1D67032,
    &STweakReticleAngles::m68341633,
    &STweakReticleAngles::mA9BAC9F3,
    &STweakReticleAngles::m8081DC70,
    &STweakReticleAngles::m410F03B0,
    &STweakReticleAngles::mD8ED65B1,
    &STweakReticleAngles::m1963BA71,
    &STweakReticleAngles::m8A9B4EB7,
};

struct STweakTWTG_BC5A41B2 {
  float mD032C2A1 = 0.0f;
  float mA118E250 = 90.0f;
  float mDB1AC8EE = 150.0f;
  float mECD100F8 = 210.0f;
  float m49F8161F = 1.0f;
  CColor m526E60F4 = CColor(0.294118f, 0.494118f, 0.639216f, 0.470588f);
  std::int32_t mED78E6EB = 14;
  float m2C3D9E27 = 8.5f;
};

struct STweakTWTG_00183589 {
  float mD4E59E59 = 1.0f;
  float mB79DE7E8 = 0.3f;
  CColor mF5E9899F = CColor(0.537255f, 0.839216f, 1.0f, 1.0f);
};

struct STweakTWTG_D20ECC07 {
  float m469550E8 = 1.0f;
  float m7B48E6F9 = 0.8f;
  CColor m53C2C9FC = CColor(0.294118f, 0.494118f, 0.639216f, 0.470588f);
  float mA29CDF22 = 0.0f;
  float m631200E2 = 120.0f;
  float mFAF066E3 = 240.0f;
};

struct STweakTWTG_65EF9F2A {
  float mA0857B6E = 1.0f;
  float mA4CCE30F = 0.3f;
  float m8E9BFEA3 = 1.0f;
  CColor m768110CD = CColor::Green();
  CColor m319F966B = CColor::Green();
  CColor mA81F378C = CColor::Green();
};

struct STweakColourEntry {
  float m4C86AF42 = 0.0f;
  CColor m436B66AC = CColor(1.0f, 1.0f, 1.0f, 1.0f);
};

struct CTweakTWTG {
  rstl::string m7FDA1466{};
  STweakTWTG_5173932F m5173932F{};
  STweakReticleAngles m23FF4BE4{};
  STweakReticleAngles m92E98613{90.0f, 90.0f, 90.0f, 90.0f, 90.0f, 90.0f, 90.0f, 90.0f, 90.0f};
  STweakReticleAngles m64833842{150.0f, 150.0f, 150.0f, 150.0f, 150.0f, 150.0f, 150.0f, 150.0f, 150.0f};
  STweakReticleAngles m8DFD6E3C{210.0f, 210.0f, 210.0f, 210.0f, 210.0f, 210.0f, 210.0f, 210.0f, 210.0f};
  STweakTWTG_BC5A41B2 mBC5A41B2{};
  STweakTWTG_00183589 m00183589{};
  STweakTWTG_D20ECC07 mD20ECC07{};
  STweakTWTG_65EF9F2A m65EF9F2A{};
  std::int32_t mC3410560 = 1;
  float m3EB13041 = 0.15f;
  float m5E67CAB0 = 0.3f;
  float mE0CA98AC = 0.15f;
  float mC1E35ABB = 1.0f;
  float m9F8D62C1 = 0.4f;
  float mFF5EEEB9 = 0.4f;
  float m0D0B660D = 0.2f;
  float m132DD09E = 0.5f;
  float m03EFC783 = -120.0f;
  float mDCBD7BF8 = 120.0f;
  float m2ACD6B4B = 0.96f;
  float mB4C6C331 = 0.46f;
  float m27D02089 = 0.17f;
  float mAE89310E = 1.0f;
  float mB27644DF = 1.0f;
  float m21E2D1CC = 1.0f;
  float m8E3AFEF8 = 0.0f;
  float m5C489CB5 = 0.0f;
  float mEF2C842E = -0.4f;
  float m61A6A38E = 0.1f;
  float mFBDF31F9 = 0.3f;
  float mF76F7D0B = 0.3f;
  float m810B3A08 = 0.0f;
  float m73FE1553 = 1.0f;
  float mC8AEF6F2 = 0.0f;
  float m69B1E76C = 1.0f;
  float m8A0DFD23 = 1.0f;
  float m8299E96E = 1.0f;
  float mA18A3F25 = 1.0f;
  float m23BE9BB2 = 1.0f;
  float m8D512B82 = 0.0f;
  float m39F1698D = 1.0f;
  float mC768C1E9 = 1.0f;
  float m55C47B0E = 1.0f;
  float mA009AEA2 = 0.4f;
  float m38080BBF = 0.7f;
  float m71017DBE = 0.8f;
  float m4A996997 = 0.4f;
  float m9F9FA6F3 = 0.3f;
  float m932FEA01 = 0.3f;
  float m165F0FA8 = 2.0f;
  float m6BD6B11F = 0.0f;
  CColor m42420F6E = CColor(0.403922f, 0.682353f, 0.882353f, 1.0f);
  float mA63229F1 = 1.0f;
  CColor mBDA45F1A = CColor(0.294118f, 0.494118f, 0.639216f, 0.470588f);
  float mB090E147 = 0.5f;
  float m4C73A43D = 1.0f;
  float m6543D31B = 0.9f;
  float m8CD2D1CE = 0.15f;
  CColor mE42F6BE0 = CColor(1.0f, 0.407843f, 0.019608f, 1.0f);
  float m45910E5D = 0.5f;
  float m07B30FA0 = 1.0f;
  CColor m13CE8500 = CColor(0.27451f, 0.419608f, 1.0f, 0.235294f);
  CColor m9829F256 = CColor(1.0f, 1.0f, 1.0f, 0.235294f);
  CColor m77A613B9 = CColor(0.419608f, 0.086275f, 0.568627f, 0.231373f);
  CColor mDFA81287 = CColor(0.427451f, 0.07451f, 0.082353f, 0.231373f);
  CColor mDA752C50 = CColor(0.294118f, 0.494118f, 0.639216f, 0.470588f);
  CColor m7B544E14 = CColor(0.294118f, 0.494118f, 0.639216f, 0.705882f);
  float m618D150A = 160.0f;
  float m209A2A8C = 240.0f;
  float mACB3F8F7 = 160.0f;
  float mEDA4C771 = 240.0f;
  float mD3427574 = 160.0f;
  float m92554AF2 = 240.0f;
  float m1E134E75 = 160.0f;
  float m5F0471F3 = 240.0f;
  float mE90548AC = 160.0f;
  float mA812772A = 240.0f;
  float m2D75C7BE = 160.0f;
  float m6C62F838 = 240.0f;
  float mF98E6242 = 160.0f;
  float mB8995DC4 = 240.0f;
  float m5009C614 = 160.0f;
  float m111EF992 = 240.0f;
  float mEC0FF888 = 1.0f;
  float mF229E05E = 0.5f;
  float m498D794A = 80.0f;
  float m089A46CC = 240.0f;
  CColor mF7998E63 = CColor(0.294118f, 0.494118f, 0.639216f, 1.0f);
  CColor m3CE853E3 = CColor(1.0f, 0.619608f, 0.156863f, 0.25098f);
  CColor m083B1CC8 = CColor(0.109804f, 0.184314f, 0.239216f, 1.0f);
  float m966982B1 = 0.5f;
  CColor mF9799F5F = CColor(0.537255f, 0.839216f, 1.0f, 1.0f);
  float m9B980788 = 0.5f;
  CColor m3523A47F = CColor(0.294118f, 0.494118f, 0.639216f, 0.490196f);
  CColor m27358B4D = CColor(0.294118f, 0.494118f, 0.639216f, 0.196078f);
  float m2FF52290 = 0.3f;
  bool m8A548CC9 = true;
  CColor m65D449E1 = CColor(0.294118f, 0.494118f, 0.639216f, 0.490196f);
  float m42C7FBE4 = 0.8f;
  float m13820C03 = 80.0f;
  float m52953385 = 80.0f;
  CColor m0CD8FE5D = CColor(1.0f, 1.0f, 1.0f, 0.254902f);
  float mDD8CF478 = 1.0f;
  float mCBAC6D52 = 32.0f;
  float m980A75B6 = 120.0f;
  float mCD1E0E91 = 18.0f;
  float mCE9CF241 = 1.4f;
  float mB6531E99 = 0.5f;
  float m77E5C6B5 = 2.0f;
  float mFEF5668B = 8.0f;
  CColor m5CE2A16F = CColor::Green();
  STweakColourEntry m1E179603{};
  STweakColourEntry m2B70CEF8{};
  STweakColourEntry m946CEFDE{};
  STweakColourEntry m921C86E1{};
};
