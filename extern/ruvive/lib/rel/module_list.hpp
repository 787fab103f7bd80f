#pragma once

// The game modules compiled into the program, in table order: X(name).
#define RUVIVE_COMPILED_MODULES(X)                                                                     \
  X(WallCrawler) X(CommandoPirate) X(DarkVarka) X(DigitalGuardian) X(ElitePirate)                      \
  X(EmperorUmbrakStage1) X(EmperorUmbrakStage3) X(Umbrak) X(UmbrakBoostBallGuardian) X(UmbrakSwarm)    \
  X(MinorUmbrak) X(SandBoss) X(Sandworm) X(ScriptPlayerTurret) X(SnakeWeedSwarm) X(SpacePirate)        \
  X(Splitter) X(SwampBossStage1) X(SwampBossStage2) X(WallCrawlerSwarm) X(MediumUmbrak) X(OvraniGhost) \
  X(AtomicAlpha) X(DestructibleBarrier) X(EyeBall) X(FishCloud) X(FlyingPirate) X(Metaree) X(Parasite) \
  X(ScriptGui) X(ScriptSafeZone) X(SkyRipple) X(ScriptFrontEndDataNetwork) X(SwarmBasics) X(GunTurret) \
  X(Zorvani) X(Puffer) X(Tryclops) X(WallWalker) X(ForgottenObject) X(Ripper) X(ScriptCannonBall)      \
  X(Tweaks) X(ScriptRsfAudio) X(DarkVarkaBattleStage) X(FogOverlay) X(ScriptStreamedMovie)             \
  X(FlyerSwarm) X(EmperorUmbrakStage2Tentacle) X(Krocuss) X(AtomicBeta) X(TumblerPuzzle)               \
  X(MetareeSwarm) X(Shredder) X(ScriptRiftPortal) X(BacteriaSwarm) X(UmbrakBlobSwarm) X(Glowbug)       \
  X(DarkCommando) X(DarkTrooper) X(UmbrakSnatchingSwarm) X(GeomBlobV2) X(Blogg) X(Grenchler) X(Kralee) \
  X(OctapedeSegment) X(Lumite) X(MysteryFlyer) X(Vazuvu) X(Sporb) X(PlantScarabSwarm) X(ScriptCoin)    \
  X(PirateRagDoll) X(ScriptPlayerProxy) X(StoneToad) X(PuddleSpore) X(ScriptPlayerActor)               \
  X(UmbrakPuddle) X(PillBug) X(SpankWeed) X(WispTentacle) X(UmbrakSpiderballGuardian)                  \
  X(UmbrakSpaceJumpGuardian) X(AIMannedTurret) X(Shrieker) X(Splinter)

// Every module's prolog and epilog, defined by the module's own code.
#define RUVIVE_DECLARE_MODULE_ENTRY(name) void name##ModuleProlog(); void name##ModuleEpilog();
RUVIVE_COMPILED_MODULES(RUVIVE_DECLARE_MODULE_ENTRY)
#undef RUVIVE_DECLARE_MODULE_ENTRY
