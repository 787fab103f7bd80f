// Stand-ins for the modules' own prologs and epilogs until their subsystems exist: each one
// sets or clears the module's loader cell, and records the call so that the host's order can
// be checked.

#include "rel/module_entry_points_interim.hpp"

#include "rel/module_list.hpp"

namespace ruvive::rel {

std::vector<std::string>& module_call_log() {
  static std::vector<std::string> log;
  return log;
}

void*& module_loader_cell(int row) {
  static void* cells[86] = {};
  return cells[row];
}

}  // namespace ruvive::rel

namespace {
int g_marker = 0;
}

void CommandoPirateModuleProlog() { ruvive::rel::module_loader_cell(1) = &g_marker; ruvive::rel::module_call_log().push_back("prolog CommandoPirate"); }
void CommandoPirateModuleEpilog() { ruvive::rel::module_loader_cell(1) = nullptr; ruvive::rel::module_call_log().push_back("epilog CommandoPirate"); }
void DarkVarkaModuleProlog() { ruvive::rel::module_loader_cell(2) = &g_marker; ruvive::rel::module_call_log().push_back("prolog DarkVarka"); }
void DarkVarkaModuleEpilog() { ruvive::rel::module_loader_cell(2) = nullptr; ruvive::rel::module_call_log().push_back("epilog DarkVarka"); }
void DigitalGuardianModuleProlog() { ruvive::rel::module_loader_cell(3) = &g_marker; ruvive::rel::module_call_log().push_back("prolog DigitalGuardian"); }
void DigitalGuardianModuleEpilog() { ruvive::rel::module_loader_cell(3) = nullptr; ruvive::rel::module_call_log().push_back("epilog DigitalGuardian"); }
void ElitePirateModuleProlog() { ruvive::rel::module_loader_cell(4) = &g_marker; ruvive::rel::module_call_log().push_back("prolog ElitePirate"); }
void ElitePirateModuleEpilog() { ruvive::rel::module_loader_cell(4) = nullptr; ruvive::rel::module_call_log().push_back("epilog ElitePirate"); }
void EmperorUmbrakStage1ModuleProlog() { ruvive::rel::module_loader_cell(5) = &g_marker; ruvive::rel::module_call_log().push_back("prolog EmperorUmbrakStage1"); }
void EmperorUmbrakStage1ModuleEpilog() { ruvive::rel::module_loader_cell(5) = nullptr; ruvive::rel::module_call_log().push_back("epilog EmperorUmbrakStage1"); }
void EmperorUmbrakStage3ModuleProlog() { ruvive::rel::module_loader_cell(6) = &g_marker; ruvive::rel::module_call_log().push_back("prolog EmperorUmbrakStage3"); }
void EmperorUmbrakStage3ModuleEpilog() { ruvive::rel::module_loader_cell(6) = nullptr; ruvive::rel::module_call_log().push_back("epilog EmperorUmbrakStage3"); }
void UmbrakModuleProlog() { ruvive::rel::module_loader_cell(7) = &g_marker; ruvive::rel::module_call_log().push_back("prolog Umbrak"); }
void UmbrakModuleEpilog() { ruvive::rel::module_loader_cell(7) = nullptr; ruvive::rel::module_call_log().push_back("epilog Umbrak"); }
void UmbrakBoostBallGuardianModuleProlog() { ruvive::rel::module_loader_cell(8) = &g_marker; ruvive::rel::module_call_log().push_back("prolog UmbrakBoostBallGuardian"); }
void UmbrakBoostBallGuardianModuleEpilog() { ruvive::rel::module_loader_cell(8) = nullptr; ruvive::rel::module_call_log().push_back("epilog UmbrakBoostBallGuardian"); }
void MinorUmbrakModuleProlog() { ruvive::rel::module_loader_cell(10) = &g_marker; ruvive::rel::module_call_log().push_back("prolog MinorUmbrak"); }
void MinorUmbrakModuleEpilog() { ruvive::rel::module_loader_cell(10) = nullptr; ruvive::rel::module_call_log().push_back("epilog MinorUmbrak"); }
void SandBossModuleProlog() { ruvive::rel::module_loader_cell(11) = &g_marker; ruvive::rel::module_call_log().push_back("prolog SandBoss"); }
void SandBossModuleEpilog() { ruvive::rel::module_loader_cell(11) = nullptr; ruvive::rel::module_call_log().push_back("epilog SandBoss"); }
void SandwormModuleProlog() { ruvive::rel::module_loader_cell(12) = &g_marker; ruvive::rel::module_call_log().push_back("prolog Sandworm"); }
void SandwormModuleEpilog() { ruvive::rel::module_loader_cell(12) = nullptr; ruvive::rel::module_call_log().push_back("epilog Sandworm"); }
void ScriptPlayerTurretModuleProlog() { ruvive::rel::module_loader_cell(13) = &g_marker; ruvive::rel::module_call_log().push_back("prolog ScriptPlayerTurret"); }
void ScriptPlayerTurretModuleEpilog() { ruvive::rel::module_loader_cell(13) = nullptr; ruvive::rel::module_call_log().push_back("epilog ScriptPlayerTurret"); }
void SnakeWeedSwarmModuleProlog() { ruvive::rel::module_loader_cell(14) = &g_marker; ruvive::rel::module_call_log().push_back("prolog SnakeWeedSwarm"); }
void SnakeWeedSwarmModuleEpilog() { ruvive::rel::module_loader_cell(14) = nullptr; ruvive::rel::module_call_log().push_back("epilog SnakeWeedSwarm"); }
void SpacePirateModuleProlog() { ruvive::rel::module_loader_cell(15) = &g_marker; ruvive::rel::module_call_log().push_back("prolog SpacePirate"); }
void SpacePirateModuleEpilog() { ruvive::rel::module_loader_cell(15) = nullptr; ruvive::rel::module_call_log().push_back("epilog SpacePirate"); }
void SplitterModuleProlog() { ruvive::rel::module_loader_cell(16) = &g_marker; ruvive::rel::module_call_log().push_back("prolog Splitter"); }
void SplitterModuleEpilog() { ruvive::rel::module_loader_cell(16) = nullptr; ruvive::rel::module_call_log().push_back("epilog Splitter"); }
void SwampBossStage1ModuleProlog() { ruvive::rel::module_loader_cell(17) = &g_marker; ruvive::rel::module_call_log().push_back("prolog SwampBossStage1"); }
void SwampBossStage1ModuleEpilog() { ruvive::rel::module_loader_cell(17) = nullptr; ruvive::rel::module_call_log().push_back("epilog SwampBossStage1"); }
void SwampBossStage2ModuleProlog() { ruvive::rel::module_loader_cell(18) = &g_marker; ruvive::rel::module_call_log().push_back("prolog SwampBossStage2"); }
void SwampBossStage2ModuleEpilog() { ruvive::rel::module_loader_cell(18) = nullptr; ruvive::rel::module_call_log().push_back("epilog SwampBossStage2"); }
void MediumUmbrakModuleProlog() { ruvive::rel::module_loader_cell(20) = &g_marker; ruvive::rel::module_call_log().push_back("prolog MediumUmbrak"); }
void MediumUmbrakModuleEpilog() { ruvive::rel::module_loader_cell(20) = nullptr; ruvive::rel::module_call_log().push_back("epilog MediumUmbrak"); }
void OvraniGhostModuleProlog() { ruvive::rel::module_loader_cell(21) = &g_marker; ruvive::rel::module_call_log().push_back("prolog OvraniGhost"); }
void OvraniGhostModuleEpilog() { ruvive::rel::module_loader_cell(21) = nullptr; ruvive::rel::module_call_log().push_back("epilog OvraniGhost"); }
void AtomicAlphaModuleProlog() { ruvive::rel::module_loader_cell(22) = &g_marker; ruvive::rel::module_call_log().push_back("prolog AtomicAlpha"); }
void AtomicAlphaModuleEpilog() { ruvive::rel::module_loader_cell(22) = nullptr; ruvive::rel::module_call_log().push_back("epilog AtomicAlpha"); }
void DestructibleBarrierModuleProlog() { ruvive::rel::module_loader_cell(23) = &g_marker; ruvive::rel::module_call_log().push_back("prolog DestructibleBarrier"); }
void DestructibleBarrierModuleEpilog() { ruvive::rel::module_loader_cell(23) = nullptr; ruvive::rel::module_call_log().push_back("epilog DestructibleBarrier"); }
void EyeBallModuleProlog() { ruvive::rel::module_loader_cell(24) = &g_marker; ruvive::rel::module_call_log().push_back("prolog EyeBall"); }
void EyeBallModuleEpilog() { ruvive::rel::module_loader_cell(24) = nullptr; ruvive::rel::module_call_log().push_back("epilog EyeBall"); }
void FishCloudModuleProlog() { ruvive::rel::module_loader_cell(25) = &g_marker; ruvive::rel::module_call_log().push_back("prolog FishCloud"); }
void FishCloudModuleEpilog() { ruvive::rel::module_loader_cell(25) = nullptr; ruvive::rel::module_call_log().push_back("epilog FishCloud"); }
void FlyingPirateModuleProlog() { ruvive::rel::module_loader_cell(26) = &g_marker; ruvive::rel::module_call_log().push_back("prolog FlyingPirate"); }
void FlyingPirateModuleEpilog() { ruvive::rel::module_loader_cell(26) = nullptr; ruvive::rel::module_call_log().push_back("epilog FlyingPirate"); }
void MetareeModuleProlog() { ruvive::rel::module_loader_cell(27) = &g_marker; ruvive::rel::module_call_log().push_back("prolog Metaree"); }
void MetareeModuleEpilog() { ruvive::rel::module_loader_cell(27) = nullptr; ruvive::rel::module_call_log().push_back("epilog Metaree"); }
void ParasiteModuleProlog() { ruvive::rel::module_loader_cell(28) = &g_marker; ruvive::rel::module_call_log().push_back("prolog Parasite"); }
void ParasiteModuleEpilog() { ruvive::rel::module_loader_cell(28) = nullptr; ruvive::rel::module_call_log().push_back("epilog Parasite"); }
void ScriptGuiModuleProlog() { ruvive::rel::module_loader_cell(29) = &g_marker; ruvive::rel::module_call_log().push_back("prolog ScriptGui"); }
void ScriptGuiModuleEpilog() { ruvive::rel::module_loader_cell(29) = nullptr; ruvive::rel::module_call_log().push_back("epilog ScriptGui"); }
void ScriptSafeZoneModuleProlog() { ruvive::rel::module_loader_cell(30) = &g_marker; ruvive::rel::module_call_log().push_back("prolog ScriptSafeZone"); }
void ScriptSafeZoneModuleEpilog() { ruvive::rel::module_loader_cell(30) = nullptr; ruvive::rel::module_call_log().push_back("epilog ScriptSafeZone"); }
void SkyRippleModuleProlog() { ruvive::rel::module_loader_cell(31) = &g_marker; ruvive::rel::module_call_log().push_back("prolog SkyRipple"); }
void SkyRippleModuleEpilog() { ruvive::rel::module_loader_cell(31) = nullptr; ruvive::rel::module_call_log().push_back("epilog SkyRipple"); }
void ScriptFrontEndDataNetworkModuleProlog() { ruvive::rel::module_loader_cell(32) = &g_marker; ruvive::rel::module_call_log().push_back("prolog ScriptFrontEndDataNetwork"); }
void ScriptFrontEndDataNetworkModuleEpilog() { ruvive::rel::module_loader_cell(32) = nullptr; ruvive::rel::module_call_log().push_back("epilog ScriptFrontEndDataNetwork"); }
void SwarmBasicsModuleProlog() { ruvive::rel::module_loader_cell(33) = &g_marker; ruvive::rel::module_call_log().push_back("prolog SwarmBasics"); }
void SwarmBasicsModuleEpilog() { ruvive::rel::module_loader_cell(33) = nullptr; ruvive::rel::module_call_log().push_back("epilog SwarmBasics"); }
void GunTurretModuleProlog() { ruvive::rel::module_loader_cell(34) = &g_marker; ruvive::rel::module_call_log().push_back("prolog GunTurret"); }
void GunTurretModuleEpilog() { ruvive::rel::module_loader_cell(34) = nullptr; ruvive::rel::module_call_log().push_back("epilog GunTurret"); }
void ZorvaniModuleProlog() { ruvive::rel::module_loader_cell(35) = &g_marker; ruvive::rel::module_call_log().push_back("prolog Zorvani"); }
void ZorvaniModuleEpilog() { ruvive::rel::module_loader_cell(35) = nullptr; ruvive::rel::module_call_log().push_back("epilog Zorvani"); }
void PufferModuleProlog() { ruvive::rel::module_loader_cell(36) = &g_marker; ruvive::rel::module_call_log().push_back("prolog Puffer"); }
void PufferModuleEpilog() { ruvive::rel::module_loader_cell(36) = nullptr; ruvive::rel::module_call_log().push_back("epilog Puffer"); }
void TryclopsModuleProlog() { ruvive::rel::module_loader_cell(37) = &g_marker; ruvive::rel::module_call_log().push_back("prolog Tryclops"); }
void TryclopsModuleEpilog() { ruvive::rel::module_loader_cell(37) = nullptr; ruvive::rel::module_call_log().push_back("epilog Tryclops"); }
void WallWalkerModuleProlog() { ruvive::rel::module_loader_cell(38) = &g_marker; ruvive::rel::module_call_log().push_back("prolog WallWalker"); }
void WallWalkerModuleEpilog() { ruvive::rel::module_loader_cell(38) = nullptr; ruvive::rel::module_call_log().push_back("epilog WallWalker"); }
void ForgottenObjectModuleProlog() { ruvive::rel::module_loader_cell(39) = &g_marker; ruvive::rel::module_call_log().push_back("prolog ForgottenObject"); }
void ForgottenObjectModuleEpilog() { ruvive::rel::module_loader_cell(39) = nullptr; ruvive::rel::module_call_log().push_back("epilog ForgottenObject"); }
void RipperModuleProlog() { ruvive::rel::module_loader_cell(40) = &g_marker; ruvive::rel::module_call_log().push_back("prolog Ripper"); }
void RipperModuleEpilog() { ruvive::rel::module_loader_cell(40) = nullptr; ruvive::rel::module_call_log().push_back("epilog Ripper"); }
void ScriptCannonBallModuleProlog() { ruvive::rel::module_loader_cell(41) = &g_marker; ruvive::rel::module_call_log().push_back("prolog ScriptCannonBall"); }
void ScriptCannonBallModuleEpilog() { ruvive::rel::module_loader_cell(41) = nullptr; ruvive::rel::module_call_log().push_back("epilog ScriptCannonBall"); }
void ScriptRsfAudioModuleProlog() { ruvive::rel::module_loader_cell(43) = &g_marker; ruvive::rel::module_call_log().push_back("prolog ScriptRsfAudio"); }
void ScriptRsfAudioModuleEpilog() { ruvive::rel::module_loader_cell(43) = nullptr; ruvive::rel::module_call_log().push_back("epilog ScriptRsfAudio"); }
void DarkVarkaBattleStageModuleProlog() { ruvive::rel::module_loader_cell(44) = &g_marker; ruvive::rel::module_call_log().push_back("prolog DarkVarkaBattleStage"); }
void DarkVarkaBattleStageModuleEpilog() { ruvive::rel::module_loader_cell(44) = nullptr; ruvive::rel::module_call_log().push_back("epilog DarkVarkaBattleStage"); }
void FogOverlayModuleProlog() { ruvive::rel::module_loader_cell(45) = &g_marker; ruvive::rel::module_call_log().push_back("prolog FogOverlay"); }
void FogOverlayModuleEpilog() { ruvive::rel::module_loader_cell(45) = nullptr; ruvive::rel::module_call_log().push_back("epilog FogOverlay"); }
void ScriptStreamedMovieModuleProlog() { ruvive::rel::module_loader_cell(46) = &g_marker; ruvive::rel::module_call_log().push_back("prolog ScriptStreamedMovie"); }
void ScriptStreamedMovieModuleEpilog() { ruvive::rel::module_loader_cell(46) = nullptr; ruvive::rel::module_call_log().push_back("epilog ScriptStreamedMovie"); }
void FlyerSwarmModuleProlog() { ruvive::rel::module_loader_cell(47) = &g_marker; ruvive::rel::module_call_log().push_back("prolog FlyerSwarm"); }
void FlyerSwarmModuleEpilog() { ruvive::rel::module_loader_cell(47) = nullptr; ruvive::rel::module_call_log().push_back("epilog FlyerSwarm"); }
void EmperorUmbrakStage2TentacleModuleProlog() { ruvive::rel::module_loader_cell(48) = &g_marker; ruvive::rel::module_call_log().push_back("prolog EmperorUmbrakStage2Tentacle"); }
void EmperorUmbrakStage2TentacleModuleEpilog() { ruvive::rel::module_loader_cell(48) = nullptr; ruvive::rel::module_call_log().push_back("epilog EmperorUmbrakStage2Tentacle"); }
void KrocussModuleProlog() { ruvive::rel::module_loader_cell(49) = &g_marker; ruvive::rel::module_call_log().push_back("prolog Krocuss"); }
void KrocussModuleEpilog() { ruvive::rel::module_loader_cell(49) = nullptr; ruvive::rel::module_call_log().push_back("epilog Krocuss"); }
void AtomicBetaModuleProlog() { ruvive::rel::module_loader_cell(50) = &g_marker; ruvive::rel::module_call_log().push_back("prolog AtomicBeta"); }
void AtomicBetaModuleEpilog() { ruvive::rel::module_loader_cell(50) = nullptr; ruvive::rel::module_call_log().push_back("epilog AtomicBeta"); }
void TumblerPuzzleModuleProlog() { ruvive::rel::module_loader_cell(51) = &g_marker; ruvive::rel::module_call_log().push_back("prolog TumblerPuzzle"); }
void TumblerPuzzleModuleEpilog() { ruvive::rel::module_loader_cell(51) = nullptr; ruvive::rel::module_call_log().push_back("epilog TumblerPuzzle"); }
void MetareeSwarmModuleProlog() { ruvive::rel::module_loader_cell(52) = &g_marker; ruvive::rel::module_call_log().push_back("prolog MetareeSwarm"); }
void MetareeSwarmModuleEpilog() { ruvive::rel::module_loader_cell(52) = nullptr; ruvive::rel::module_call_log().push_back("epilog MetareeSwarm"); }
void ShredderModuleProlog() { ruvive::rel::module_loader_cell(53) = &g_marker; ruvive::rel::module_call_log().push_back("prolog Shredder"); }
void ShredderModuleEpilog() { ruvive::rel::module_loader_cell(53) = nullptr; ruvive::rel::module_call_log().push_back("epilog Shredder"); }
void ScriptRiftPortalModuleProlog() { ruvive::rel::module_loader_cell(54) = &g_marker; ruvive::rel::module_call_log().push_back("prolog ScriptRiftPortal"); }
void ScriptRiftPortalModuleEpilog() { ruvive::rel::module_loader_cell(54) = nullptr; ruvive::rel::module_call_log().push_back("epilog ScriptRiftPortal"); }
void BacteriaSwarmModuleProlog() { ruvive::rel::module_loader_cell(55) = &g_marker; ruvive::rel::module_call_log().push_back("prolog BacteriaSwarm"); }
void BacteriaSwarmModuleEpilog() { ruvive::rel::module_loader_cell(55) = nullptr; ruvive::rel::module_call_log().push_back("epilog BacteriaSwarm"); }
void UmbrakBlobSwarmModuleProlog() { ruvive::rel::module_loader_cell(56) = &g_marker; ruvive::rel::module_call_log().push_back("prolog UmbrakBlobSwarm"); }
void UmbrakBlobSwarmModuleEpilog() { ruvive::rel::module_loader_cell(56) = nullptr; ruvive::rel::module_call_log().push_back("epilog UmbrakBlobSwarm"); }
void GlowbugModuleProlog() { ruvive::rel::module_loader_cell(57) = &g_marker; ruvive::rel::module_call_log().push_back("prolog Glowbug"); }
void GlowbugModuleEpilog() { ruvive::rel::module_loader_cell(57) = nullptr; ruvive::rel::module_call_log().push_back("epilog Glowbug"); }
void DarkCommandoModuleProlog() { ruvive::rel::module_loader_cell(58) = &g_marker; ruvive::rel::module_call_log().push_back("prolog DarkCommando"); }
void DarkCommandoModuleEpilog() { ruvive::rel::module_loader_cell(58) = nullptr; ruvive::rel::module_call_log().push_back("epilog DarkCommando"); }
void DarkTrooperModuleProlog() { ruvive::rel::module_loader_cell(59) = &g_marker; ruvive::rel::module_call_log().push_back("prolog DarkTrooper"); }
void DarkTrooperModuleEpilog() { ruvive::rel::module_loader_cell(59) = nullptr; ruvive::rel::module_call_log().push_back("epilog DarkTrooper"); }
void UmbrakSnatchingSwarmModuleProlog() { ruvive::rel::module_loader_cell(60) = &g_marker; ruvive::rel::module_call_log().push_back("prolog UmbrakSnatchingSwarm"); }
void UmbrakSnatchingSwarmModuleEpilog() { ruvive::rel::module_loader_cell(60) = nullptr; ruvive::rel::module_call_log().push_back("epilog UmbrakSnatchingSwarm"); }
void GeomBlobV2ModuleProlog() { ruvive::rel::module_loader_cell(61) = &g_marker; ruvive::rel::module_call_log().push_back("prolog GeomBlobV2"); }
void GeomBlobV2ModuleEpilog() { ruvive::rel::module_loader_cell(61) = nullptr; ruvive::rel::module_call_log().push_back("epilog GeomBlobV2"); }
void BloggModuleProlog() { ruvive::rel::module_loader_cell(62) = &g_marker; ruvive::rel::module_call_log().push_back("prolog Blogg"); }
void BloggModuleEpilog() { ruvive::rel::module_loader_cell(62) = nullptr; ruvive::rel::module_call_log().push_back("epilog Blogg"); }
void GrenchlerModuleProlog() { ruvive::rel::module_loader_cell(63) = &g_marker; ruvive::rel::module_call_log().push_back("prolog Grenchler"); }
void GrenchlerModuleEpilog() { ruvive::rel::module_loader_cell(63) = nullptr; ruvive::rel::module_call_log().push_back("epilog Grenchler"); }
void KraleeModuleProlog() { ruvive::rel::module_loader_cell(64) = &g_marker; ruvive::rel::module_call_log().push_back("prolog Kralee"); }
void KraleeModuleEpilog() { ruvive::rel::module_loader_cell(64) = nullptr; ruvive::rel::module_call_log().push_back("epilog Kralee"); }
void OctapedeSegmentModuleProlog() { ruvive::rel::module_loader_cell(65) = &g_marker; ruvive::rel::module_call_log().push_back("prolog OctapedeSegment"); }
void OctapedeSegmentModuleEpilog() { ruvive::rel::module_loader_cell(65) = nullptr; ruvive::rel::module_call_log().push_back("epilog OctapedeSegment"); }
void LumiteModuleProlog() { ruvive::rel::module_loader_cell(66) = &g_marker; ruvive::rel::module_call_log().push_back("prolog Lumite"); }
void LumiteModuleEpilog() { ruvive::rel::module_loader_cell(66) = nullptr; ruvive::rel::module_call_log().push_back("epilog Lumite"); }
void MysteryFlyerModuleProlog() { ruvive::rel::module_loader_cell(67) = &g_marker; ruvive::rel::module_call_log().push_back("prolog MysteryFlyer"); }
void MysteryFlyerModuleEpilog() { ruvive::rel::module_loader_cell(67) = nullptr; ruvive::rel::module_call_log().push_back("epilog MysteryFlyer"); }
void VazuvuModuleProlog() { ruvive::rel::module_loader_cell(68) = &g_marker; ruvive::rel::module_call_log().push_back("prolog Vazuvu"); }
void VazuvuModuleEpilog() { ruvive::rel::module_loader_cell(68) = nullptr; ruvive::rel::module_call_log().push_back("epilog Vazuvu"); }
void SporbModuleProlog() { ruvive::rel::module_loader_cell(69) = &g_marker; ruvive::rel::module_call_log().push_back("prolog Sporb"); }
void SporbModuleEpilog() { ruvive::rel::module_loader_cell(69) = nullptr; ruvive::rel::module_call_log().push_back("epilog Sporb"); }
void PlantScarabSwarmModuleProlog() { ruvive::rel::module_loader_cell(70) = &g_marker; ruvive::rel::module_call_log().push_back("prolog PlantScarabSwarm"); }
void PlantScarabSwarmModuleEpilog() { ruvive::rel::module_loader_cell(70) = nullptr; ruvive::rel::module_call_log().push_back("epilog PlantScarabSwarm"); }
void ScriptCoinModuleProlog() { ruvive::rel::module_loader_cell(71) = &g_marker; ruvive::rel::module_call_log().push_back("prolog ScriptCoin"); }
void ScriptCoinModuleEpilog() { ruvive::rel::module_loader_cell(71) = nullptr; ruvive::rel::module_call_log().push_back("epilog ScriptCoin"); }
void PirateRagDollModuleProlog() { ruvive::rel::module_loader_cell(72) = &g_marker; ruvive::rel::module_call_log().push_back("prolog PirateRagDoll"); }
void PirateRagDollModuleEpilog() { ruvive::rel::module_loader_cell(72) = nullptr; ruvive::rel::module_call_log().push_back("epilog PirateRagDoll"); }
void ScriptPlayerProxyModuleProlog() { ruvive::rel::module_loader_cell(73) = &g_marker; ruvive::rel::module_call_log().push_back("prolog ScriptPlayerProxy"); }
void ScriptPlayerProxyModuleEpilog() { ruvive::rel::module_loader_cell(73) = nullptr; ruvive::rel::module_call_log().push_back("epilog ScriptPlayerProxy"); }
void StoneToadModuleProlog() { ruvive::rel::module_loader_cell(74) = &g_marker; ruvive::rel::module_call_log().push_back("prolog StoneToad"); }
void StoneToadModuleEpilog() { ruvive::rel::module_loader_cell(74) = nullptr; ruvive::rel::module_call_log().push_back("epilog StoneToad"); }
void PuddleSporeModuleProlog() { ruvive::rel::module_loader_cell(75) = &g_marker; ruvive::rel::module_call_log().push_back("prolog PuddleSpore"); }
void PuddleSporeModuleEpilog() { ruvive::rel::module_loader_cell(75) = nullptr; ruvive::rel::module_call_log().push_back("epilog PuddleSpore"); }
void ScriptPlayerActorModuleProlog() { ruvive::rel::module_loader_cell(76) = &g_marker; ruvive::rel::module_call_log().push_back("prolog ScriptPlayerActor"); }
void ScriptPlayerActorModuleEpilog() { ruvive::rel::module_loader_cell(76) = nullptr; ruvive::rel::module_call_log().push_back("epilog ScriptPlayerActor"); }
void UmbrakPuddleModuleProlog() { ruvive::rel::module_loader_cell(77) = &g_marker; ruvive::rel::module_call_log().push_back("prolog UmbrakPuddle"); }
void UmbrakPuddleModuleEpilog() { ruvive::rel::module_loader_cell(77) = nullptr; ruvive::rel::module_call_log().push_back("epilog UmbrakPuddle"); }
void PillBugModuleProlog() { ruvive::rel::module_loader_cell(78) = &g_marker; ruvive::rel::module_call_log().push_back("prolog PillBug"); }
void PillBugModuleEpilog() { ruvive::rel::module_loader_cell(78) = nullptr; ruvive::rel::module_call_log().push_back("epilog PillBug"); }
void SpankWeedModuleProlog() { ruvive::rel::module_loader_cell(79) = &g_marker; ruvive::rel::module_call_log().push_back("prolog SpankWeed"); }
void SpankWeedModuleEpilog() { ruvive::rel::module_loader_cell(79) = nullptr; ruvive::rel::module_call_log().push_back("epilog SpankWeed"); }
void WispTentacleModuleProlog() { ruvive::rel::module_loader_cell(80) = &g_marker; ruvive::rel::module_call_log().push_back("prolog WispTentacle"); }
void WispTentacleModuleEpilog() { ruvive::rel::module_loader_cell(80) = nullptr; ruvive::rel::module_call_log().push_back("epilog WispTentacle"); }
void UmbrakSpiderballGuardianModuleProlog() { ruvive::rel::module_loader_cell(81) = &g_marker; ruvive::rel::module_call_log().push_back("prolog UmbrakSpiderballGuardian"); }
void UmbrakSpiderballGuardianModuleEpilog() { ruvive::rel::module_loader_cell(81) = nullptr; ruvive::rel::module_call_log().push_back("epilog UmbrakSpiderballGuardian"); }
void UmbrakSpaceJumpGuardianModuleProlog() { ruvive::rel::module_loader_cell(82) = &g_marker; ruvive::rel::module_call_log().push_back("prolog UmbrakSpaceJumpGuardian"); }
void UmbrakSpaceJumpGuardianModuleEpilog() { ruvive::rel::module_loader_cell(82) = nullptr; ruvive::rel::module_call_log().push_back("epilog UmbrakSpaceJumpGuardian"); }
void AIMannedTurretModuleProlog() { ruvive::rel::module_loader_cell(83) = &g_marker; ruvive::rel::module_call_log().push_back("prolog AIMannedTurret"); }
void AIMannedTurretModuleEpilog() { ruvive::rel::module_loader_cell(83) = nullptr; ruvive::rel::module_call_log().push_back("epilog AIMannedTurret"); }
void ShriekerModuleProlog() { ruvive::rel::module_loader_cell(84) = &g_marker; ruvive::rel::module_call_log().push_back("prolog Shrieker"); }
void ShriekerModuleEpilog() { ruvive::rel::module_loader_cell(84) = nullptr; ruvive::rel::module_call_log().push_back("epilog Shrieker"); }
void SplinterModuleProlog() { ruvive::rel::module_loader_cell(85) = &g_marker; ruvive::rel::module_call_log().push_back("prolog Splinter"); }
void SplinterModuleEpilog() { ruvive::rel::module_loader_cell(85) = nullptr; ruvive::rel::module_call_log().push_back("epilog Splinter"); }
