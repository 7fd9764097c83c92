// The registry of live handles: a list in creation order, oldest first,
// guarded by a lock so creation, freeing and lookups may come from any
// thread. Lookups only compare pointers.
#pragma once

#include <cstdint>

#include "api/handle.h"

namespace zuclr {

// Appends a node for the record. False when the node cannot be allocated.
bool RegisterHandle(ClrHandle* handle);

// True while a node points to the record.
bool IsLiveHandle(const ClrHandle* handle);

// Removes the record's node and releases it. False when there is none.
bool UnregisterHandle(ClrHandle* handle);

// Removes and returns the oldest record, or null when the registry is empty.
ClrHandle* TakeOldestHandle();

}  // namespace zuclr
