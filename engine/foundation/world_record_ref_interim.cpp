#include "engine/foundation/world_record_ref_interim.hpp"

void ReleaseWorldRecordRef(WorldRecordRef& ref) {
  if (ref.count != nullptr && --*ref.count == 0) {
    if (ref.destroy != nullptr) ref.destroy(ref.object);
    delete ref.count;
  }
  ref = WorldRecordRef{};
}
