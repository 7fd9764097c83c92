/*
 * Turns line-based template text into the dialog and control records that the dialog services
 * take. Each line is split into words, the first word picks the statement, and the others are read
 * as numbers, flag names looked up in tables, or quoted text. The words are only views into the
 * input, so text that has to outlive parsing is copied into the template's own pool. Parsing is a
 * single pass that stops at the first line it cannot accept; loading a resource just feeds the
 * found bytes into that pass.
 */
#include "dialogs/dialog_template.h"

#include <charconv>
#include <cstring>
#include <string_view>

#include "platform/resources.h"

namespace zuclr {
namespace {

struct Named {
    const char* name;
    uint32_t value;
};

constexpr Named kKinds[] = {
    {"label", ZU_CTL_LABEL},         {"group", ZU_CTL_GROUP},     {"edit", ZU_CTL_EDIT},
    {"button", ZU_CTL_BUTTON},       {"defbutton", ZU_CTL_DEFBUTTON},
    {"checkbox", ZU_CTL_CHECKBOX},   {"radio", ZU_CTL_RADIO},     {"droplist", ZU_CTL_DROPLIST},
    {"updown", ZU_CTL_UPDOWN},
};

constexpr Named kControlFlags[] = {
    {"tabstop", ZU_CS_TABSTOP},         {"group", ZU_CS_GROUP},
    {"sorted", ZU_CS_SORTED},           {"border", ZU_CS_BORDER},
    {"autohscroll", ZU_CS_AUTOHSCROLL}, {"auto", ZU_CS_AUTO},
    {"buddy", ZU_CS_BUDDY},             {"setbuddyint", ZU_CS_SETBUDDYINT},
    {"alignright", ZU_CS_ALIGNRIGHT},   {"arrowkeys", ZU_CS_ARROWKEYS},
    {"nothousands", ZU_CS_NOTHOUSANDS},
};

constexpr Named kDialogFlags[] = {
    {"modalframe", ZU_DS_MODALFRAME}, {"caption", ZU_DS_CAPTION}, {"sysmenu", ZU_DS_SYSMENU}};

// Exact, case-sensitive search. A miss leaves *value unset, so callers have to test the result
// before they use it.
template <size_t N>
bool Lookup(const Named (&table)[N], std::string_view word, uint32_t* value) {
    for (const Named& n : table) {
        if (word == n.name) {
            *value = n.value;
            return true;
        }
    }
    return false;
}

// Counts the statement word too. A control line spends 6 words on its kind, id, position and size,
// which leaves 18 for flags and text.
constexpr size_t kMaxWords = 24;

struct Words {
    std::string_view word[kMaxWords];
    // The quote marks are stripped from word, so this is the only thing that tells quoted text
    // from a bare flag name. Entries from n upwards are not set.
    bool quoted[kMaxWords];
    size_t n = 0;
    size_t size() const { return n; }
    std::string_view operator[](size_t i) const { return word[i]; }
};

// Splits a line into words; a double-quoted word may hold blanks and ends at
// the next quote. Returns false on an unterminated quote or too many words.
bool Split(std::string_view line, Words* w) {
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        if (line[i] == '"') {
            // Nothing escapes a quote inside quoted text. A quote in the middle of a bare word is
            // an ordinary character, because only a word's first character is tested.
            const size_t end = line.find('"', i + 1);
            if (end == std::string_view::npos) return false;
            if (w->n == kMaxWords) return false;
            w->word[w->n] = line.substr(i + 1, end - i - 1);
            w->quoted[w->n++] = true;
            i = end + 1;
        } else {
            size_t end = i;
            while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
            if (w->n == kMaxWords) return false;
            w->word[w->n] = line.substr(i, end - i);
            w->quoted[w->n++] = false;
            i = end;
        }
    }
    return true;
}

bool Number(std::string_view word, int32_t* value) {
    const char* end = word.data() + word.size();
    // from_chars accepts the minus sign that id -1 needs and reports overflow through ec. The p ==
    // end test rejects trailing characters, as in 12x.
    auto [p, ec] = std::from_chars(word.data(), end, *value);
    return ec == std::errc() && p == end;
}

// Copies a word into the pool as a NUL-terminated string; null when full.
const char* Keep(DialogTemplate* t, std::string_view word) {
    // The extra 1 is for the terminator. With 4090 bytes used, 6 are left: a 5-character word
    // fits, a 6-character one does not.
    if (word.size() + 1 > static_cast<size_t>(kDialogTextPool - t->poolUsed)) return nullptr;
    char* at = t->pool + t->poolUsed;
    std::memcpy(at, word.data(), word.size());
    at[word.size()] = 0;
    t->poolUsed += static_cast<int>(word.size()) + 1;
    return at;
}

}  // namespace

