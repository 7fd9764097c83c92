// Dialog templates: the text form stored in the module's "DLG" resources,
// parsed into the records the dialog services take.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dialog_services.h"

namespace zuclr {

inline constexpr int kMaxDialogControls = 64;
inline constexpr int kDialogTextPool = 4096;

// A parsed template. tmpl and its controls point into the text pool held
// here, so the object is neither copied nor moved.
struct DialogTemplate {
    DialogTemplate() = default;
    DialogTemplate(const DialogTemplate&) = delete;
    DialogTemplate& operator=(const DialogTemplate&) = delete;

    ZuDlgTemplate tmpl{};
    ZuDlgControl controls[kMaxDialogControls]{};
    int count = 0;
    char pool[kDialogTextPool]{};
    int poolUsed = 0;
};

// Parses template text. Returns false (and leaves out unusable) on any line
// it does not understand, a missing DIALOG or CAPTION statement, or a
// duplicate control id, or when the template is larger than the limits
// above.
bool ParseDialogTemplate(const char* text, size_t size, int32_t resourceId, DialogTemplate* out);

// Finds "DLG" resource id in the module and parses it.
bool LoadDialogTemplate(int32_t resourceId, DialogTemplate* out);

}  // namespace zuclr
