// Dialog services on Windows: the parsed template becomes an in-memory
// extended dialog template run by DialogBoxIndirectParamW, the controls are
// the system's own (button, edit, static, combo box and the common
// controls' up-down), and the open-file chooser is GetOpenFileNameW.
// ClrWindow is an HWND. Texts cross the services as UTF-8; file names come
// back in the ANSI code page, which is what the library's file functions
// (fopen, the TIFF reader) take on Windows.
#if defined(_WIN32)

#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <objbase.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/dialog_services.h"
#include "platform/module_win32.h"
#include "platform/win32/dialog_services_win32.h"

struct ZuDialog {
    HWND hwnd = nullptr;
    ZuDlgProc proc = nullptr;
    void* userData = nullptr;
    const ZuDlgTemplate* tmpl = nullptr;
    int suppress = 0;  // > 0 while the services change a control themselves
};

namespace zuclr {
namespace {

// ---- text ----------------------------------------------------------------------

std::wstring Widen(const char* text) {
    if (!text || !*text) return std::wstring();
    const int len = static_cast<int>(std::strlen(text));
    // UTF-8 first; bytes that are not UTF-8 (a file name in the ANSI code
    // page) are read in the ANSI code page.
    UINT page = CP_UTF8;
    int n = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, text, len, nullptr, 0);
    if (n <= 0) {
        page = CP_ACP;
        n = MultiByteToWideChar(page, 0, text, len, nullptr, 0);
        if (n <= 0) return std::wstring();
    }
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(page, page == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0, text, len, out.data(), n);
    return out;
}

std::string Utf8(const wchar_t* text, int len) {
    if (len <= 0) return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, len, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, len, out.data(), n, nullptr, nullptr);
    return out;
}

// ---- the in-memory template ------------------------------------------------------

// Builds an extended dialog template (DLGTEMPLATEEX followed by
// DLGITEMTEMPLATEEX records) in WORDs; the items start on DWORD boundaries.
class TemplateWriter {
public:
    void Word(WORD w) { words_.push_back(w); }
    void Dword(DWORD d) {
        Word(LOWORD(d));
        Word(HIWORD(d));
    }
    void Short(int v) { Word(static_cast<WORD>(static_cast<short>(v))); }
    void Text(const char* text) {
        const std::wstring w = Widen(text);
        for (wchar_t c : w) Word(static_cast<WORD>(c));
        Word(0);
    }
    void Ordinal(WORD ordinal) {
        Word(0xFFFF);
        Word(ordinal);
    }
    void AlignDword() {
        if (words_.size() % 2) Word(0);
    }
    const WORD* data() const { return words_.data(); }

private:
    std::vector<WORD> words_;
};

// Window classes of the predefined controls, by ordinal.
constexpr WORD kButtonClass = 0x0080;
constexpr WORD kEditClass = 0x0081;
constexpr WORD kStaticClass = 0x0082;
constexpr WORD kComboBoxClass = 0x0085;

DWORD ControlStyle(const ZuDlgControl& c) {
    DWORD s = WS_CHILD | WS_VISIBLE;
    if (c.style & ZU_CS_TABSTOP) s |= WS_TABSTOP;
    if (c.style & ZU_CS_GROUP) s |= WS_GROUP;
    switch (c.kind) {
        case ZU_CTL_LABEL:
            s |= SS_LEFT;
            break;
        case ZU_CTL_GROUP:
            s |= BS_GROUPBOX;
            break;
        case ZU_CTL_EDIT:
            s |= ES_LEFT;
            if (c.style & ZU_CS_BORDER) s |= WS_BORDER;
            if (c.style & ZU_CS_AUTOHSCROLL) s |= ES_AUTOHSCROLL;
            break;
        case ZU_CTL_BUTTON:
            s |= BS_PUSHBUTTON;
            break;
        case ZU_CTL_DEFBUTTON:
            s |= BS_DEFPUSHBUTTON;
            break;
        case ZU_CTL_CHECKBOX:
            s |= (c.style & ZU_CS_AUTO) ? BS_AUTOCHECKBOX : BS_CHECKBOX;
            break;
        case ZU_CTL_RADIO:
            s |= (c.style & ZU_CS_AUTO) ? BS_AUTORADIOBUTTON : BS_RADIOBUTTON;
            break;
        case ZU_CTL_DROPLIST:
            s |= CBS_DROPDOWNLIST | WS_VSCROLL;
            if (c.style & ZU_CS_SORTED) s |= CBS_SORT;
            break;
        case ZU_CTL_UPDOWN:
            if (c.style & ZU_CS_BUDDY) s |= UDS_AUTOBUDDY;
            if (c.style & ZU_CS_SETBUDDYINT) s |= UDS_SETBUDDYINT;
            if (c.style & ZU_CS_ALIGNRIGHT) s |= UDS_ALIGNRIGHT;
            if (c.style & ZU_CS_ARROWKEYS) s |= UDS_ARROWKEYS;
            if (c.style & ZU_CS_NOTHOUSANDS) s |= UDS_NOTHOUSANDS;
            break;
    }
    return s;
}

