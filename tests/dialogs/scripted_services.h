// Dialog services without a display: controls are plain records, and a test
// script plays the user (choosing list entries, clicking, typing, answering
// file choosers). Acting on a disabled or unknown control fails the test, as
// a real user could not do it.
#pragma once

#include <gtest/gtest.h>
#include <strings.h>

#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialog_services.h"

namespace zuclr::testing {

// Stands in for a modal dialog host by filling a service table whose entries work on an in-memory
// map of controls. A run enters through RunModal, which loads the map from the template, sends the
// dialog procedure its init message and then plays the script on the same thread. User actions
// change a control first and then send a command to the procedure, which calls back through the
// table into the same map. The script has to bring about an endDialog call before it returns, or
// the run is reported as a failure.
class ScriptedDialog {
public:
    struct Control {
        ZuDlgControl def{};
        bool enabled = true;
        std::string text;
        std::vector<std::string> items;
        // An index into items; -1 means nothing is selected.
        int selection = -1;
        bool checked = false;
        int low = 0, high = 0, pos = 0;
        // The most characters Type keeps; a negative value means no limit.
        int limit = -1;
    };
    struct ChooserRequest {
        std::string title, filterName, filterPattern, defaultExtension;
        int size;
    };

    // Played after the dialog's initialisation.
    std::function<void(ScriptedDialog&)> script;
    // When set, runModal reports that nothing could be shown.
    bool cannotShow = false;
    // Answers for the file choosers, in order; nullopt cancels.
    std::deque<std::optional<std::string>> chooserAnswers;

    // What happened.
    int runs = 0;
    ZuDlgTemplate shownTemplate{};
    std::vector<ChooserRequest> chooserRequests;
    // Keyed by control id. The records outlive the run, so a test can inspect them afterwards,
    // until the next shown run clears them.
    std::map<int, Control> controls;

    ScriptedDialog() {
        services_.size = sizeof(ZuDlgServices);
        // The table holds this object's own address, which is why copying is deleted below: a
        // copied table would still lead to the source object.
        services_.context = this;
        services_.runModal = &RunModal;
        services_.endDialog = [](ZuDialog* d, int32_t r) { Self(d)->Ended(r); };
        services_.enable = [](ZuDialog* d, int32_t id, int32_t on) { Self(d)->At(id).enabled = on; };
        services_.setText = [](ZuDialog* d, int32_t id, const char* t) { Self(d)->At(id).text = t; };
        services_.getText = [](ZuDialog* d, int32_t id, char* buf, int32_t size) {
            const std::string& t = Self(d)->At(id).text;
            // One byte is kept for the terminator, so size must be at least 1. The result is the
            // full length, not the copied one: "12345" with size 4 gives "123" and returns 5.
            const size_t n = std::min(t.size(), static_cast<size_t>(size - 1));
            std::memcpy(buf, t.data(), n);
            buf[n] = 0;
            return static_cast<int32_t>(t.size());
        };
        services_.limitText = [](ZuDialog* d, int32_t id, int32_t n) { Self(d)->At(id).limit = n; };
        services_.listAdd = [](ZuDialog* d, int32_t id, const char* t) {
            Control& c = Self(d)->At(id);
            size_t at = c.items.size();
            // A sorted list ignores case and puts an equal entry after those already there. Adding
            // "c" to "b", "D" stops at "D" and returns 1, so callers need the returned index
            // rather than the count of earlier additions.
            if (c.def.style & ZU_CS_SORTED) {
                at = 0;
                while (at < c.items.size() && strcasecmp(c.items[at].c_str(), t) <= 0) ++at;
            }
            c.items.insert(c.items.begin() + static_cast<long>(at), t);
            return static_cast<int32_t>(at);
        };
        services_.listSelect = [](ZuDialog* d, int32_t id, int32_t i) { Self(d)->At(id).selection = i; };
        services_.listSelection = [](ZuDialog* d, int32_t id) {
            return static_cast<int32_t>(Self(d)->At(id).selection);
        };
        services_.setCheck = [](ZuDialog* d, int32_t id, int32_t on) { Self(d)->SetChecked(id, on); };
        services_.isChecked = [](ZuDialog* d, int32_t id) {
            return static_cast<int32_t>(Self(d)->At(id).checked);
        };
        services_.upDownRange = [](ZuDialog* d, int32_t id, int32_t lo, int32_t hi) {
            Self(d)->At(id).low = lo;
            Self(d)->At(id).high = hi;
        };
        services_.upDownPos = [](ZuDialog* d, int32_t id, int32_t pos) { Self(d)->UpDownPos(id, pos); };
        services_.openFile = [](ZuDialog* d, const ZuFileChooser* f, char* name, int32_t size) {
            return Self(d)->OpenFile(f, name, size);
        };
    }
    ScriptedDialog(const ScriptedDialog&) = delete;
    ScriptedDialog& operator=(const ScriptedDialog&) = delete;

    const ZuDlgServices* services() const { return &services_; }

