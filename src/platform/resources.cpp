/*
 * Resolves a type and id to a byte range by scanning a table linearly; the first matching entry
 * wins, and out is written only on success.
 */
#include "platform/resources.h"

#include <cstring>

extern "C" const zuclr_resource_entry zuclr_module_table[];
extern "C" const unsigned zuclr_module_count;

namespace zuclr {

int32_t FindResourceIn(const zuclr_resource_entry* table, unsigned count, const char* type,
                       int32_t id, ResourceData* out) {
    if (!type || !out) return kErrorResourceNameNotFound;
    bool typeSeen = false;
    for (unsigned i = 0; i < count; ++i) {
        if (std::strcmp(table[i].type, type) != 0) continue;
        // Set before the id test, so a known type with an unknown id ends in 1814, while an empty
        // table gives 1813.
        typeSeen = true;
        if (table[i].id != id) continue;
        out->data = table[i].begin;
        out->size = static_cast<size_t>(table[i].end - table[i].begin);
        return 1;
    }
    return typeSeen ? kErrorResourceNameNotFound : kErrorResourceTypeNotFound;
}

int32_t FindModuleResource(const char* type, int32_t id, ResourceData* out) {
    return FindResourceIn(zuclr_module_table, zuclr_module_count, type, id, out);
}

}  // namespace zuclr