void WriteTemplate(const ZuDlgTemplate& t, TemplateWriter* w) {
    DWORD style = WS_POPUP | DS_SETFONT | DS_CENTER;
    if (t.style & ZU_DS_MODALFRAME) style |= DS_MODALFRAME;
    if (t.style & ZU_DS_CAPTION) style |= WS_CAPTION;
    if (t.style & ZU_DS_SYSMENU) style |= WS_SYSMENU;
    w->Word(1);       // version
    w->Word(0xFFFF);  // extended template
    w->Dword(0);      // help id
    w->Dword(0);      // extended style
    w->Dword(style);
    w->Word(static_cast<WORD>(t.controlCount));
    w->Short(0);
    w->Short(0);
    w->Short(t.cx);
    w->Short(t.cy);
    w->Word(0);  // no menu
    w->Word(0);  // the standard dialog class
    w->Text(t.caption);
    w->Word(static_cast<WORD>(t.fontPoints));
    w->Word(FW_NORMAL);
    w->Word(MAKEWORD(0, DEFAULT_CHARSET));  // not italic, default character set
    w->Text(t.fontName);
    for (int i = 0; i < t.controlCount; ++i) {
        const ZuDlgControl& c = t.controls[i];
        w->AlignDword();
        w->Dword(0);  // help id
        w->Dword(0);  // extended style
        w->Dword(ControlStyle(c));
        w->Short(c.x);
        w->Short(c.y);
        w->Short(c.cx);
        w->Short(c.cy);
        w->Dword(static_cast<DWORD>(c.id));  // -1: no id of its own
        switch (c.kind) {
            case ZU_CTL_LABEL:
                w->Ordinal(kStaticClass);
                break;
            case ZU_CTL_EDIT:
                w->Ordinal(kEditClass);
                break;
            case ZU_CTL_DROPLIST:
                w->Ordinal(kComboBoxClass);
                break;
            case ZU_CTL_UPDOWN:
                w->Text(UPDOWN_CLASSA);
                break;
            default:
                w->Ordinal(kButtonClass);
                break;
        }
        w->Text(c.text);
        w->Word(0);  // no creation data
    }
}

// ---- the dialog procedure --------------------------------------------------------

int32_t KindOf(const ZuDialog* d, int32_t id) {
    for (int i = 0; i < d->tmpl->controlCount; ++i)
        if (d->tmpl->controls[i].id == id) return d->tmpl->controls[i].kind;
    return 0;
}

// Whether a WM_COMMAND notification is a user action worth passing on.
bool UserAction(const ZuDialog* d, int32_t id, WORD code, LPARAM from) {
    // IDOK and IDCANCEL from the keyboard (Enter, Escape) may come without a
    // control.
    if (from == 0) return id == IDOK || id == IDCANCEL;
    switch (KindOf(d, id)) {
        case ZU_CTL_BUTTON:
        case ZU_CTL_DEFBUTTON:
        case ZU_CTL_CHECKBOX:
        case ZU_CTL_RADIO:
            return code == BN_CLICKED;
        case ZU_CTL_DROPLIST:
            return code == CBN_SELCHANGE;
        case ZU_CTL_EDIT:
            return code == EN_CHANGE;
        default:
            return false;
    }
}