    // ---- the user's actions ----
    void Select(int id, int index) {
        Control& c = Usable(id);
        ASSERT_EQ(c.def.kind, ZU_CTL_DROPLIST);
        ASSERT_LT(index, static_cast<int>(c.items.size()));
        // Stored before the command is sent, because the procedure may read the selection while
        // handling it.
        c.selection = index;
        Send(id);
    }
    void SelectText(int id, const std::string& text) {
        Control& c = Usable(id);
        // With duplicate entries the first match is chosen.
        for (size_t i = 0; i < c.items.size(); ++i)
            if (c.items[i] == text) return Select(id, static_cast<int>(i));
        ADD_FAILURE() << "no entry " << text << " in list " << id;
    }
    void Click(int id) {
        Control& c = Usable(id);
        // The state changes before the command goes out, so the procedure already sees the new
        // check. A radio button that is clicked again stays on.
        if (c.def.kind == ZU_CTL_CHECKBOX) SetChecked(id, !c.checked);
        if (c.def.kind == ZU_CTL_RADIO) SetChecked(id, true);
        Send(id);
    }
    void Type(int id, const std::string& text) {
        Control& c = Usable(id);
        ASSERT_EQ(c.def.kind, ZU_CTL_EDIT);
        // Text over the limit is cut, as "12345" becomes "123" at limit 3. No command is sent for
        // typing.
        c.text = c.limit >= 0 && text.size() > static_cast<size_t>(c.limit) ? text.substr(0, c.limit)
                                                                             : text;
    }
    void Ok() { Click(1); }
    void Cancel() { Click(2); }
    // The window's close box: a command 2 from no button.
    void Close() { Send(2); }

    // ---- inspection ----
    Control& At(int id) {
        auto it = controls.find(id);
        if (it == controls.end()) {
            ADD_FAILURE() << "no control " << id;
            // Inserts a default record so that callers still get a valid reference after the
            // failure is logged.
            return controls[id];
        }
        return it->second;
    }
    bool Enabled(int id) { return At(id).enabled; }
    bool ended() const { return result_ != 0; }

private:
    // The dialog handle is this object's address under another type; AsDialog makes the opposite
    // cast, and the handle is never dereferenced as a ZuDialog here.
    static ScriptedDialog* Self(ZuDialog* d) { return reinterpret_cast<ScriptedDialog*>(d); }
    ZuDialog* AsDialog() { return reinterpret_cast<ZuDialog*>(this); }

    static int32_t RunModal(void* context, const ZuDlgTemplate* t, ClrWindow, ZuDlgProc proc,
                            void* user) {
        auto* self = static_cast<ScriptedDialog*>(context);
        // Counted before the cannotShow check, so refused attempts are included.
        ++self->runs;
        if (self->cannotShow) return ZU_DLG_NOT_SHOWN;
        self->shownTemplate = *t;
        self->controls.clear();
        // Controls with id -1 get no record and can't be addressed. The map must be filled before
        // the init message, since the procedure's service calls look controls up in it.
        for (int i = 0; i < t->controlCount; ++i)
            if (t->controls[i].id != -1) self->controls[t->controls[i].id].def = t->controls[i];
        self->proc_ = proc;
        self->user_ = user;
        // Clearing the last result lets one object serve several runs.
        self->result_ = 0;
        proc(self->AsDialog(), ZU_MSG_INIT, 0, user);
        if (self->script) self->script(*self);
        if (!self->result_) {
            ADD_FAILURE() << "the script ended without closing the dialog";
            return 2;
        }
        return self->result_;
    }

    // These checks don't stop the caller: the failure is recorded and the action still goes ahead.
    Control& Usable(int id) {
        Control& c = At(id);
        EXPECT_TRUE(c.enabled) << "control " << id << " is disabled";
        EXPECT_FALSE(ended()) << "the dialog has ended";
        return c;
    }
    void Send(int id) {
        // Once the dialog has ended, commands are dropped and the procedure is not called again.
        if (!ended()) proc_(AsDialog(), ZU_MSG_COMMAND, id, user_);
    }
    void Ended(int32_t r) {
        EXPECT_FALSE(ended()) << "ended twice";
        result_ = r;
    }
    void SetChecked(int id, bool on) {
        Control& c = At(id);
        c.checked = on;
        // Turning a radio button on clears every other one in the dialog, with no division into
        // groups. Turning one off leaves the rest alone.
        if (c.def.kind != ZU_CTL_RADIO || !on) return;
        for (auto& [other, oc] : controls)
            if (other != id && oc.def.kind == ZU_CTL_RADIO) oc.checked = false;
    }
    void UpDownPos(int id, int pos) {
        Control& c = At(id);
        c.pos = pos;
        // The buddy is taken to be the control whose id is one lower: position 7 on id 12 writes
        // "7" into control 11.
        if (c.def.style & ZU_CS_SETBUDDYINT) At(id - 1).text = std::to_string(pos);
    }
    int32_t OpenFile(const ZuFileChooser* f, char* name, int32_t size) {
        chooserRequests.push_back({f->title, f->filterName, f->filterPattern, f->defaultExtension, size});
        EXPECT_EQ(name[0], 0) << "the name buffer starts empty";
        if (chooserAnswers.empty()) {
            ADD_FAILURE() << "unexpected file chooser " << f->title;
            return 0;
        }
        std::optional<std::string> answer = chooserAnswers.front();
        chooserAnswers.pop_front();
        // The answer is already consumed here, even if it is a cancel or too long. The size
        // includes the terminator, so a size of 8 accepts at most 7 characters.
        if (!answer || answer->size() >= static_cast<size_t>(size)) return 0;
        std::memcpy(name, answer->c_str(), answer->size() + 1);
        return 1;
    }

    ZuDlgServices services_{};
    ZuDlgProc proc_ = nullptr;
    void* user_ = nullptr;
    // Zero means the dialog is still open; ended() relies on this.
    int32_t result_ = 0;
};

}  // namespace zuclr::testing
