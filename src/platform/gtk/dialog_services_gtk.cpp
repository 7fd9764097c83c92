// GTK 3 dialog services: libzuclr-gtk.so, loaded by libzuclr.so the first
// time a settings dialog is shown.
//
// Controls are placed on a GtkFixed at their template positions, converted
// from dialog units by the dialog font's average character width and height
// (a dialog unit is a quarter of the average width and an eighth of the
// height). The owner window given to runModal is an X11 window id (or null).
#include <gdk/gdk.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dialog_services.h"

namespace {

// Runtime state of one template control. The dialog owns the record, while the widget belongs to
// the GTK window and goes away with it. buddy and upDown are plain cross links between two records
// of the same dialog, set as a pair in RunModal and not freed through either side.
struct Control {
    int32_t id = -1;
    int32_t kind = 0;
    uint32_t style = 0;
    GtkWidget* widget = nullptr;
    // Mirrors the rows of the combo box in the same order. ListAdd works out the insert place from
    // this copy, so a row added to the widget alone would put the two out of step.
    std::vector<std::string> items;  // drop-down lists
    int32_t low = 0, high = 100, pos = 0;  // up-down
    Control* buddy = nullptr;   // up-down: its edit
    Control* upDown = nullptr;  // edit: its up-down
};

}  // namespace

// A live dialog: RunModal keeps it on its stack, every signal handler reaches it through a
// pointer, and the control services work on it by control id. It therefore has to outlive its
// window, which RunModal destroys before returning.
struct ZuDialog {
    GtkWidget* window = nullptr;
    // Held by pointer so that the buddy links and the radio leader stay valid while the vector
    // grows. Controls whose kind is unknown are left out.
    std::vector<Control*> controls;  // template order
    std::vector<GtkWidget*> focusChain;
    ZuDlgProc proc = nullptr;
    void* user = nullptr;
    int32_t result = 0;
    bool ended = false;
    // A counter rather than a flag, so that nested Quiet holders work: Command speaks again when
    // the outermost one is gone.
    int quiet = 0;  // > 0 while the procedure changes controls itself
    // Pixels per four horizontal and per eight vertical dialog units. These defaults stand if the
    // font measures as nothing, and RunModal may raise the values for controls that need more
    // room.
    int baseX = 6, baseY = 13;

    ~ZuDialog() {
        for (Control* c : controls) delete c;
    }
    // First match in template order, or null. Controls that share an id, such as -1 for those
    // without one, all resolve to the first of them, so a control must have its own id to be
    // addressed.
    Control* Find(int32_t id) {
        for (Control* c : controls)
            if (c->id == id) return c;
        return nullptr;
    }
    // Adding half the divisor rounds to the nearest pixel: with baseX 6, 3 units are 4.5 pixels
    // and give (18 + 2) / 4 = 5. Py does the same in eighths: with baseY 13, 14 units give (182 +
    // 4) / 8 = 23.
    int Px(int x) const { return (x * baseX + 2) / 4; }
    int Py(int y) const { return (y * baseY + 4) / 8; }
    // The one gate for COMMAND messages. It drops those caused by the procedure's own changes
    // (quiet) and those that arrive after EndDialog, so the procedure hears nothing more once it
    // has ended the dialog.
    void Command(int32_t id) {
        if (quiet || ended) return;
        proc(this, ZU_MSG_COMMAND, id, user);
    }
};