// The text of a label must not wrap out of sight where the system gives the
// template's font another face with wider letters: a label whose text is
// wider than its box grows to the right, as far as the group frame around
// it (or the dialog's edge) leaves room.
void FitLabels(const ZuDialog* d) {
    HDC dc = GetDC(d->hwnd);
    if (!dc) return;
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(d->hwnd, WM_GETFONT, 0, 0)));
    const ZuDlgTemplate& t = *d->tmpl;
    HWND item = GetWindow(d->hwnd, GW_CHILD);
    for (int i = 0; i < t.controlCount && item; ++i, item = GetWindow(item, GW_HWNDNEXT)) {
        const ZuDlgControl& c = t.controls[i];
        if (c.kind != ZU_CTL_LABEL || !*c.text) continue;
        const std::wstring text = Widen(c.text);
        RECT need{0, 0, 0, 0};
        DrawTextW(dc, text.c_str(), -1, &need, DT_CALCRECT | DT_SINGLELINE);
        RECT box{c.x, c.y, c.x + c.cx, c.y + c.cy};
        MapDialogRect(d->hwnd, &box);
        if (need.right <= box.right - box.left) continue;
        // The right limit in dialog units: the innermost frame holding the
        // label, 2 units inside its edge, or the dialog's width.
        int limit = t.cx;
        for (int g = 0; g < t.controlCount; ++g) {
            const ZuDlgControl& f = t.controls[g];
            if (f.kind != ZU_CTL_GROUP || c.x < f.x || c.y < f.y || c.x >= f.x + f.cx ||
                c.y >= f.y + f.cy)
                continue;
            limit = limit < f.x + f.cx - 2 ? limit : f.x + f.cx - 2;
        }
        RECT right{limit, 0, limit, 0};
        MapDialogRect(d->hwnd, &right);
        const int width = need.right < right.left - box.left ? need.right : right.left - box.left;
        if (width > box.right - box.left)
            SetWindowPos(item, nullptr, 0, 0, width, box.bottom - box.top,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    SelectObject(dc, old);
    ReleaseDC(d->hwnd, dc);
}

INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* d = reinterpret_cast<ZuDialog*>(lParam);
        d->hwnd = hwnd;
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        FitLabels(d);
        d->proc(d, ZU_MSG_INIT, 0, d->userData);
        return TRUE;  // the focus goes to the first tab stop
    }
    auto* d = reinterpret_cast<ZuDialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    if (!d) return FALSE;
    switch (message) {
        case WM_COMMAND: {
            const int32_t id = LOWORD(wParam);
            if (d->suppress > 0 || !UserAction(d, id, HIWORD(wParam), lParam)) return FALSE;
            d->proc(d, ZU_MSG_COMMAND, id, d->userData);
            return TRUE;
        }
        case WM_CLOSE:
            d->proc(d, ZU_MSG_COMMAND, IDCANCEL, d->userData);
            return TRUE;
    }
    return FALSE;
}

// ---- the services ----------------------------------------------------------------

HWND Item(ZuDialog* d, int32_t id) { return GetDlgItem(d->hwnd, id); }

LRESULT Send(ZuDialog* d, int32_t id, UINT message, WPARAM wParam, LPARAM lParam) {
    ++d->suppress;
    const LRESULT r = SendDlgItemMessageW(d->hwnd, id, message, wParam, lParam);
    --d->suppress;
    return r;
}

int32_t RunModal(void*, const ZuDlgTemplate* t, ClrWindow parent, ZuDlgProc proc, void* user) {
    static const bool classes = [] {
        INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS};
        return InitCommonControlsEx(&icc) != FALSE;
    }();
    (void)classes;
    TemplateWriter w;
    WriteTemplate(*t, &w);
    ZuDialog d;
    d.proc = proc;
    d.userData = user;
    d.tmpl = t;
    // An owner that is not a window (closed, or never one) would make the
    // call fail: the dialog is shown without an owner instead.
    HWND owner = static_cast<HWND>(parent);
    if (owner && !IsWindow(owner)) owner = nullptr;
    const INT_PTR r =
        DialogBoxIndirectParamW(ModuleInstance(), reinterpret_cast<LPCDLGTEMPLATEW>(w.data()),
                                owner, DialogProc, reinterpret_cast<LPARAM>(&d));
    if (r == -1) return ZU_DLG_NOT_SHOWN;
    return static_cast<int32_t>(r);
}

void EndDialogService(ZuDialog* d, int32_t result) { EndDialog(d->hwnd, result); }

void Enable(ZuDialog* d, int32_t id, int32_t on) {
    HWND item = Item(d, id);
    if (!item) return;
    // A control that loses its usability while it has the focus hands the
    // focus on, so that the keyboard still works.
    if (!on && GetFocus() == item) SendMessageW(d->hwnd, WM_NEXTDLGCTL, 0, FALSE);
    EnableWindow(item, on ? TRUE : FALSE);
}

void SetText(ZuDialog* d, int32_t id, const char* text) {
    const std::wstring w = Widen(text);
    ++d->suppress;
    SetDlgItemTextW(d->hwnd, id, w.c_str());
    --d->suppress;
}

