/*
 * Runs the modal CMYK and CIELab settings dialogs and turns the user's choices into a conversion
 * handle, filled-in caller parameters, or both. RunSettingsDialog sets up one DlgState on its
 * stack and hands it to the dialog procedure as user data; the message handlers write choices into
 * that state as they happen, while the numeric edits are read only at OK. Once the dialog has
 * closed, the state supplies the arguments for the handle and is then copied out to the caller. If
 * no dialog can be shown, the same steps run on the default state, and cancelling skips them.
 */
#include "dialogs/settings_dialog.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstring>

#include "dialogs/dialog_template.h"

namespace zuclr {
namespace {

// Runs parallel to kMethodValues, and the list has to show the entries in this order. OnMethodList
// also tests the positions as plain numbers, so a reordering has to be carried through there.
constexpr const char* kMethodTexts[] = {"Built-in conversion", "ICC profiling",
                                        "Custom ICC Profiling", "Built-in emulation tables",
                                        "Custom emulation tables"};
constexpr int32_t kMethodValues[] = {CLRMETHOD_BUILTIN, CLRMETHOD_ICC, CLRMETHOD_CUSTOM_ICC,
                                     CLRMETHOD_EMULATION, CLRMETHOD_CUSTOM_EMULATION};
// Bounds the list index before it is used on kMethodValues, so it has to change together with both
// arrays.
constexpr int kMethodCount = 5;

// Added in this order; the sorted list shows "Custom (xyY) point" first.
constexpr const char* kWhiteTexts[] = {"D50", "D55", "D65", "D75", "D93", "Custom (xyY) point"};
// White id by sorted list index.
constexpr int32_t kWhiteIdBySortedIndex[] = {CLRWHITE_CUSTOM, CLRWHITE_D50, CLRWHITE_D55,
                                             CLRWHITE_D65,    CLRWHITE_D75, CLRWHITE_D93};
constexpr int kWhiteCount = 6;
// Index 0 is the custom entry, which sorts ahead of the D names, so D50 comes second.
constexpr int32_t kD50Index = 1;

// Used both as the typing limit of the x and y edits and as the longest text that
// ParseChromaticity accepts.
constexpr int kChromaticityChars = 8;

constexpr ZuFileChooser IccChooser(const char* title) {
    return {title, "ICC Files (*.ICM)", "*.ICM", "*.ICM"};
}
constexpr ZuFileChooser TiffChooser(const char* title) {
    return {title, "TIFF Files (*.TIF)", "*.TIF", "*.TIF"};
}

// The "..." buttons. The field is named by offset so that the table stays
// plain data.
struct BrowseEntry {
    int32_t dialog;
    int32_t button;
    ZuFileChooser chooser;
    // Byte offset of a name field inside ConversionParams; OnBrowse may write up to kNameSize
    // bytes there.
    size_t fieldOffset;
    // The edit that shows the chosen name.
    int32_t edit;
};

// The profile buttons have the same ids in both dialogs, so a row is found by dialog and button
// together. The two CIELab table rows share emulationFileName, so the later choice replaces the
// earlier one.
const BrowseEntry kBrowse[] = {
    {CLRDLG_CMYK, kIdSrcProfileBrowse, IccChooser("Open CMYK Profile"),
     offsetof(ConversionParams, srcProfileName), kIdSrcProfileEdit},
    {CLRDLG_CMYK, kIdDstProfileBrowse, IccChooser("Open RGB Profile"),
     offsetof(ConversionParams, dstProfileName), kIdDstProfileEdit},
    {CLRDLG_CMYK, kIdCmykTableBrowse, TiffChooser("Open destination RGB image"),
     offsetof(ConversionParams, emulationFileName), kIdCmykTableEdit},
    {CLRDLG_LAB, kIdSrcProfileBrowse, IccChooser("Open LAB Profile"),
     offsetof(ConversionParams, srcProfileName), kIdSrcProfileEdit},
    {CLRDLG_LAB, kIdDstProfileBrowse, IccChooser("Open RGB Profile"),
     offsetof(ConversionParams, dstProfileName), kIdDstProfileEdit},
    {CLRDLG_LAB, kIdLabTableBrowse, TiffChooser("Open destination Lab image"),
     offsetof(ConversionParams, emulationFileName), kIdLabTableEdit},
    {CLRDLG_LAB, kIdRgbTableBrowse, TiffChooser("Open destination RGB image"),
     offsetof(ConversionParams, emulationFileName), kIdRgbTableEdit},
};

// Pairs the service table with one dialog for the length of a single message. It borrows both
// pointers and owns neither.
class Controls {
public:
    Controls(const ZuDlgServices* s, ZuDialog* d) : s_(s), d_(d) {}
    void Enable(int32_t id, bool on) const { s_->enable(d_, id, on ? 1 : 0); }
    // Both ends are included, and callers rely on neighbouring values in DialogControlId. For
    // example, kIdSrcProfileEdit to kIdDstProfileBrowse is 117 to 120: both profile edits and both
    // their buttons. A new id placed inside such a range would be switched along with it.
    void EnableRange(int32_t first, int32_t last, bool on) const {
        for (int32_t id = first; id <= last; ++id) Enable(id, on);
    }
    const ZuDlgServices* s() const { return s_; }
    ZuDialog* d() const { return d_; }

private:
    const ZuDlgServices* s_;
    ZuDialog* d_;
};

void OnMethodList(DlgState* st, const Controls& c) {
    const int32_t index = st->services->listSelection(c.d(), kIdMethodList);
    // Without a valid selection, the method and the enabled controls stay as they were.
    if (index < 0 || index >= kMethodCount) return;
    ApplyMethodIndex(st, index);
    const bool customWhite = st->white.id == CLRWHITE_CUSTOM;
    // The white point matters to the two ICC entries only. The x and y edits need the custom white
    // as well, so picking ICC with D50 enables the list but not the edits.
    const bool whiteList = index == 1 || index == 2;
    if (st->dialog == CLRDLG_CMYK) {
        c.EnableRange(kIdSrcProfileEdit, kIdDstProfileBrowse, index == 2);
        c.EnableRange(kIdCmykTableEdit, kIdCmykTableBrowse, index == 4);
        c.Enable(kIdWhiteList, whiteList);
        c.EnableRange(kIdWhiteX, kIdWhiteY, whiteList && customWhite);
        c.Enable(kIdGcrEdit, index == 0);
    } else {
        c.EnableRange(kIdRgbToLabRadio, kIdLabToRgbRadio, index == 4);
        c.EnableRange(kIdSrcProfileEdit, kIdDstProfileBrowse, index == 2);
        // At most one of the two table rows is enabled, following the direction last stored by
        // OnRadio.
        c.EnableRange(kIdLabTableEdit, kIdLabTableBrowse, index == 4 && st->rgbTable == 0);
        c.EnableRange(kIdRgbTableEdit, kIdRgbTableBrowse, index == 4 && st->rgbTable == 1);
        c.Enable(kIdWhiteList, whiteList);
        c.EnableRange(kIdWhiteX, kIdWhiteY, whiteList && customWhite);
    }
}

void OnWhiteList(DlgState* st, const Controls& c) {
    const int32_t index = st->services->listSelection(c.d(), kIdWhiteList);
    // With no selection the previous white id is kept, and only the coordinate edits are switched
    // off.
    if (index < 0 || index >= kWhiteCount) {
        c.EnableRange(kIdWhiteX, kIdWhiteY, false);
        return;
    }
    // The list position is not the order in which the texts were added: position 3 gives
    // CLRWHITE_D65, although D65 was added third, at position 2.
    st->white.id = kWhiteIdBySortedIndex[index];
    c.EnableRange(kIdWhiteX, kIdWhiteY, index == 0);
}

void OnRadio(DlgState* st, const Controls& c) {
    // Both radio buttons lead here and only this one is read, so the result depends on the pair
    // being exclusive. The method is not tested, because OnMethodList enables the radios only for
    // custom emulation.
    const bool rgbToLab = st->services->isChecked(c.d(), kIdRgbToLabRadio) != 0;
    st->rgbTable = rgbToLab ? 0 : 1;
    c.EnableRange(kIdLabTableEdit, kIdLabTableBrowse, rgbToLab);
    c.EnableRange(kIdRgbTableEdit, kIdRgbTableBrowse, !rgbToLab);
}

void OnBrowse(DlgState* st, const Controls& c, const BrowseEntry& b) {
    char name[kNameSize] = {};
    // Any result other than 1 leaves the stored name and the edit unchanged.
    if (st->services->openFile(c.d(), &b.chooser, name, kNameSize) != 1) return;
    if (!std::memchr(name, 0, sizeof(name))) return;  // does not fit the field
    char* field = reinterpret_cast<char*>(st->block) + b.fieldOffset;
    std::memcpy(field, name, std::strlen(name) + 1);
    st->services->setText(c.d(), b.edit, name);
}

// The x, y and GCR edits are taken at OK; text that is not a valid value
// keeps the working value.
void ReadEdits(DlgState* st, const Controls& c) {
    char text[64];
    double v;
    // A returned length of 64 or more is treated as text that did not fit, and the value is then
    // left alone. The && order also keeps ParseChromaticity from seeing such text.
    if (st->services->getText(c.d(), kIdWhiteX, text, sizeof(text)) < int32_t(sizeof(text)) &&
        ParseChromaticity(text, &v))
        st->white.x = v;
    if (st->services->getText(c.d(), kIdWhiteY, text, sizeof(text)) < int32_t(sizeof(text)) &&
        ParseChromaticity(text, &v))
        st->white.y = v;
    int32_t gcr;
    // The dialog kind is tested first because the GCR edit exists only in the CMYK dialog.
    if (st->dialog == CLRDLG_CMYK &&
        st->services->getText(c.d(), kIdGcrEdit, text, sizeof(text)) < int32_t(sizeof(text)) &&
        ParseGcr(text, &gcr))
        st->cmyk.gcr = gcr;
}

void OnInit(DlgState* st, const Controls& c) {
    const ZuDlgServices* s = st->services;
    ZuDialog* d = c.d();
    // The lists have to be filled before the selections further down can refer to their entries.
    for (const char* t : kMethodTexts) s->listAdd(d, kIdMethodList, t);
    for (const char* t : kWhiteTexts) s->listAdd(d, kIdWhiteList, t);
    s->limitText(d, kIdWhiteX, kChromaticityChars);
    s->limitText(d, kIdWhiteY, kChromaticityChars);
    char text[32];
    FormatChromaticity(st->white.x, text, sizeof(text));
    s->setText(d, kIdWhiteX, text);
    FormatChromaticity(st->white.y, text, sizeof(text));
    s->setText(d, kIdWhiteY, text);
    s->listSelect(d, kIdMethodList, 0);
    s->listSelect(d, kIdWhiteList, kD50Index);
    if (st->dialog == CLRDLG_CMYK) {
        // The same range that ParseGcr accepts, so the arrows cannot produce a value that is
        // refused at OK.
        s->upDownRange(d, kIdGcrUpDown, 0, 1000);
        s->upDownPos(d, kIdGcrUpDown, st->cmyk.gcr);
        c.EnableRange(kIdSrcProfileEdit, kIdCmykTableBrowse, false);
        c.EnableRange(kIdWhiteList, kIdWhiteY, false);
        c.Enable(kIdGcrEdit, true);
    } else {
        s->setCheck(d, kIdRgbToLabRadio, 1);
        c.EnableRange(kIdRgbToLabRadio, kIdLabToRgbRadio, false);
        c.EnableRange(kIdSrcProfileEdit, kIdDstProfileBrowse, false);
        // Covers 130 to 133, the edits and buttons of both tables.
        c.EnableRange(kIdLabTableEdit, kIdRgbTableBrowse, false);
        c.EnableRange(kIdWhiteList, kIdWhiteY, false);
    }
    st->block->method = CLRMETHOD_BUILTIN;
    // Both dialogs open with the method list's first entry applied, so that
    // OK at once asks for exactly the built-in method.
    OnMethodList(st, c);
}

// In the dialog, the source edit holds the CMYK or CIELab profile and the destination edit the RGB
// one. When RGB is the source, the names have to change places. Whole fields are copied, so the
// names need no length check.
void SwapProfileNames(DlgState* st) {
    std::memcpy(st->scratchName, st->block->srcProfileName, kNameSize);
    std::memcpy(st->block->srcProfileName, st->block->dstProfileName, kNameSize);
    std::memcpy(st->block->dstProfileName, st->scratchName, kNameSize);
}

// No RGB-to-CMYK table exists: the emulation methods fall back to the
// built-in formulas when RGB is the source of a CMYK conversion.
void ReplaceEmulationForRgbToCmyk(DlgState* st) {
    // CIELab conversions keep their emulation method in either direction.
    if (st->dialog != CLRDLG_CMYK || st->rgbSource != 1) return;
    if (st->block->method == CLRMETHOD_EMULATION ||
        st->block->method == CLRMETHOD_CUSTOM_EMULATION) {
        st->block->method = CLRMETHOD_BUILTIN;
        st->block->flags = CLRMETHOD_BUILTIN;
    }
}

// Copies up to and including the terminator, so "abc" writes 4 bytes and the rest of dst keeps its
// old content. If src has no terminator within kNameSize, the full field is copied and dst has
// none either.
void CopyName(char* dst, const char* src) {
    const void* nul = std::memchr(src, 0, kNameSize);
    const size_t n = nul ? static_cast<size_t>(static_cast<const char*>(nul) - src) + 1 : kNameSize;
    std::memcpy(dst, src, n);
}

}  // namespace

void InitDlgState(DlgState* st, int32_t dialog, const ZuDlgServices* services) {
    // Zeroing supplies the remaining defaults: empty file names, x and y of 0, RGB order and RGB
    // as the destination. DlgState therefore has to stay a plain struct that memset may clear.
    std::memset(st, 0, sizeof(*st));
    st->dialog = dialog;
    st->services = services;
    st->block = &st->params;
    st->scratchName = st->scratch;
    st->white.id = CLRWHITE_D50;
    st->cmyk.structSize = sizeof(CmykParams);
    st->cmyk.gcr = 250;
    st->cmyk.mask = 1;
    st->params.structSize = sizeof(ConversionParams);
    st->params.method = CLRMETHOD_BUILTIN;
    st->params.whitePoint = &st->white;
    // The CIELab dialog has no CMYK settings, so its block carries a null pointer here.
    st->params.cmykParams = dialog == CLRDLG_CMYK ? &st->cmyk : nullptr;
    // ApplyMethodIndex replaces this with the method's value, both when the dialog opens and when
    // it cannot be shown.
    st->params.flags = 63;
    st->params.emulationCheck = 8;
}

void ApplyMethodIndex(DlgState* st, int32_t index) {
    if (index < 0 || index >= kMethodCount) return;
    st->block->method = kMethodValues[index];
    st->block->flags = static_cast<uint32_t>(kMethodValues[index]);
}

void SettingsDialogProc(ZuDialog* dialog, int32_t message, int32_t id, void* userData) {
    auto* st = static_cast<DlgState*>(userData);
    const Controls c(st->services, dialog);
    if (message == ZU_MSG_INIT) {
        OnInit(st, c);
        return;
    }
    if (message != ZU_MSG_COMMAND) return;
    switch (id) {
        case kIdOk:
            // Has to run before endDialog, because the edits are read through the open dialog.
            ReadEdits(st, c);
            st->services->endDialog(dialog, 1);
            return;
        case kIdCancel:
            // RunSettingsDialog takes 2 to mean cancelled and drops the state.
            st->services->endDialog(dialog, 2);
            return;
        case kIdMethodList:
            OnMethodList(st, c);
            return;
        case kIdWhiteList:
            OnWhiteList(st, c);
            return;
        case kIdBgrOrder:
            st->bgrOrder = st->services->isChecked(dialog, id) ? 1 : 0;
            return;
        case kIdRgbSource:
            st->rgbSource = st->services->isChecked(dialog, id) ? 1 : 0;
            return;
        case kIdRgbToLabRadio:
        case kIdLabToRgbRadio:
            if (st->dialog == CLRDLG_LAB) OnRadio(st, c);
            return;
        default:
            // Ids without a row for this dialog are ignored.
            for (const BrowseEntry& b : kBrowse) {
                if (b.dialog == st->dialog && b.button == id) {
                    OnBrowse(st, c, b);
                    return;
                }
            }
    }
}

int32_t RunSettingsDialog(const DialogHooks& hooks, int32_t dialog, ClrWindow parent,
                          ClrHandle** handle, ConversionParams* params) {
    // An unknown dialog kind does nothing and still counts as success.
    if (dialog != CLRDLG_CMYK && dialog != CLRDLG_LAB) return CLR_SUCCESS;
    // Results are later written through these nested pointers, so they are checked before the user
    // sees a dialog.
    if (params && (!params->whitePoint || (dialog == CLRDLG_CMYK && !params->cmykParams)))
        return CLR_ERR_INVALID_PARAMETER;
    // The CIELab dialog's choice can only become a handle; without a handle
    // variable nothing would come of it, so it is refused before the user
    // spends any effort on the dialog.
    if (dialog == CLRDLG_LAB && !handle) return CLR_ERR_INVALID_PARAMETER;

    DlgState st;
    const ZuDlgServices* services = hooks.loadServices ? hooks.loadServices() : nullptr;
    // A null services pointer is acceptable here, since the procedure that uses it runs only if
    // runModal is called.
    InitDlgState(&st, dialog, services);

    int32_t shown = ZU_DLG_NOT_SHOWN;
    DialogTemplate tmpl;
    if (services &&
        LoadDialogTemplate(dialog == CLRDLG_CMYK ? kCmykDialogResource : kLabDialogResource,
                           &tmpl))
        shown = services->runModal(services->context, &tmpl.tmpl, parent, SettingsDialogProc, &st);
    // Cancel returns before the handle or the caller's parameters are touched.
    if (shown == 2) return 0;
    // Not shown: continue as after OK with the state the dialog opens with.
    if (shown == ZU_DLG_NOT_SHOWN) ApplyMethodIndex(&st, 0);

    int32_t created = CLR_SUCCESS;
    bool called = false;
    const int32_t space = dialog == CLRDLG_CMYK ? CLRSPACE_CMYK : CLRSPACE_LAB;
    const int32_t rgb = st.bgrOrder == 1 ? CLRSPACE_BGR : CLRSPACE_RGB;
    if (handle) {
        // The dialog's own space is the source unless RGB was ticked as the source. With RGB
        // source and BGR order in the CMYK dialog, this gives CLRSPACE_BGR to CLRSPACE_CMYK.
        const int32_t src = st.rgbSource == 1 ? rgb : space;
        const int32_t dst = st.rgbSource == 1 ? space : rgb;
        if (st.rgbSource == 1 && st.block->method == CLRMETHOD_CUSTOM_ICC) SwapProfileNames(&st);
        ReplaceEmulationForRgbToCmyk(&st);
        created = hooks.createHandle(handle, src, dst, st.block);
        called = true;
    }
    if (params) {
        if (st.rgbSource == 1 && st.block->method == CLRMETHOD_CUSTOM_ICC) SwapProfileNames(&st);
        ReplaceEmulationForRgbToCmyk(&st);
        // Values are written into the caller's own nested structs. Copying the pointers from
        // st.block instead would leave the caller with addresses inside st, which ends with this
        // call.
        WhitePoint* w = params->whitePoint;
        w->id = st.white.id;
        w->x = st.white.x;
        w->y = st.white.y;
        if (dialog == CLRDLG_CMYK) {
            CmykParams* k = params->cmykParams;
            k->gcr = st.cmyk.gcr;
            k->mask = st.cmyk.mask;
            k->structSize = st.cmyk.structSize;
        }
        params->method = st.block->method;
        params->flags = st.block->flags;
        params->structSize = sizeof(ConversionParams);
        params->emulationCheck = 8;
        CopyName(params->srcProfileName, st.block->srcProfileName);
        CopyName(params->dstProfileName, st.block->dstProfileName);
        CopyName(params->emulationFileName, st.block->emulationFileName);
    }
    // An error from createHandle is reported only here, after params has been filled. Without a
    // handle request, the result is success.
    return (!called || created == CLR_SUCCESS) ? CLR_SUCCESS : created;
}

void FormatChromaticity(double value, char* out, int size) {
    if (size <= 0) return;
    char buf[40];
    // Two bytes are held back for the point and the terminator added below. to_chars ignores the
    // locale, so the decimal sign is a point everywhere.
    auto [end, ec] = std::to_chars(buf, buf + sizeof(buf) - 2, value, std::chars_format::general, 8);
    if (ec != std::errc()) end = buf;
    *end = 0;
    // A whole number gets its point here, so 1 becomes "1."; 0.3127 already has one, and a number
    // with an exponent is left alone.
    if (!std::strpbrk(buf, ".en")) {  // "n": inf and nan stay as they are
        *end++ = '.';
        *end = 0;
    }
    // Longer text is cut to size - 1 characters, so the terminator has room.
    const size_t n = std::min(static_cast<size_t>(end - buf), static_cast<size_t>(size - 1));
    std::memcpy(out, buf, n);
    out[n] = 0;
}

namespace {
// Trims blanks; returns false for an empty result.
bool Trim(const char* text, const char** first, const char** last) {
    // The results point into text itself; nothing is copied or changed.
    const char* a = text;
    const char* b = text + std::strlen(text);
    while (a < b && (*a == ' ' || *a == '\t')) ++a;
    while (b > a && (b[-1] == ' ' || b[-1] == '\t')) --b;
    *first = a;
    *last = b;
    return a < b;
}
}  // namespace

bool ParseChromaticity(const char* text, double* value) {
    // The limit applies before trimming, so surrounding blanks count towards the 8 characters.
    if (!text || std::strlen(text) > static_cast<size_t>(kChromaticityChars)) return false;
    const char *a, *b;
    if (!Trim(text, &a, &b)) return false;
    int digits = 0, points = 0;
    // This scan keeps out signs, exponents, inf and nan, some of which from_chars would accept
    // even in fixed format.
    for (const char* p = a; p < b; ++p) {
        if (*p >= '0' && *p <= '9') ++digits;
        else if (*p == '.') ++points;
        else return false;
    }
    // ".5" and "5." pass, while a lone "." has no digit and fails.
    if (digits == 0 || points > 1) return false;
    double v;
    auto [end, ec] = std::from_chars(a, b, v, std::chars_format::fixed);
    if (ec != std::errc() || end != b) return false;
    *value = v;
    return true;
}

bool ParseGcr(const char* text, int32_t* value) {
    if (!text) return false;
    const char *a, *b;
    // Four characters after trimming keep v at 9999 or less, so the sum below cannot overflow.
    // "0250" gives 250, but "00250" is refused for its length.
    if (!Trim(text, &a, &b) || b - a > 4) return false;
    int32_t v = 0;
    for (const char* p = a; p < b; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + (*p - '0');
    }
    if (v > 1000) return false;
    *value = v;
    return true;
}

}  // namespace zuclr
