// The raw records of input messages, kept by handle.
#include <cstring>
#include <cstdint>

#include "gfx/gfx.h"

namespace gfx {

// Copies each record into the ring slot given by its handle modulo kSlots, cut or zero-padded to
// kRecordSize; Get returns null once a later record has taken the slot. Handles wrap from
// INT32_MAX to 1.
int32_t RawInputRing::Put(const void* data, uint32_t size) {
  const int32_t handle = next_;
  next_ = next_ == INT32_MAX ? 1 : next_ + 1;
  Slot& slot = slots_[uint32_t(handle) % kSlots];
  slot.handle = handle;
  std::memset(slot.data, 0, sizeof(slot.data));
  std::memcpy(slot.data, data, size < kRecordSize ? size : kRecordSize);
  return handle;
}

const void* RawInputRing::Get(int32_t handle) const {
  if (handle <= 0) return nullptr;
  const Slot& slot = slots_[uint32_t(handle) % kSlots];
  return slot.handle == handle ? slot.data : nullptr;
}

}  // namespace gfx
