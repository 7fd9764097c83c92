// Dialog services: what the settings dialogs need of a windowing system.
//
// The dialog logic (src/dialogs/) is platform-neutral; it hands a parsed
// template and a dialog procedure to run_modal and then works the controls
// through the other entries, naming each control by its template id. A
// windowing module (the GTK module on Linux) supplies the table from a
// separately loaded library, so the table is plain C: function pointers over
// plain records, no C++ types across the boundary.
#pragma once

#include <stdint.h>

#include "zuclr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Control kinds of a template. */
enum {
    ZU_CTL_LABEL = 1,
    ZU_CTL_GROUP = 2,
    ZU_CTL_EDIT = 3,
    ZU_CTL_BUTTON = 4,
    ZU_CTL_DEFBUTTON = 5,
    ZU_CTL_CHECKBOX = 6,
    ZU_CTL_RADIO = 7,
    ZU_CTL_DROPLIST = 8,
    ZU_CTL_UPDOWN = 9
};

/* Control style flags. */
enum {
    ZU_CS_TABSTOP = 1u << 0,
    ZU_CS_GROUP = 1u << 1,       /* first radio button of its group */
    ZU_CS_SORTED = 1u << 2,      /* list keeps its entries sorted */
    ZU_CS_BORDER = 1u << 3,
    ZU_CS_AUTOHSCROLL = 1u << 4,
    ZU_CS_AUTO = 1u << 5,        /* check box / radio button toggles itself */
    ZU_CS_BUDDY = 1u << 6,       /* up-down bound to the control before it */
    ZU_CS_SETBUDDYINT = 1u << 7, /* up-down writes its position into the buddy */
    ZU_CS_ALIGNRIGHT = 1u << 8,  /* up-down sits at the buddy's right edge */
    ZU_CS_ARROWKEYS = 1u << 9,   /* arrow keys in the buddy move the up-down */
    ZU_CS_NOTHOUSANDS = 1u << 10
};

/* Dialog style flags. */
enum { ZU_DS_MODALFRAME = 1u << 0, ZU_DS_CAPTION = 1u << 1, ZU_DS_SYSMENU = 1u << 2 };

/* One control; positions in dialog units. id -1: no id of its own. */
typedef struct ZuDlgControl {
    int32_t id;
    int32_t kind;
    uint32_t style;
    int32_t x, y, cx, cy;
    const char* text; /* never null; "" when the template gives none */
} ZuDlgControl;

typedef struct ZuDlgTemplate {
    int32_t resourceId;
    const char* caption;
    int32_t cx, cy; /* client area in dialog units */
    int32_t fontPoints;
    const char* fontName;
    uint32_t style;
    int32_t controlCount;
    const ZuDlgControl* controls; /* template order: creation and tab order */
} ZuDlgTemplate;

/* An open-file chooser. */
typedef struct ZuFileChooser {
    const char* title;
    const char* filterName;    /* e.g. "ICC Files (*.ICM)" */
    const char* filterPattern; /* e.g. "*.ICM" */
    const char* defaultExtension;
} ZuFileChooser;

typedef struct ZuDialog ZuDialog; /* a live dialog of the services */

/* Messages to the dialog procedure. */
enum { ZU_MSG_INIT = 1, ZU_MSG_COMMAND = 2 };

/* The dialog procedure: INIT once after the controls exist, COMMAND with the
 * control id for every user action on a control (selection change, click,
 * toggle) and with id 2 when the user closes the window or presses Escape.
 * Changes the procedure makes through the services send no COMMAND. */
typedef void (*ZuDlgProc)(ZuDialog* dialog, int32_t message, int32_t controlId, void* userData);

/* Result of run_modal when the dialog cannot be shown (no display). */
#define ZU_DLG_NOT_SHOWN (-1)

typedef struct ZuDlgServices {
    uint32_t size; /* sizeof(ZuDlgServices) of the supplier */
    void* context;
    /* Shows the dialog modally over parent and returns the value given to
     * end_dialog, or ZU_DLG_NOT_SHOWN. */
    int32_t (*runModal)(void* context, const ZuDlgTemplate* tmpl, ClrWindow parent,
                        ZuDlgProc proc, void* userData);
    void (*endDialog)(ZuDialog* dialog, int32_t result);
    void (*enable)(ZuDialog* dialog, int32_t id, int32_t on);
    void (*setText)(ZuDialog* dialog, int32_t id, const char* text);
    /* Copies up to size - 1 bytes and a NUL; returns the text's full length. */
    int32_t (*getText)(ZuDialog* dialog, int32_t id, char* buffer, int32_t size);
    void (*limitText)(ZuDialog* dialog, int32_t id, int32_t chars);
    /* Adds an entry (in sorted place for a sorted list); returns its index. */
    int32_t (*listAdd)(ZuDialog* dialog, int32_t id, const char* text);
    void (*listSelect)(ZuDialog* dialog, int32_t id, int32_t index);
    int32_t (*listSelection)(ZuDialog* dialog, int32_t id); /* -1: none */
    void (*setCheck)(ZuDialog* dialog, int32_t id, int32_t checked);
    int32_t (*isChecked)(ZuDialog* dialog, int32_t id);
    void (*upDownRange)(ZuDialog* dialog, int32_t id, int32_t low, int32_t high);
    void (*upDownPos)(ZuDialog* dialog, int32_t id, int32_t pos);
    /* Runs the chooser modally over the dialog. Returns 1 and the chosen name
     * (NUL-terminated) when the user confirms a name shorter than size, 0
     * otherwise (cancelled, or the name does not fit). */
    int32_t (*openFile)(ZuDialog* dialog, const ZuFileChooser* chooser, char* name, int32_t size);
} ZuDlgServices;

/* Name of the function that a windowing module exports:
 * const ZuDlgServices* ZuDialogServicesEntry(void); */
#define ZU_DLG_SERVICES_ENTRY "ZuDialogServicesEntry"
typedef const ZuDlgServices* (*ZuDlgServicesEntryFn)(void);

#ifdef __cplusplus
}
#endif
