// Kept apart from the tracker's queries: it is the one that reads the options.
#include "platform/pickup_tracker.hpp"

#include "platform/options.hpp"

int MapPickupsMode() { return OptionMapPickups(); }
