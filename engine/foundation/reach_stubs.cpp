#include "engine/foundation/reach_stubs.hpp"

#include <cstdio>

namespace {

// Main thread only.
constexpr std::uint32_t kRemembered = 1024;
std::uint32_t g_count = 0;
const char* g_seen[kRemembered];

#define REACH_STUB(name, symbolText, readableText)   \
  const char name##Symbol[] = symbolText;             \
  const char name##Readable[] = readableText;         \
  void name() { ReportReachStub(name##Symbol, name##Readable); }

REACH_STUB(LoadAreaAttributes, "_Z18LoadAreaAttributesR13CStateManagerR12CInputStreamR11CEntityInfo",
           "LoadAreaAttributes(CStateManager&, CInputStream&, CEntityInfo&)")
REACH_STUB(ZethModelConstructor,
           "_ZN10CZethModelC1EPN4rstl6vectorIPvNS0_17rmemory_allocatorEEEPNS1_I12TCachedTokenI8CTextureES3_EEPKvSC_"
           "SC_SC_SC_SC_RK6CAABoxhbj",
           "CZethModel::CZethModel(rstl::vector<void*, rstl::rmemory_allocator>*, "
           "rstl::vector<TCachedToken<CTexture>, rstl::rmemory_allocator>*, void const*, void const*, void const*, "
           "void const*, void const*, void const*, CAABox const&, unsigned char, bool, unsigned int)")
REACH_STUB(GetObjectByIdFromListAll, "_ZN13CStateManager24GetObjectByIdFromListAllE9TUniqueId",
           "CStateManager::GetObjectByIdFromListAll(TUniqueId)")
REACH_STUB(AnimationManagerDestructor, "_ZN17CAnimationManagerD1Ev", "CAnimationManager::~CAnimationManager()")
REACH_STUB(InGameQuitScreenDestructor, "_ZN17CInGameQuitScreenD1Ev", "CInGameQuitScreen::~CInGameQuitScreen()")
REACH_STUB(TargetingManagerDestructor, "_ZN17CTargetingManagerD1Ev", "CTargetingManager::~CTargetingManager()")
REACH_STUB(ImpactVisorEffectConstructor, "_ZN18CImpactVisorEffectC1Ev", "CImpactVisorEffect::CImpactVisorEffect()")
REACH_STUB(TransitionManagerDestructor, "_ZN18CTransitionManagerD1Ev", "CTransitionManager::~CTransitionManager()")
REACH_STUB(DamageVulnerabilityConstructor, "_ZN20CDamageVulnerabilityC1ERK23SLdrDamageVulnerability",
           "CDamageVulnerability::CDamageVulnerability(SLdrDamageVulnerability const&)")
REACH_STUB(SlowCosineR, "_ZN5CMath11SlowCosineREf", "CMath::SlowCosineR(float)")
REACH_STUB(SlowTangentR, "_ZN5CMath12SlowTangentREf", "CMath::SlowTangentR(float)")
REACH_STUB(SwapFloat, "_ZN5CMath4SwapIfEEvRT_S2_", "void CMath::Swap<float>(float&, float&)")
REACH_STUB(FloorF, "_ZN5CMath6FloorFEf", "CMath::FloorF(float)")
REACH_STUB(SlowSineR, "_ZN5CMath9SlowSineREf", "CMath::SlowSineR(float)")
REACH_STUB(Matrix4fCopy, "_ZN9CMatrix4fC1ERKS_", "CMatrix4f::CMatrix4f(CMatrix4f const&)")
REACH_STUB(GetOsKeyState, "_ZNK10COsContext13GetOsKeyStateEi", "COsContext::GetOsKeyState(int) const")

#undef REACH_STUB

}  // namespace

void ReportReachStub(const char* symbol, const char* readable) {
  const std::uint32_t known = g_count < kRemembered ? g_count : kRemembered;
  for (std::uint32_t i = 0; i < known; ++i)
    if (g_seen[i] == symbol) return;
  if (g_count < kRemembered) g_seen[g_count] = symbol;
  ++g_count;
  std::fprintf(stderr, "[reach-stub %04u] %s   (%s)\n", g_count, symbol, readable);
  std::fflush(stderr);
}

std::uint32_t ReachStubReportCount() { return g_count; }

const SReachStub kReachStubs[kReachStubCount] = {
    {LoadAreaAttributesSymbol, LoadAreaAttributesReadable, LoadAreaAttributes},
    {ZethModelConstructorSymbol, ZethModelConstructorReadable, ZethModelConstructor},
    {GetObjectByIdFromListAllSymbol, GetObjectByIdFromListAllReadable, GetObjectByIdFromListAll},
    {AnimationManagerDestructorSymbol, AnimationManagerDestructorReadable, AnimationManagerDestructor},
    {InGameQuitScreenDestructorSymbol, InGameQuitScreenDestructorReadable, InGameQuitScreenDestructor},
    {TargetingManagerDestructorSymbol, TargetingManagerDestructorReadable, TargetingManagerDestructor},
    {ImpactVisorEffectConstructorSymbol, ImpactVisorEffectConstructorReadable, ImpactVisorEffectConstructor},
    {TransitionManagerDestructorSymbol, TransitionManagerDestructorReadable, TransitionManagerDestructor},
    {DamageVulnerabilityConstructorSymbol, DamageVulnerabilityConstructorReadable, DamageVulnerabilityConstructor},
    {SlowCosineRSymbol, SlowCosineRReadable, SlowCosineR},
    {SlowTangentRSymbol, SlowTangentRReadable, SlowTangentR},
    {SwapFloatSymbol, SwapFloatReadable, SwapFloat},
    {FloorFSymbol, FloorFReadable, FloorF},
    {SlowSineRSymbol, SlowSineRReadable, SlowSineR},
    {Matrix4fCopySymbol, Matrix4fCopyReadable, Matrix4fCopy},
    {GetOsKeyStateSymbol, GetOsKeyStateReadable, GetOsKeyState},
};
