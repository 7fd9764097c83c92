// Resources built into the library module, found by (type, id).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/resource_table.h"

namespace zuclr {

// Result codes for a missing resource, as the operating system numbers them.
inline constexpr int32_t kErrorResourceTypeNotFound = 1813;
inline constexpr int32_t kErrorResourceNameNotFound = 1814;

struct ResourceData {
    const uint8_t* data;
    size_t size;
};

// Finds a resource of the module. Returns 1 and fills out, or a positive
// error code: 1813 when no resource has the type, 1814 when none of that
// type has the id.
int32_t FindModuleResource(const char* type, int32_t id, ResourceData* out);

// The same search in a given table.
int32_t FindResourceIn(const zuclr_resource_entry* table, unsigned count, const char* type,
                       int32_t id, ResourceData* out);

}  // namespace zuclr
