// Converter rows set against inaccessible pages, for tests that a vector
// path reads and writes nothing outside the pixels of each row: every row
// starts right after an inaccessible page or ends right before one, so that
// touching a byte before (or after) a row faults. The pad after each row
// spans the next inaccessible page; the accessible bytes around the rows
// hold a fill byte that can be checked afterwards. GuardPage is the single
// block form, for an image with its pads in one piece.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace zuclr::test {

class GuardedRows {
public:
    enum Edge { kRowStartsAtGuard, kRowEndsAtGuard };

    GuardedRows(size_t rowBytes, int rows, Edge edge, uint8_t fill)
        : page_(PageSize()), rowBytes_(rowBytes), rows_(rows), fill_(fill) {
        pagesPerRow_ = rowBytes == 0 ? 1 : (rowBytes + page_ - 1) / page_;
        stride_ = (pagesPerRow_ + 1) * page_;
        size_ = page_ + stride_ * static_cast<size_t>(rows);
        base_ = MapPages(size_);
        std::memset(base_, fill, size_);
        ProtectPage(base_);
        for (int k = 0; k < rows; ++k) ProtectPage(Region(k) + pagesPerRow_ * page_);
        offset_ = edge == kRowEndsAtGuard ? pagesPerRow_ * page_ - rowBytes : 0;
    }
    ~GuardedRows() { UnmapPages(base_, size_); }
    GuardedRows(const GuardedRows&) = delete;
    GuardedRows& operator=(const GuardedRows&) = delete;

    uint8_t* Row(int k) const { return Region(k) + offset_; }
    uint8_t* Data() const { return Row(0); }
    // The gap after each row, in bytes.
    int32_t Pad() const { return static_cast<int32_t>(stride_ - rowBytes_); }

    std::vector<uint8_t> Packed() const {
        std::vector<uint8_t> v(rowBytes_ * rows_);
        for (int k = 0; k < rows_; ++k)
            if (rowBytes_) std::memcpy(&v[rowBytes_ * k], Row(k), rowBytes_);
        return v;
    }
    void SetPacked(const std::vector<uint8_t>& v) {
        for (int k = 0; k < rows_; ++k)
            if (rowBytes_) std::memcpy(Row(k), &v[rowBytes_ * k], rowBytes_);
    }
    // Whether every accessible byte outside the rows still holds the fill.
    bool OutsideUntouched() const {
        for (int k = 0; k < rows_; ++k) {
            const uint8_t* r = Region(k);
            for (size_t i = 0; i < pagesPerRow_ * page_; ++i) {
                const bool inRow = i >= offset_ && i < offset_ + rowBytes_;
                if (!inRow && r[i] != fill_) return false;
            }
        }
        return true;
    }

private:
#if defined(_WIN32)
    static size_t PageSize() {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        return info.dwPageSize;
    }
    static uint8_t* MapPages(size_t size) {
        void* m = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        if (!m) throw std::runtime_error("VirtualAlloc failed");
        return static_cast<uint8_t*>(m);
    }
    void ProtectPage(uint8_t* p) const {
        DWORD old;
        if (!VirtualProtect(p, page_, PAGE_NOACCESS, &old))
            throw std::runtime_error("VirtualProtect failed");
    }
    static void UnmapPages(uint8_t* p, size_t) { VirtualFree(p, 0, MEM_RELEASE); }
#else
    static size_t PageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }
    static uint8_t* MapPages(size_t size) {
        void* m = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) throw std::runtime_error("mmap failed");
        return static_cast<uint8_t*>(m);
    }
    void ProtectPage(uint8_t* p) const {
        if (mprotect(p, page_, PROT_NONE) != 0) throw std::runtime_error("mprotect failed");
    }
    static void UnmapPages(uint8_t* p, size_t size) { munmap(p, size); }
#endif

    uint8_t* Region(int k) const { return base_ + page_ + stride_ * static_cast<size_t>(k); }

    size_t page_, rowBytes_;
    int rows_;
    uint8_t fill_;
    size_t pagesPerRow_ = 0, stride_ = 0, size_ = 0, offset_ = 0;
    uint8_t* base_ = nullptr;
};

// One block of n bytes, filled with fill or a copy of bytes, whose last
// byte is directly followed by an inaccessible page: any access past the
// end faults.
class GuardPage : public GuardedRows {
public:
    GuardPage(size_t n, uint8_t fill) : GuardedRows(n, 1, kRowEndsAtGuard, fill) {}
    explicit GuardPage(const std::vector<uint8_t>& bytes) : GuardPage(bytes.size(), 0) {
        SetPacked(bytes);
    }
};

}  // namespace zuclr::test
