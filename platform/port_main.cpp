#include "platform/port_main.hpp"

#include <cstdio>
#include <cstring>

#include "platform/build_info.hpp"
#include "platform/log_redirect.hpp"

int PortMain(int argc, char* argv[]) {
  // 1. Log-copier mode: nothing else runs in this process.
  if (argc == 6 && std::strcmp(argv[1], "--log-copy") == 0) {
    return LogCopierMain(argv[2], argv[3], argv[4], argv[5]);
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("Skyharrow Halden %s (Zorvani Kavel 2 native port %s, %s)\n", kEditionVersion, kPortVersion,
                kBuildId);
    return 0;
  }
  std::fprintf(stderr, "zorvani_kavel2_port: no disc image\n");
  return 1;
}
