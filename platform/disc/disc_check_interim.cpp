#include "platform/disc/disc_check_interim.hpp"

void StartDiscCheck(const std::string&) {}