namespace {

// Scope guard that mutes Command while a service changes a widget. GTK emits "toggled" and
// "changed" for changes made by code as well as by the user, and without the guard the procedure
// would be called back from inside its own call.
struct Quiet {
    explicit Quiet(ZuDialog* d) : d_(d) { ++d_->quiet; }
    ~Quiet() { --d_->quiet; }
    ZuDialog* d_;
};

// ---- toolkit start ----

void Discard(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// Returns whether a display is usable. A failed start leaves ready false, so a later dialog tries
// again, while the log handlers are installed just once. An application that already runs GTK
// keeps its own log handling and locale setting.
bool EnsureToolkit() {
    static bool ready = false;
    if (ready) return true;
    if (gdk_display_get_default()) {  // the application runs GTK itself
        ready = true;
        return true;
    }
    // The library prints nothing: the toolkit's messages are dropped, and
    // the process's locale stays the application's.
    static bool quiet = false;
    if (!quiet) {
        quiet = true;
        for (const char* domain : {"Gtk", "Gdk", "GLib", "GLib-GObject", "GLib-GIO", "Pango",
                                   "GdkPixbuf", "Atk", "dbind", "dconf", "GVFS"})
            g_log_set_handler(domain, GLogLevelFlags(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL |
                                                     G_LOG_FLAG_RECURSION),
                              Discard, nullptr);
    }
    // Has to come before gtk_init_check, which would otherwise set the process locale.
    gtk_disable_setlocale();
    // The check variant reports a missing display by returning false, where gtk_init would end the
    // process. RunModal turns the false into ZU_DLG_NOT_SHOWN.
    ready = gtk_init_check(nullptr, nullptr);
    return ready;
}

// Widget name of every dialog window. The style rules select it as #zuclr-dialog, so the name and
// the selectors in InstallStyle have to change together.
const char kCssName[] = "zuclr-dialog";

// Adds the style sheet to the default screen once per process, which needs the display that
// EnsureToolkit opens. The point size written into the rules is that of the first dialog shown.
void InstallStyle(int points) {
    static bool installed = false;
    if (installed) return;
    installed = true;
    // Compact controls so that they keep the sizes of their template; the
    // rules reach only the dialogs' own windows.
    std::string css =
        "#zuclr-dialog, #zuclr-dialog * { font-family: Sans; font-size: " +
        std::to_string(points) +
        "pt; }\n"
        "#zuclr-dialog entry { min-height: 0; min-width: 0; padding: 0 3px; }\n"
        "#zuclr-dialog button { min-height: 0; min-width: 0; padding: 0 4px; }\n"
        "#zuclr-dialog combobox button { min-height: 0; padding: 0 3px; }\n"
        "#zuclr-dialog combobox arrow { min-height: 10px; min-width: 10px; }\n"
        "#zuclr-dialog checkbutton, #zuclr-dialog radiobutton { min-height: 0; padding: 0; }\n"
        "#zuclr-dialog check, #zuclr-dialog radio { min-width: 12px; min-height: 12px; "
        "margin: 0 4px 0 0; padding: 0; }\n"
        "#zuclr-dialog frame > border { border-radius: 3px; }\n";
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The screen holds its own reference to the provider, so the rules stay in force after this
    // one is dropped.
    g_object_unref(provider);
}

// "&x" -> "_x", "&&" -> "&", "_" -> "__".
std::string Mnemonic(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (*p == '&') {
            // Looks one character ahead, which at the end of the text is the closing NUL, so a
            // final single '&' takes the other branch and becomes '_'.
            if (p[1] == '&') {
                out += '&';
                ++p;
            } else {
                out += '_';
            }
        } else if (*p == '_') {
            // GTK reads a single underscore as the mnemonic mark, so a literal one must be doubled
            // to be displayed.
            out += "__";
        } else {
            out += *p;
        }
    }
    return out;
}

// Also true for a text that holds just "&&", which has no mnemonic but still has to pass through
// Mnemonic to show a single '&'. Texts without '&' can go to GTK's plain constructors unchanged.
bool HasMnemonic(const char* text) { return std::strchr(text, '&') != nullptr; }

// Average character width (rounded as dialog base units are) and line height
// of the dialog font.
void MeasureFont(GtkWidget* window, int points, int* baseX, int* baseY) {
    PangoLayout* layout = gtk_widget_create_pango_layout(
        window, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    PangoFontDescription* font = pango_font_description_from_string("Sans");
    pango_font_description_set_size(font, points * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    pango_font_description_free(font);
    g_object_unref(layout);
    // The sample has 52 letters, so w / 26 is twice the average width, and adding 1 before halving
    // rounds it. A width of 390 gives 15, then 16 / 2 = 8 for an average of 7.5.
    if (w > 0) *baseX = (w / 26 + 1) / 2;
    if (h > 0) *baseY = h;
}

// ---- signal handlers ----

struct Link {
    ZuDialog* dialog;
    int32_t id;
};

// Ties the link's life to its widget: GObject deletes it when the widget is finalized. A second
// call for the same widget would replace the data under this key and free the first link while its
// handler still points to it, so a widget gets one link, shared by its handlers.
Link* NewLink(ZuDialog* d, int32_t id, GtkWidget* w) {
    auto* link = new Link{d, id};
    g_object_set_data_full(G_OBJECT(w), "zuclr-link", link,
                           [](gpointer p) { delete static_cast<Link*>(p); });
    return link;
}

void OnClicked(GtkButton*, gpointer p) {
    auto* l = static_cast<Link*>(p);
    l->dialog->Command(l->id);
}

void OnToggled(GtkToggleButton* b, gpointer p) {
    auto* l = static_cast<Link*>(p);
    Control* c = l->dialog->Find(l->id);
    // A radio group reports the button left as well; only the chosen one
    // speaks.
    if (c && c->kind == ZU_CTL_RADIO && !gtk_toggle_button_get_active(b)) return;
    l->dialog->Command(l->id);
}

void OnChanged(GtkComboBox*, gpointer p) {
    auto* l = static_cast<Link*>(p);
    l->dialog->Command(l->id);
}

// Clamps the position to the range, stores it and, if the style asks for it, writes it into the
// edit. The edit has no change handler, so writing its text sends no COMMAND by itself.
void SetUpDown(Control* ud, int32_t pos) {
    if (pos < ud->low) pos = ud->low;
    if (pos > ud->high) pos = ud->high;
    ud->pos = pos;
    if (ud->buddy && (ud->style & ZU_CS_SETBUDDYINT)) {
        const std::string text = std::to_string(pos);  // no thousands separator
        gtk_entry_set_text(GTK_ENTRY(ud->buddy->widget), text.c_str());
    }
    gtk_widget_queue_draw(ud->widget);
}

// One step of an up-down, from the number its edit shows.
void StepUpDown(ZuDialog* d, Control* ud, int delta) {
    // Arrow keys arrive through the edit, which can be enabled while the up-down is not, so the
    // state is checked here for both ways in.
    if (!gtk_widget_is_sensitive(ud->widget)) return;
    int32_t pos = ud->pos;
    if (ud->buddy) {
        const char* t = gtk_entry_get_text(GTK_ENTRY(ud->buddy->widget));
        char* end = nullptr;
        const long v = std::strtol(t, &end, 10);
        // The typed number wins over the stored position if the whole text parses. With 10 stored
        // and "57" typed, a step up gives 58, while an empty edit or "12a" falls back to the
        // stored 10 and gives 11.
        if (end != t && *end == 0) pos = static_cast<int32_t>(v);
    }
    SetUpDown(ud, pos + delta);
    // Sent with the id of the up-down, not of the edit, and also when clamping left the value
    // where it was.
    d->Command(ud->id);
}

gboolean OnUpDownPress(GtkWidget* w, GdkEventButton* e, gpointer p) {
    auto* l = static_cast<Link*>(p);
    // On a double click GTK delivers extra 2BUTTON and 3BUTTON events besides the plain presses.
    // Taking GDK_BUTTON_PRESS alone makes each press count as one step.
    if (e->type != GDK_BUTTON_PRESS || e->button != 1) return FALSE;
    Control* ud = l->dialog->Find(l->id);
    const int h = gtk_widget_get_allocated_height(w);
    // The upper half steps up and the lower half down: at a height of 20, y = 9 adds 1 and y = 10
    // subtracts 1.
    StepUpDown(l->dialog, ud, e->y < h / 2.0 ? 1 : -1);
    return TRUE;
}

// Paints the whole up-down by hand, as a drawing area has no look of its own. The halves drawn
// here must match the split at mid-height that OnUpDownPress uses.
gboolean OnUpDownDraw(GtkWidget* w, cairo_t* cr, gpointer) {
    const double wd = gtk_widget_get_allocated_width(w);
    const double ht = gtk_widget_get_allocated_height(w);
    GtkStyleContext* sc = gtk_widget_get_style_context(w);
    GdkRGBA fg;
    gtk_style_context_get_color(sc, gtk_style_context_get_state(sc), &fg);
    const bool on = gtk_widget_is_sensitive(w);
    // Two stacked buttons with an arrow each.
    cairo_set_line_width(cr, 1.0);
    for (int half = 0; half < 2; ++half) {
        const double y0 = half * ht / 2.0;
        // The half-pixel offsets put the one-pixel outline on pixel centres, which keeps it sharp
        // instead of smeared over two rows.
        cairo_rectangle(cr, 0.5, y0 + 0.5, wd - 1.0, ht / 2.0 - 1.0);
        cairo_set_source_rgba(cr, 0.93, 0.93, 0.92, 1.0);
        // Keeps the path after filling, so that the stroke below outlines the same rectangle.
        cairo_fill_preserve(cr);
        cairo_set_source_rgba(cr, 0.6, 0.6, 0.58, 1.0);
        cairo_stroke(cr);
        // Centre and half width of the arrow. For a 12 by 24 control s is 12 / 4 = 3, and cy is 6
        // in the upper half and 18 in the lower.
        const double cx = wd / 2.0, cy = y0 + ht / 4.0, s = std::min(wd, ht / 2.0) / 4.0;
        if (half == 0) {
            cairo_move_to(cr, cx - s, cy + s / 2);
            cairo_line_to(cr, cx + s, cy + s / 2);
            cairo_line_to(cr, cx, cy - s / 2);
        } else {
            cairo_move_to(cr, cx - s, cy - s / 2);
            cairo_line_to(cr, cx + s, cy - s / 2);
            cairo_line_to(cr, cx, cy + s / 2);
        }
        cairo_close_path(cr);
        gdk_cairo_set_source_rgba(cr, &fg);
        // A disabled up-down gets the same arrow colour, mostly transparent. This replaces the
        // source set just above, so it has to follow it.
        if (!on) cairo_set_source_rgba(cr, fg.red, fg.green, fg.blue, 0.35);
        cairo_fill(cr);
    }
    return TRUE;
}

// Arrow keys in an edit step the up-down bound to it. Returning TRUE keeps GTK from also using the
// key to move the focus, and FALSE leaves the key to the entry's normal handling.
gboolean OnEditKey(GtkWidget*, GdkEventKey* e, gpointer p) {
    auto* l = static_cast<Link*>(p);
    Control* c = l->dialog->Find(l->id);
    if (!c || !c->upDown || !(c->upDown->style & ZU_CS_ARROWKEYS)) return FALSE;
    if (e->keyval == GDK_KEY_Up || e->keyval == GDK_KEY_KP_Up) {
        StepUpDown(l->dialog, c->upDown, 1);
        return TRUE;
    }
    if (e->keyval == GDK_KEY_Down || e->keyval == GDK_KEY_KP_Down) {
        StepUpDown(l->dialog, c->upDown, -1);
        return TRUE;
    }
    return FALSE;
}

// Escape cancels. Enter presses the focused push button, or else the
// default button, whatever control has the focus (a closed drop-down list
// too), unless a list is open or the default button is disabled.
gboolean OnWindowKey(GtkWidget* window, GdkEventKey* e, gpointer p) {
    auto* d = static_cast<ZuDialog*>(p);
    // Control and Alt combinations pass on to GTK, which needs the Alt ones for the mnemonics.
    if (e->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) return FALSE;
    if (e->keyval == GDK_KEY_Escape) {
        d->Command(2);
        return TRUE;
    }
    if (e->keyval != GDK_KEY_Return && e->keyval != GDK_KEY_KP_Enter &&
        e->keyval != GDK_KEY_ISO_Enter)
        return FALSE;
    // This handler runs before the window hands the key to the focused widget. Returning TRUE
    // below therefore stops a focused button from being activated a second time by GTK, and the
    // procedure gets one COMMAND.
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
    for (Control* c : d->controls) {
        if ((c->kind == ZU_CTL_BUTTON || c->kind == ZU_CTL_DEFBUTTON) && c->widget == focus) {
            d->Command(c->id);
            return TRUE;
        }
    }
    for (Control* c : d->controls) {
        if (c->kind == ZU_CTL_DEFBUTTON && gtk_widget_is_sensitive(c->widget)) {
            d->Command(c->id);
            return TRUE;
        }
    }
    return FALSE;
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer p) {
    static_cast<ZuDialog*>(p)->Command(2);
    return TRUE;  // the procedure decides; the window stays until it ends
}

// ---- building the window ----

GtkWidget* MakeWidget(ZuDialog* d, const ZuDlgControl& t, Control* radioLeader) {
    const std::string text = Mnemonic(t.text);
    GtkWidget* w = nullptr;
    switch (t.kind) {
        case ZU_CTL_LABEL: {
            w = HasMnemonic(t.text) ? gtk_label_new_with_mnemonic(text.c_str())
                                    : gtk_label_new(t.text);
            // GTK centres label text by default. The template's rectangle can be larger than the
            // text, which has to start at its top left corner.
            gtk_label_set_xalign(GTK_LABEL(w), 0.0f);
            gtk_label_set_yalign(GTK_LABEL(w), 0.0f);
            break;
        }
        case ZU_CTL_GROUP: {
            w = gtk_frame_new(nullptr);
            // The caption is a label widget of its own, so that LinkMnemonics can fetch it from
            // the frame and give it a target.
            GtkWidget* label = HasMnemonic(t.text) ? gtk_label_new_with_mnemonic(text.c_str())
                                                   : gtk_label_new(t.text);
            gtk_frame_set_label_widget(GTK_FRAME(w), label);
            break;
        }
        case ZU_CTL_EDIT:
            w = gtk_entry_new();
            // An entry normally asks for room for many characters. Asking for one keeps its
            // minimum width small, since RunModal widens the whole dialog to fit the minimum
            // widths of edits.
            gtk_entry_set_width_chars(GTK_ENTRY(w), 1);
            gtk_entry_set_has_frame(GTK_ENTRY(w), (t.style & ZU_CS_BORDER) != 0);
            gtk_entry_set_activates_default(GTK_ENTRY(w), TRUE);
            g_signal_connect(w, "key-press-event", G_CALLBACK(OnEditKey), NewLink(d, t.id, w));
            break;
        case ZU_CTL_BUTTON:
        case ZU_CTL_DEFBUTTON:
            w = HasMnemonic(t.text) ? gtk_button_new_with_mnemonic(text.c_str())
                                    : gtk_button_new_with_label(t.text);
            g_signal_connect(w, "clicked", G_CALLBACK(OnClicked), NewLink(d, t.id, w));
            // GTK accepts a widget as the window's default only if it can be one, so this must
            // come before the gtk_window_set_default call in RunModal.
            if (t.kind == ZU_CTL_DEFBUTTON) gtk_widget_set_can_default(w, TRUE);
            break;
        case ZU_CTL_CHECKBOX:
            w = gtk_check_button_new_with_mnemonic(text.c_str());
            g_signal_connect(w, "toggled", G_CALLBACK(OnToggled), NewLink(d, t.id, w));
            break;
        case ZU_CTL_RADIO:
            w = radioLeader ? gtk_radio_button_new_with_mnemonic_from_widget(
                                  GTK_RADIO_BUTTON(radioLeader->widget), text.c_str())
                            : gtk_radio_button_new_with_mnemonic(nullptr, text.c_str());
            g_signal_connect(w, "toggled", G_CALLBACK(OnToggled), NewLink(d, t.id, w));
            break;
        case ZU_CTL_DROPLIST:
            w = gtk_combo_box_text_new();
            g_signal_connect(w, "changed", G_CALLBACK(OnChanged), NewLink(d, t.id, w));
            break;
        case ZU_CTL_UPDOWN:
            w = gtk_drawing_area_new();
            // A drawing area does not receive button presses unless they are added to its event
            // mask.
            gtk_widget_add_events(w, GDK_BUTTON_PRESS_MASK);
            {
                // Both handlers share this link, because a second NewLink on the widget would free
                // the first.
                Link* l = NewLink(d, t.id, w);
                g_signal_connect(w, "button-press-event", G_CALLBACK(OnUpDownPress), l);
                g_signal_connect(w, "draw", G_CALLBACK(OnUpDownDraw), l);
            }
            break;
        default:
            return nullptr;
    }
    return w;
}

// Labels and group captions move the focus to the control that follows them
// in the template.
void LinkMnemonics(ZuDialog* d) {
    for (size_t i = 0; i < d->controls.size(); ++i) {
        Control* c = d->controls[i];
        if (c->kind != ZU_CTL_LABEL && c->kind != ZU_CTL_GROUP) continue;
        GtkWidget* label = c->kind == ZU_CTL_LABEL ? c->widget
                                                   : gtk_frame_get_label_widget(GTK_FRAME(c->widget));
        for (size_t j = i + 1; j < d->controls.size(); ++j) {
            Control* n = d->controls[j];
            // Captions and up-downs cannot take the focus, so the search goes past them. With a
            // group caption, a label and an edit in that order, both captions lead to the edit. A
            // caption with nothing suitable after it gets no target.
            if (n->kind == ZU_CTL_LABEL || n->kind == ZU_CTL_GROUP || n->kind == ZU_CTL_UPDOWN)
                continue;
            gtk_label_set_mnemonic_widget(GTK_LABEL(label), n->widget);
            break;
        }
    }
}

// Centres the dialog over the owner window. Screen centring is set first and stays in force on
// each early return: no owner, a display other than X11, or an owner that cannot be found.
void PlaceOwner(ZuDialog* d, ClrWindow parent) {
    gtk_window_set_position(GTK_WINDOW(d->window), GTK_WIN_POS_CENTER);
    if (!parent) return;
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gdk_display_get_default();
    if (!GDK_IS_X11_DISPLAY(display)) return;
    // The owner id comes from the caller and may name a window that is already gone. Without the
    // trap the X error from looking it up would reach GDK's default handling, which ends the
    // process.
    gdk_x11_display_error_trap_push(display);
    GdkWindow* owner = gdk_x11_window_foreign_new_for_display(
        display, static_cast<Window>(reinterpret_cast<uintptr_t>(parent)));
    gdk_x11_display_error_trap_pop_ignored(display);
    if (!owner) return;
    // The GDK window exists only after realizing, and it is needed for the transient hint before
    // the dialog is shown.
    gtk_widget_realize(d->window);
    gdk_window_set_transient_for(gtk_widget_get_window(d->window), owner);
    int x = 0, y = 0;
    gdk_window_get_origin(owner, &x, &y);
    const int ow = gdk_window_get_width(owner), oh = gdk_window_get_height(owner);
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(d->window), &w, &h);
    // Centring has to be switched off, or it would compete with the explicit move. An owner at x =
    // 100, 800 wide, puts a 300 wide dialog at 100 + 250 = 350.
    gtk_window_set_position(GTK_WINDOW(d->window), GTK_WIN_POS_NONE);
    gtk_window_move(GTK_WINDOW(d->window), x + (ow - w) / 2, y + (oh - h) / 2);
    g_object_unref(owner);
#endif
}

// Builds the window, sends INIT while it is still hidden, then runs the GTK main loop until the
// procedure calls EndDialog. The order is fixed: widgets first, then the dialog units from their
// sizes, then placement, since Px and Py give final pixels only once the bases have stopped
// changing.
int32_t RunModal(void*, const ZuDlgTemplate* t, ClrWindow parent, ZuDlgProc proc, void* user) {
    if (!t || !proc || !EnsureToolkit()) return ZU_DLG_NOT_SHOWN;
    const int points = t->fontPoints > 0 ? t->fontPoints : 8;
    InstallStyle(points);

    ZuDialog d;
    d.proc = proc;
    d.user = user;
    d.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(d.window, kCssName);
    gtk_window_set_title(GTK_WINDOW(d.window), t->caption ? t->caption : "");
    gtk_window_set_resizable(GTK_WINDOW(d.window), FALSE);
    gtk_window_set_modal(GTK_WINDOW(d.window), TRUE);
    gtk_window_set_type_hint(GTK_WINDOW(d.window), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_deletable(GTK_WINDOW(d.window), (t->style & ZU_DS_SYSMENU) != 0);
    g_signal_connect(d.window, "delete-event", G_CALLBACK(OnDelete), &d);
    g_signal_connect(d.window, "key-press-event", G_CALLBACK(OnWindowKey), &d);
    MeasureFont(d.window, points, &d.baseX, &d.baseY);

    // Make the widgets first: their sizes decide the dialog units.
    Control* radioLeader = nullptr;
    // Runs parallel to d.controls: a skipped entry is missing from both, so index i means the same
    // control in each, though not always in the template.
    std::vector<const ZuDlgControl*> source;
    for (int i = 0; i < t->controlCount; ++i) {
        const ZuDlgControl& tc = t->controls[i];
        auto* c = new Control;
        c->id = tc.id;
        c->kind = tc.kind;
        c->style = tc.style;
        // A radio button with the group flag ends the previous group, and the next one made
        // becomes leader. For A (group), B, C (group), D, B joins A and D joins C. Other controls
        // in between do not end a group.
        if (tc.kind == ZU_CTL_RADIO && (tc.style & ZU_CS_GROUP)) radioLeader = nullptr;
        c->widget = MakeWidget(&d, tc, radioLeader);
        if (!c->widget) {
            delete c;
            continue;
        }
        if (tc.kind == ZU_CTL_RADIO && !radioLeader) radioLeader = c;
        // Binds an up-down to an edit directly before it among the controls made. It is pushed
        // right after that edit, which the source[i + 1] lookup further down relies on.
        if (tc.kind == ZU_CTL_UPDOWN && (tc.style & ZU_CS_BUDDY) && !d.controls.empty() &&
            d.controls.back()->kind == ZU_CTL_EDIT) {
            c->buddy = d.controls.back();
            c->buddy->upDown = c;
        }
        d.controls.push_back(c);
        source.push_back(&tc);
    }
    // The font's units, widened where this system's font or theme needs more
    // room than the template gives a control, so that every text fits its
    // place and no control spills over another.
    std::vector<GdkRectangle> rect(d.controls.size());
    for (size_t i = 0; i < d.controls.size(); ++i) {
        const ZuDlgControl& tc = *source[i];
        // A drop-down list is given a height of 13 units whatever cy the template states.
        rect[i] = {tc.x, tc.y, tc.cx, tc.kind == ZU_CTL_DROPLIST ? 13 : tc.cy};
        Control* c = d.controls[i];
        if (c->upDown && (c->upDown->style & ZU_CS_ALIGNRIGHT)) {
            // The up-down joins the edit's right side; the edit gives up the room.
            const ZuDlgControl& ut = *source[i + 1];
            // An edit at x = 50 with width 40 and an up-down at x = 80 is cut to 30 units, so it
            // ends where the up-down begins. If the up-down starts 4 units or less from the edit's
            // left side, the edit keeps its width.
            if (ut.x > tc.x + 4) rect[i].width = ut.x - tc.x;
        }
    }
    for (size_t i = 0; i < d.controls.size(); ++i) {
        Control* c = d.controls[i];
        if (c->kind == ZU_CTL_UPDOWN || c->kind == ZU_CTL_GROUP) continue;
        int minW = 0, natW = 0, minH = 0, natH = 0;
        gtk_widget_get_preferred_width(c->widget, &minW, &natW);
        gtk_widget_get_preferred_height(c->widget, &minH, &natH);
        // Edits and lists can work narrower than their content, so their minimum is enough.
        // Captions and buttons need the natural width to show their whole text.
        const int needW = c->kind == ZU_CTL_EDIT || c->kind == ZU_CTL_DROPLIST ? minW : natW;
        const int needH = c->kind == ZU_CTL_LABEL ? natH : minH;
        // Rounds up to the base at which the control just fits. A label needing 100 pixels in 50
        // units gives (400 + 49) / 50 = 8, and 50 units at base 8 are 100 pixels. The base is
        // shared, so one tight control widens the whole dialog in proportion; zero sizes are
        // skipped to avoid dividing by zero.
        if (rect[i].width > 0) d.baseX = std::max(d.baseX, (needW * 4 + rect[i].width - 1) / rect[i].width);
        if (rect[i].height > 0) d.baseY = std::max(d.baseY, (needH * 8 + rect[i].height - 1) / rect[i].height);
    }

    GtkWidget* fixed = gtk_fixed_new();
    gtk_widget_set_size_request(fixed, d.Px(t->cx), d.Py(t->cy));
    gtk_container_add(GTK_CONTAINER(d.window), fixed);
    for (size_t i = 0; i < d.controls.size(); ++i) {
        Control* c = d.controls[i];
        const GdkRectangle& r = rect[i];
        // Sizes are differences of converted edges, so neighbours meet exactly. At base 6 a
        // control from 3 to 6 runs from pixel 5 to 9 and is 4 wide, while converting the width
        // alone would give 5 and overlap the next control by one.
        gtk_widget_set_size_request(c->widget, d.Px(r.x + r.width) - d.Px(r.x),
                                    d.Py(r.y + r.height) - d.Py(r.y));
        gtk_fixed_put(GTK_FIXED(fixed), c->widget, d.Px(r.x), d.Py(r.y));
        if ((c->style & ZU_CS_TABSTOP) && c->kind != ZU_CTL_LABEL && c->kind != ZU_CTL_GROUP)
            d.focusChain.push_back(c->widget);
        if (c->kind == ZU_CTL_DEFBUTTON) gtk_window_set_default(GTK_WINDOW(d.window), c->widget);
    }
    LinkMnemonics(&d);
    {
        GList* chain = nullptr;
        // Appending keeps template order, which makes the tab order follow the template rather
        // than the positions on the screen.
        for (GtkWidget* w : d.focusChain) chain = g_list_append(chain, w);
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_container_set_focus_chain(GTK_CONTAINER(fixed), chain);
        G_GNUC_END_IGNORE_DEPRECATIONS
        g_list_free(chain);
    }

    // Shows the controls inside a window that is still hidden, so the procedure can fill them
    // during INIT without the user seeing it happen.
    gtk_widget_show_all(fixed);
    proc(&d, ZU_MSG_INIT, 0, user);
    // INIT may already have ended the dialog. In that case the window is never shown and the
    // result given there is returned.
    if (!d.ended) {
        PlaceOwner(&d, parent);
        gtk_widget_show(d.window);
        // The first usable tab stop takes the focus.
        for (GtkWidget* w : d.focusChain) {
            // Checked after INIT, because the procedure may have disabled some of the tab stops
            // there.
            if (gtk_widget_is_sensitive(w)) {
                gtk_widget_grab_focus(w);
                break;
            }
        }
        gtk_window_present(GTK_WINDOW(d.window));
        while (!d.ended) gtk_main_iteration();
    }
    // The handlers hold pointers to d, so the window has to go before this function returns. The
    // pending events are then worked off so that the window also disappears from the screen
    // without waiting for another main loop.
    gtk_widget_destroy(d.window);
    while (gtk_events_pending()) gtk_main_iteration();
    return d.result;
}

// ---- the control services ----

void EndDialog(ZuDialog* d, int32_t result) {
    d->ended = true;
    d->result = result;
}

void Enable(ZuDialog* d, int32_t id, int32_t on) {
    Control* c = d->Find(id);
    if (!c) return;
    gtk_widget_set_sensitive(c->widget, on != 0);
    // An up-down follows its edit, but not the other way round: disabling the up-down leaves the
    // edit usable.
    if (c->upDown) gtk_widget_set_sensitive(c->upDown->widget, on != 0);
}

void SetText(ZuDialog* d, int32_t id, const char* text) {
    Control* c = d->Find(id);
    if (!c || !text) return;
    Quiet q(d);
    if (c->kind == ZU_CTL_EDIT) gtk_entry_set_text(GTK_ENTRY(c->widget), text);
    else if (c->kind == ZU_CTL_LABEL) gtk_label_set_text_with_mnemonic(GTK_LABEL(c->widget), Mnemonic(text).c_str());
    else if (c->kind == ZU_CTL_BUTTON || c->kind == ZU_CTL_DEFBUTTON ||
             c->kind == ZU_CTL_CHECKBOX || c->kind == ZU_CTL_RADIO)
        gtk_button_set_label(GTK_BUTTON(c->widget), Mnemonic(text).c_str());
}

// Reads edits only; a missing id or another kind counts as empty text. With size 4 and "12345" the
// buffer gets "123" and the result is 5, so a result of size or more tells the caller that the
// text was cut.
int32_t GetText(ZuDialog* d, int32_t id, char* buffer, int32_t size) {
    Control* c = d->Find(id);
    const char* text = "";
    if (c && c->kind == ZU_CTL_EDIT) text = gtk_entry_get_text(GTK_ENTRY(c->widget));
    const size_t len = std::strlen(text);
    if (buffer && size > 0) {
        const size_t n = len < static_cast<size_t>(size - 1) ? len : static_cast<size_t>(size - 1);
        std::memcpy(buffer, text, n);
        buffer[n] = 0;
    }
    return static_cast<int32_t>(len);
}

void LimitText(ZuDialog* d, int32_t id, int32_t chars) {
    Control* c = d->Find(id);
    // Counts characters, whereas GetText counts bytes, so text outside ASCII can need a buffer
    // larger than this limit. GTK takes 0 as no limit and shortens text that is already too long.
    if (c && c->kind == ZU_CTL_EDIT) gtk_entry_set_max_length(GTK_ENTRY(c->widget), chars);
}

// Returns the index of the new entry, or -1 for a control that is not a list. In a sorted list an
// index returned earlier shifts when a later entry lands before it.
int32_t ListAdd(ZuDialog* d, int32_t id, const char* text) {
    Control* c = d->Find(id);
    if (!c || c->kind != ZU_CTL_DROPLIST || !text) return -1;
    size_t at = c->items.size();
    if (c->style & ZU_CS_SORTED) {
        // Stops at the first entry greater than the text, ignoring ASCII case, so equal entries
        // keep the order they were added in: "Pear" added to "Apple", "pear" goes to index 2.
        at = 0;
        while (at < c->items.size() && g_ascii_strcasecmp(c->items[at].c_str(), text) <= 0) ++at;
    }
    c->items.insert(c->items.begin() + static_cast<long>(at), text);
    Quiet q(d);
    gtk_combo_box_text_insert_text(GTK_COMBO_BOX_TEXT(c->widget), static_cast<int>(at), text);
    return static_cast<int32_t>(at);
}

void ListSelect(ZuDialog* d, int32_t id, int32_t index) {
    Control* c = d->Find(id);
    if (!c || c->kind != ZU_CTL_DROPLIST) return;
    Quiet q(d);
    // An index of -1 clears the selection.
    gtk_combo_box_set_active(GTK_COMBO_BOX(c->widget), index);
}

int32_t ListSelection(ZuDialog* d, int32_t id) {
    Control* c = d->Find(id);
    if (!c || c->kind != ZU_CTL_DROPLIST) return -1;
    return gtk_combo_box_get_active(GTK_COMBO_BOX(c->widget));
}

void SetCheck(ZuDialog* d, int32_t id, int32_t checked) {
    Control* c = d->Find(id);
    if (!c || (c->kind != ZU_CTL_CHECKBOX && c->kind != ZU_CTL_RADIO)) return;
    // Checking a radio button also unchecks its neighbour in the group, and the guard covers the
    // signals of both.
    Quiet q(d);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c->widget), checked != 0);
}

int32_t IsChecked(ZuDialog* d, int32_t id) {
    Control* c = d->Find(id);
    if (!c || (c->kind != ZU_CTL_CHECKBOX && c->kind != ZU_CTL_RADIO)) return 0;
    return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(c->widget)) ? 1 : 0;
}