bool ParseDialogTemplate(const char* text, size_t size, int32_t resourceId, DialogTemplate* out) {
    out->count = 0;
    out->poolUsed = 0;
    out->tmpl = ZuDlgTemplate{};
    out->tmpl.resourceId = resourceId;
    bool haveSize = false, haveCaption = false;
    const std::string_view all(text, size);
    size_t pos = 0;
    while (pos < all.size()) {
        size_t eol = all.find('\n', pos);
        if (eol == std::string_view::npos) eol = all.size();
        std::string_view line = all.substr(pos, eol - pos);
        pos = eol + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        Words w;
        if (!Split(line, &w)) return false;
        // The size test has to come first, since quoted[0] is unset for a blank line. A line that
        // starts with a quoted "#" is not a comment.
        if (w.size() == 0 || (!w.quoted[0] && w[0].starts_with('#'))) continue;
        const std::string_view head = w[0];
        if (head == "DIALOG") {
            if (w.size() != 3 || !Number(w[1], &out->tmpl.cx) || !Number(w[2], &out->tmpl.cy))
                return false;
            haveSize = true;
        } else if (head == "CAPTION") {
            if (w.size() != 2 || !w.quoted[1]) return false;
            out->tmpl.caption = Keep(out, w[1]);
            if (!out->tmpl.caption) return false;
            haveCaption = true;
        } else if (head == "FONT") {
            if (w.size() != 3 || !Number(w[1], &out->tmpl.fontPoints) || !w.quoted[2])
                return false;
            out->tmpl.fontName = Keep(out, w[2]);
            if (!out->tmpl.fontName) return false;
        } else if (head == "STYLE") {
            for (size_t i = 1; i < w.size(); ++i) {
                uint32_t f;
                if (w.quoted[i] || !Lookup(kDialogFlags, w[i], &f)) return false;
                // Flags accumulate, so a template may spread them over several STYLE lines.
                out->tmpl.style |= f;
            }
        } else {
            uint32_t kind;
            if (!Lookup(kKinds, head, &kind) || w.size() < 6) return false;
            ZuDlgControl c{};
            c.kind = static_cast<int32_t>(kind);
            if (!Number(w[1], &c.id) || !Number(w[2], &c.x) || !Number(w[3], &c.y) ||
                !Number(w[4], &c.cx) || !Number(w[5], &c.cy))
                return false;
            // Controls that nobody needs to address can share id -1; any other id may occur once.
            for (int i = 0; i < out->count && c.id != -1; ++i)
                if (out->controls[i].id == c.id) return false;
            if (out->count == kMaxDialogControls) return false;
            const char* textPtr = nullptr;
            for (size_t i = 6; i < w.size(); ++i) {
                if (w.quoted[i]) {
                    // The text has to be the last word, so a flag after it fails the parse.
                    if (i + 1 != w.size()) return false;
                    textPtr = Keep(out, w[i]);
                    if (!textPtr) return false;
                    continue;
                }
                uint32_t f;
                if (!Lookup(kControlFlags, w[i], &f)) return false;
                c.style |= f;
            }
            // A control without text gets an empty string instead of null, and that literal takes
            // no pool space.
            c.text = textPtr ? textPtr : "";
            out->controls[out->count++] = c;
        }
    }
    if (!haveSize || !haveCaption) return false;
    if (!out->tmpl.fontName) out->tmpl.fontName = "";
    out->tmpl.controlCount = out->count;
    out->tmpl.controls = out->controls;
    return true;
}

bool LoadDialogTemplate(int32_t resourceId, DialogTemplate* out) {
    ResourceData res{};
    if (FindModuleResource("DLG", resourceId, &res) != 1) return false;
    // The resource bytes are needed only during this call, because Keep copies the strings that
    // the template refers to.
    return ParseDialogTemplate(reinterpret_cast<const char*>(res.data), res.size, resourceId, out);
}

}  // namespace zuclr
