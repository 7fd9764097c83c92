// The settings dialogs as real windows: the test starts a virtual X server,
// calls Zu_ClrDlg of libzuclr.so (which loads libzuclr-gtk.so from its
// folder), plays the user with xdotool from a second thread, saves
// screenshots of the dialogs as PNG files in the build folder and checks the
// handle and the block that come back. Skipped where xvfb-run is not
// installed.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "api/handle.h"
#include "zuclr.h"

extern char** environ;

namespace {

bool InPath(const char* program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string p = path;
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        const std::string file = p.substr(start, end - start) + "/" + program;
        if (access(file.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// Runs a shell command and returns its standard output.
std::string Output(const std::string& command) {
    std::string out;
    FILE* f = popen(command.c_str(), "r");
    if (!f) return out;
    char buf[256];
    while (size_t n = fread(buf, 1, sizeof(buf), f)) out.append(buf, n);
    pclose(f);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// One virtual X server for the test process.
class VirtualDisplay {
public:
    bool Start() {
        int fds[2];
        if (pipe(fds) != 0) return false;
        const std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                              "-nolisten", "tcp", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv),
                                    environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (rc != 0) {
            close(fds[0]);
            return false;
        }
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) return false;
        setenv("DISPLAY", (":" + number).c_str(), 1);
        return true;
    }
    ~VirtualDisplay() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

private:
    pid_t pid_ = -1;
};

// The user at the keyboard, on a thread of its own while Zu_ClrDlg runs.
class User {
public:
    // Waits for a top-level window with this exact title.
    bool WaitFor(const std::string& title) {
        window_ = Output("timeout 20 xdotool search --sync --onlyvisible --name '^" + title +
                         "$' 2>/dev/null | head -n1");
        if (window_.empty()) return false;
        Run("xdotool windowfocus --sync " + window_);
        Pause(400);
        return true;
    }
    // Waits until no visible window has this title; false after the time.
    static bool WaitGone(const std::string& title, int seconds) {
        for (int i = 0; i < seconds * 10; ++i) {
            if (Output("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null")
                    .empty())
                return true;
            Pause(100);
        }
        return false;
    }
    void Keys(const std::string& keys) {
        Run("xdotool key --clearmodifiers --delay 80 " + keys);
        Pause(250);
    }
    void Type(const std::string& text) {
        Run("xdotool type --delay 40 '" + text + "'");
        Pause(250);
    }
    // Saves the window's picture as <build>/screenshots/<name>.png.
    void Shot(const std::string& name) {
        Pause(300);
        const std::string dir = ZUCLR_SCREENSHOT_DIR;
        Run("mkdir -p '" + dir + "'");
        const std::string file = dir + "/" + name + ".png";
        Run("import -window " + window_ + " '" + file + "'");
        std::ifstream png(file, std::ios::binary);
        char magic[4] = {};
        png.read(magic, 4);
        EXPECT_EQ(std::memcmp(magic, "\x89PNG", 4), 0) << file;
    }
    // Clicks at a point given in dialog units of a dialog of cx x cy units
    // (the window's size gives the scale).
    void ClickAt(double x, double y, int cx, int cy) {
        const std::string geometry = Output("xdotool getwindowgeometry --shell " + window_);
        int w = 0, h = 0;
        for (size_t at = 0; at < geometry.size();) {
            size_t end = geometry.find('\n', at);
            if (end == std::string::npos) end = geometry.size();
            const std::string line = geometry.substr(at, end - at);
            if (line.rfind("WIDTH=", 0) == 0) w = std::atoi(line.c_str() + 6);
            if (line.rfind("HEIGHT=", 0) == 0) h = std::atoi(line.c_str() + 7);
            at = end + 1;
        }
        ASSERT_GT(w, 0);
        const int px = static_cast<int>(x * w / cx), py = static_cast<int>(y * h / cy);
        Run("xdotool mousemove --window " + window_ + " " + std::to_string(px) + " " +
            std::to_string(py) + " click 1");
        Pause(200);
    }
    // A property of the window as xprop prints it.
    std::string Property(const std::string& name) {
        return Output("xprop -id " + window_ + " " + name + " 2>&1");
    }
    // Leaves whatever is open, so that a failed script cannot hang the test.
    void Abandon() {
        // Escape to every visible window, focused first: a chooser that never
        // took the focus must not keep the dialog open.
        const std::string ids =
            Output("xdotool search --onlyvisible --name '.' 2>/dev/null");
        for (size_t at = 0; at < ids.size();) {
            size_t end = ids.find('\n', at);
            if (end == std::string::npos) end = ids.size();
            const std::string id = ids.substr(at, end - at);
            if (!id.empty())
                std::system(("xdotool windowfocus " + id + " key Escape >/dev/null 2>&1").c_str());
            at = end + 1;
        }
        for (int i = 0; i < 3; ++i) std::system("xdotool key Escape >/dev/null 2>&1");
    }

private:
    static void Run(const std::string& command) { EXPECT_EQ(std::system(command.c_str()), 0) << command; }
    std::string window_;
};

class DialogWindows : public ::testing::Test {
protected:
    void SetUp() override {
        if (!InPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
        for (const char* tool : {"Xvfb", "xdotool", "import", "xprop"})
            ASSERT_TRUE(InPath(tool)) << tool << " is missing (scripts/install-deps installs it)";
        ASSERT_TRUE(display_.Start());
        // No session bus here: the toolkit keeps its settings in memory.
        setenv("GSETTINGS_BACKEND", "memory", 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        std::memset(&block_, 0x33, sizeof(block_));
        block_.whitePoint = &white_;
        block_.cmykParams = &cmyk_;
        block_.yuvParams = nullptr;
        block_.labParams = nullptr;
    }
    void TearDown() override {
        if (handle_ && Zu_ClrIsValid(handle_) == CLR_SUCCESS) Zu_ClrFree(handle_);
    }

    // Shows the dialog while the script plays the user.
    int32_t Show(int32_t kind, const std::string& title, void (*script)(User&),
                 ClrWindow parent = nullptr) {
        std::atomic<bool> returned{false};
        std::thread user([&] {
            User u;
            if (!u.WaitFor(title)) {
                ADD_FAILURE() << "no window " << title;
            } else {
                script(u);
            }
            // A script that left a window open must not hang the test.
            for (int i = 0; i < 100 && !returned; ++i) Pause(100);
            if (!returned) {
                ADD_FAILURE() << "the dialog is still open after the script";
                while (!returned) {
                    u.Abandon();
                    Pause(500);
                }
            }
        });
        const int32_t r = Zu_ClrDlg(kind, parent, &handle_, &block_);
        returned = true;
        user.join();
        return r;
    }

    VirtualDisplay display_;
    WhitePoint white_{7, 7.0, 7.0};
    CmykParams cmyk_{1, 2, 3};
    ConversionParams block_;
    ClrHandle* handle_ = nullptr;
};

TEST_F(DialogWindows, CmykDialogByKeyboardAndMouse) {
    const int32_t r = Show(CLRDLG_CMYK, "CMYK color settings", [](User& u) {
        u.Shot("cmyk_dialog_open");
        // From the method list the next usable tab stop is the GCR edit.
        u.Keys("Tab ctrl+a");
        u.Type("500");
        u.Keys("Up Up Down");  // the up-down moves the number: 501
        // Its arrows: up twice, down once (upper and lower half of 183, 165, 11, 14).
        u.ClickAt(188.5, 168.0, 238, 231);
        u.ClickAt(188.5, 168.0, 238, 231);
        u.ClickAt(188.5, 176.0, 238, 231);
        u.Keys("alt+t alt+o");
        u.Shot("cmyk_dialog_rgb_source");
        u.Keys("Return");
    });
    ASSERT_EQ(r, CLR_SUCCESS);
    ASSERT_EQ(Zu_ClrIsValid(handle_), CLR_SUCCESS);
    EXPECT_EQ(handle_->srcSpace, CLRSPACE_BGR);
    EXPECT_EQ(handle_->dstSpace, CLRSPACE_CMYK);
    EXPECT_EQ(handle_->method, CLRMETHOD_BUILTIN);
    ASSERT_NE(handle_->cmyk, nullptr);
    EXPECT_EQ(handle_->cmyk->gcr, 502);
    EXPECT_EQ(block_.method, CLRMETHOD_BUILTIN);
    EXPECT_EQ(block_.flags, static_cast<uint32_t>(CLRMETHOD_BUILTIN));
    EXPECT_EQ(block_.structSize, sizeof(ConversionParams));
    EXPECT_EQ(block_.emulationCheck, 8);
    EXPECT_EQ(white_.id, CLRWHITE_D50);
    EXPECT_EQ(cmyk_.gcr, 502);
    EXPECT_EQ(cmyk_.mask, 1u);
    EXPECT_STREQ(block_.srcProfileName, "");
    // The handle converts BGR pixels as a handle made directly with GCR 502.
    CmykParams gcr{sizeof(CmykParams), 502, 1};
    ConversionParams p{};
    p.structSize = sizeof(p);
    p.method = p.flags = CLRMETHOD_BUILTIN;
    p.cmykParams = &gcr;
    ClrHandle* reference = nullptr;
    ASSERT_EQ(Zu_ClrInit(&reference, CLRSPACE_BGR, CLRSPACE_CMYK, &p), CLR_SUCCESS);
    const uint8_t bgr[6] = {20, 140, 230, 90, 90, 90};
    uint8_t a[8], b[8];
    EXPECT_EQ(Zu_ClrConvert(handle_, bgr, a, 2, 1, 0, 0), CLR_SUCCESS);
    EXPECT_EQ(Zu_ClrConvert(reference, bgr, b, 2, 1, 0, 0), CLR_SUCCESS);
    EXPECT_EQ(std::memcmp(a, b, 8), 0);
    Zu_ClrFree(reference);
}

TEST_F(DialogWindows, LabDialogCustomWhite) {
    const int32_t r = Show(CLRDLG_LAB, "CIELab color settings", [](User& u) {
        u.Shot("lab_dialog_open");
        u.Keys("alt+m Down");        // "ICC profiling"
        u.Keys("alt+w Home");        // "Custom (xyY) point", first of the sorted list
        u.Keys("alt+x ctrl+a");
        u.Type("0.3127");
        u.Keys("alt+y ctrl+a");
        u.Type("0.329");
        u.Shot("lab_dialog_custom_white");
        u.Keys("Return");
    });
    // Whatever the ICC method's creation gave, the choice comes back.
    EXPECT_EQ(block_.method, CLRMETHOD_ICC);
    EXPECT_EQ(block_.flags, static_cast<uint32_t>(CLRMETHOD_ICC));
    EXPECT_EQ(white_.id, CLRWHITE_CUSTOM);
    EXPECT_EQ(white_.x, 0.3127);
    EXPECT_EQ(white_.y, 0.329);
    EXPECT_EQ(cmyk_.gcr, 2) << "the CIELab dialog leaves the CMYK record alone";
    if (r == CLR_SUCCESS) {
        ASSERT_EQ(Zu_ClrIsValid(handle_), CLR_SUCCESS);
        EXPECT_EQ(handle_->srcSpace, CLRSPACE_LAB);
        EXPECT_EQ(handle_->dstSpace, CLRSPACE_RGB);
        EXPECT_EQ(handle_->white->id, CLRWHITE_CUSTOM);
    } else {
        EXPECT_EQ(handle_, nullptr);
    }
}

TEST_F(DialogWindows, LabDialogRgbTableFromTheFileChooser) {
    static std::string table;
    table = std::string(ZUCLR_SCREENSHOT_DIR) + "/lab_to_rgb_table.tif";
    Output("mkdir -p '" ZUCLR_SCREENSHOT_DIR "' && : > '" + table + "'");
    const int32_t r = Show(CLRDLG_LAB, "CIELab color settings", [](User& u) {
        u.Keys("alt+m End");  // "Custom emulation tables"
        u.Keys("alt+l");      // "CIE&Lab To RGB"
        u.Keys("alt+g Tab");  // the RGB table's edit, then its "..." button
        u.Keys("space");
        User chooser;
        if (!chooser.WaitFor("Open destination RGB image")) {
            ADD_FAILURE() << "no file chooser";
            u.Abandon();
            return;
        }
        chooser.Shot("lab_dialog_rgb_table_chooser");
        chooser.Keys("ctrl+l");
        chooser.Type(table);
        // On a loaded machine the location entry may still be completing
        // what was typed: Return again until the chooser has gone.
        for (int i = 0; i < 4; ++i) {
            Pause(700);
            chooser.Keys("Return");
            if (User::WaitGone("Open destination RGB image", 3)) break;
        }
        Pause(500);
        u.WaitFor("CIELab color settings");
        u.Shot("lab_dialog_rgb_table");
        // Enter on the focused "..." would open the chooser again; from the
        // method list it presses OK.
        u.Keys("alt+m Return");
    });
    EXPECT_STREQ(block_.emulationFileName, table.c_str());
    EXPECT_EQ(block_.method, CLRMETHOD_CUSTOM_EMULATION);
    EXPECT_EQ(block_.flags, static_cast<uint32_t>(CLRMETHOD_CUSTOM_EMULATION));
    EXPECT_STREQ(block_.srcProfileName, "");
    // The file opens, so the handle is made: an image the table reader cannot
    // take leaves the table zero rather than failing.
    EXPECT_EQ(r, CLR_SUCCESS);
    ASSERT_NE(handle_, nullptr);
    EXPECT_EQ(handle_->method, CLRMETHOD_CUSTOM_EMULATION);
    EXPECT_STREQ(handle_->emulationFileName, table.c_str());
}

TEST_F(DialogWindows, EscapeCancelsEvenOverAMissingOwner) {
    const ConversionParams before = block_;
    // An owner window id that names no window: the dialog is shown all the same.
    const int32_t r = Show(CLRDLG_CMYK, "CMYK color settings", [](User& u) {
        u.Keys("Down alt+t");
        u.Keys("Escape");
    }, reinterpret_cast<ClrWindow>(static_cast<uintptr_t>(0x3ffffff)));
    EXPECT_EQ(r, 0);
    EXPECT_EQ(handle_, nullptr);
    EXPECT_EQ(std::memcmp(&before, &block_, sizeof(before)), 0);
    EXPECT_EQ(white_.id, 7);
    EXPECT_EQ(cmyk_.gcr, 2);
}

// An application that runs GTK itself and owns a window: the dialog is
// transient for it. The CIELab dialog's first tab stop is OK, so Space at
// once presses it.
TEST_F(DialogWindows, LabDialogOverAnOwnerWindow) {
    gtk_disable_setlocale();
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    GtkWidget* owner = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(owner), "Owner");
    gtk_window_set_default_size(GTK_WINDOW(owner), 600, 500);
    gtk_widget_show(owner);
    while (gtk_events_pending()) gtk_main_iteration();
    static unsigned long ownerId;
    ownerId = gdk_x11_window_get_xid(gtk_widget_get_window(owner));
    const int32_t r = Show(CLRDLG_LAB, "CIELab color settings", [](User& u) {
        char expected[32];
        std::snprintf(expected, sizeof(expected), "0x%lx", ownerId);
        EXPECT_NE(u.Property("WM_TRANSIENT_FOR").find(expected), std::string::npos)
            << u.Property("WM_TRANSIENT_FOR") << " owner " << expected;
        u.Keys("space");
    }, reinterpret_cast<ClrWindow>(static_cast<uintptr_t>(ownerId)));
    EXPECT_EQ(r, CLR_SUCCESS);
    ASSERT_EQ(Zu_ClrIsValid(handle_), CLR_SUCCESS);
    EXPECT_EQ(handle_->srcSpace, CLRSPACE_LAB);
    EXPECT_EQ(handle_->dstSpace, CLRSPACE_RGB);
    EXPECT_EQ(handle_->method, CLRMETHOD_BUILTIN);
    EXPECT_EQ(block_.flags, static_cast<uint32_t>(CLRMETHOD_BUILTIN));
    gtk_widget_destroy(owner);
}

// Without a display the module cannot show anything: the call goes on as
// after OK at once and makes a built-in handle.
TEST(DialogWithoutDisplay, CreatesTheOpeningChoice) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    for (int32_t kind : {CLRDLG_CMYK, CLRDLG_LAB}) {
        WhitePoint white{7, 7.0, 7.0};
        CmykParams cmyk{1, 2, 3};
        ConversionParams block;
        std::memset(&block, 0x33, sizeof(block));
        block.whitePoint = &white;
        block.cmykParams = &cmyk;
        ClrHandle* handle = nullptr;
        ASSERT_EQ(Zu_ClrDlg(kind, nullptr, &handle, &block), CLR_SUCCESS);
        ASSERT_EQ(Zu_ClrIsValid(handle), CLR_SUCCESS);
        EXPECT_EQ(handle->method, CLRMETHOD_BUILTIN);
        EXPECT_EQ(handle->srcSpace, kind == CLRDLG_CMYK ? CLRSPACE_CMYK : CLRSPACE_LAB);
        EXPECT_EQ(block.method, CLRMETHOD_BUILTIN);
        EXPECT_EQ(block.flags, static_cast<uint32_t>(CLRMETHOD_BUILTIN));
        EXPECT_EQ(white.id, CLRWHITE_D50);
        EXPECT_EQ(cmyk.gcr, kind == CLRDLG_CMYK ? 250 : 2);
        Zu_ClrFree(handle);
    }
}

}  // namespace
