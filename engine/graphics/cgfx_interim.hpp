#pragma once
// The engine graphics' start and stop in their least form.
class CGfx {
 public:
  static void StartUp();
  static void ShutDown();
  static bool IsStarted();
};