int32_t GetText(ZuDialog* d, int32_t id, char* buffer, int32_t size) {
    HWND item = Item(d, id);
    std::string text;
    if (item) {
        const int len = GetWindowTextLengthW(item);
        std::wstring w(static_cast<size_t>(len) + 1, L'\0');
        const int got = GetWindowTextW(item, w.data(), len + 1);
        text = Utf8(w.data(), got);
    }
    if (buffer && size > 0) {
        const size_t n = text.size() < static_cast<size_t>(size) ? text.size() : size - 1;
        std::memcpy(buffer, text.data(), n);
        buffer[n] = 0;
    }
    return static_cast<int32_t>(text.size());
}

void LimitText(ZuDialog* d, int32_t id, int32_t chars) {
    Send(d, id, EM_LIMITTEXT, static_cast<WPARAM>(chars), 0);
}

int32_t ListAdd(ZuDialog* d, int32_t id, const char* text) {
    const std::wstring w = Widen(text);
    const LRESULT r = Send(d, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(w.c_str()));
    return r < 0 ? -1 : static_cast<int32_t>(r);
}

void ListSelect(ZuDialog* d, int32_t id, int32_t index) {
    Send(d, id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

int32_t ListSelection(ZuDialog* d, int32_t id) {
    const LRESULT r = Send(d, id, CB_GETCURSEL, 0, 0);
    return r < 0 ? -1 : static_cast<int32_t>(r);
}

void SetCheck(ZuDialog* d, int32_t id, int32_t checked) {
    Send(d, id, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

int32_t IsChecked(ZuDialog* d, int32_t id) {
    return Send(d, id, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
}

void UpDownRange(ZuDialog* d, int32_t id, int32_t low, int32_t high) {
    Send(d, id, UDM_SETRANGE32, static_cast<WPARAM>(low), static_cast<LPARAM>(high));
}

void UpDownPos(ZuDialog* d, int32_t id, int32_t pos) {
    Send(d, id, UDM_SETPOS32, 0, static_cast<LPARAM>(pos));
}

int32_t OpenFile(ZuDialog* d, const ZuFileChooser* f, char* name, int32_t size) {
    if (!name || size <= 0) return 0;
    // The filter: description and pattern, each ending in a NUL, and one
    // more NUL.
    std::wstring filter;
    if (f->filterPattern && *f->filterPattern) {
        filter = Widen(f->filterName && *f->filterName ? f->filterName : f->filterPattern);
        filter.push_back(L'\0');
        filter += Widen(f->filterPattern);
        filter.push_back(L'\0');
        filter.push_back(L'\0');
    }
    // The chooser appends the extension itself, after a dot: "*.ICM" is
    // given to it as "ICM".
    const char* ext = f->defaultExtension ? f->defaultExtension : "";
    if (const char* dot = std::strrchr(ext, '.')) ext = dot + 1;
    if (std::strpbrk(ext, "*?")) ext = "";
    const std::wstring title = Widen(f->title);
    const std::wstring defExt = Widen(ext);
    wchar_t file[MAX_PATH] = {};
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = d->hwnd;
    ofn.lpstrFilter = filter.empty() ? nullptr : filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrTitle = title.empty() ? nullptr : title.c_str();
    ofn.lpstrDefExt = defExt.empty() ? nullptr : defExt.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_LONGNAMES | OFN_CREATEPROMPT | OFN_OVERWRITEPROMPT;
    // The explorer-style chooser uses the shell, which wants COM on this
    // thread; a thread that already has it keeps its own.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const BOOL ok = GetOpenFileNameW(&ofn);
    if (SUCCEEDED(com)) CoUninitialize();
    if (!ok) return 0;
    const int len = static_cast<int>(wcslen(file));
    BOOL lossy = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, file, len, nullptr, 0,
                                      nullptr, &lossy);
    // A name the code page cannot spell could not be opened by the library.
    if (n <= 0 || lossy || n >= size) return 0;
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, file, len, name, n, nullptr, nullptr);
    name[n] = 0;
    return 1;
}

const ZuDlgServices kServices = {
    sizeof(ZuDlgServices), nullptr, RunModal,  EndDialogService, Enable,      SetText,
    GetText,               LimitText, ListAdd, ListSelect,       ListSelection, SetCheck,
    IsChecked,             UpDownRange, UpDownPos, OpenFile,
};

}  // namespace

const ZuDlgServices* Win32DialogServices() { return &kServices; }

}  // namespace zuclr

#endif