void UpDownRange(ZuDialog* d, int32_t id, int32_t low, int32_t high) {
    Control* c = d->Find(id);
    if (!c || c->kind != ZU_CTL_UPDOWN) return;
    // Accepts the bounds in either order: 100 and 0 become 0 to 100. The present position is not
    // touched here and is clamped the next time it is set.
    c->low = low < high ? low : high;
    c->high = low < high ? high : low;
}

void UpDownPos(ZuDialog* d, int32_t id, int32_t pos) {
    Control* c = d->Find(id);
    if (!c || c->kind != ZU_CTL_UPDOWN) return;
    Quiet q(d);
    SetUpDown(c, pos);
}

// "*.ICM" -> "*.[Ii][Cc][Mm]": file names on this system keep their case.
std::string CaseFreePattern(const char* pattern) {
    std::string out;
    for (const char* p = pattern; *p; ++p) {
        // The g_ascii functions ignore the locale, so digits, wildcards and bytes of multi-byte
        // characters are copied unchanged.
        if (g_ascii_isalpha(*p)) {
            out += '[';
            out += g_ascii_toupper(*p);
            out += g_ascii_tolower(*p);
            out += ']';
        } else {
            out += *p;
        }
    }
    return out;
}

// Runs a nested modal chooser over the dialog. name is written only when the result is 1, so the
// caller's buffer keeps its content on cancel or on a path that is too long.
int32_t OpenFile(ZuDialog* d, const ZuFileChooser* f, char* name, int32_t size) {
    if (!f || !name || size <= 0) return 0;
    GtkWidget* chooser = gtk_file_chooser_dialog_new(
        f->title, GTK_WINDOW(d->window), GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
        GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    // Restricts the choice to local files, as the caller gets a file system path and not a URI.
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
    if (gchar* cwd = g_get_current_dir()) {
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), cwd);
        g_free(cwd);
    }
    if (f->filterPattern && *f->filterPattern) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f->filterName ? f->filterName : f->filterPattern);
        gtk_file_filter_add_pattern(filter, CaseFreePattern(f->filterPattern).c_str());
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
    }
    int32_t chosen = 0;
    if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
        if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
            std::string path = file;
            g_free(file);
            // A name typed without extension gets the default one when only
            // that file exists.
            const char* ext = f->defaultExtension ? f->defaultExtension : "";
            while (*ext == '*' || *ext == '.') ++ext;
            const size_t slash = path.rfind('/');
            // The test for a dot looks at the last path component alone, so a dot in a folder
            // name, as in "/data/v1.2/printer", does not count as an extension.
            const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
            struct stat st;
            // For "/data/printer" with the extension "icm", "/data/printer.icm" is taken only if
            // the first does not exist and the second does. Otherwise the name goes back as the
            // user gave it.
            if (*ext && base.find('.') == std::string::npos && stat(path.c_str(), &st) != 0) {
                const std::string withExt = path + "." + ext;
                if (stat(withExt.c_str(), &st) == 0) path = withExt;
            }
            // Strictly less, to leave room for the NUL that the copy includes: a path of 4 bytes
            // needs a size of 5.
            if (path.size() < static_cast<size_t>(size)) {
                std::memcpy(name, path.c_str(), path.size() + 1);
                chosen = 1;
            }
        }
    }
    gtk_widget_destroy(chooser);
    return chosen;
}

// Filled by position, so the entries must stay in the order of the fields of ZuDlgServices.
// Several share a signature, and the compiler would not notice two of those being swapped.
const ZuDlgServices kServices = {
    sizeof(ZuDlgServices), nullptr,   RunModal,      EndDialog,     Enable,
    SetText,               GetText,   LimitText,     ListAdd,       ListSelect,
    ListSelection,         SetCheck,  IsChecked,     UpDownRange,   UpDownPos,
    OpenFile,
};

}  // namespace

// The exported name must equal the string ZU_DLG_SERVICES_ENTRY; C linkage keeps it unmangled. The
// table is static, so the pointer holds for as long as the library stays loaded and the caller
// frees nothing.
extern "C" __attribute__((visibility("default"))) const ZuDlgServices* ZuDialogServicesEntry() {
    return &kServices;
}
