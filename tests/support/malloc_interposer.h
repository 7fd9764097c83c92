// The malloc family of a test executable, defined over the C library's own
// allocator, so that every allocation of the code under test (the library's
// included, also when loaded with dlopen) goes through three hooks the test
// defines with its own policy:
//   bool FailAllocation();       // make this allocation return null
//   void OnAllocated(void* p);   // a block was made (p may be null)
//   void OnReleased(void* p);    // a block is freed or moved by realloc
// Include this header in exactly one source file of the executable.
//
// On Windows the C runtime is a DLL that every module imports, so the hooks
// are put in the modules' import tables instead: the program's own at start
// and, through HookModule, a DLL the test loads.
#pragma once

#include <cerrno>
#include <cstddef>

#if defined(_WIN32)
#include <windows.h>

#include <cstdint>
#include <cstring>

namespace zuclr::test::alloc {
bool FailAllocation();
void OnAllocated(void* p);
void OnReleased(void* p);

namespace detail {
using MallocFn = void*(__cdecl*)(size_t);
using CallocFn = void*(__cdecl*)(size_t, size_t);
using ReallocFn = void*(__cdecl*)(void*, size_t);
using FreeFn = void(__cdecl*)(void*);
inline MallocFn g_malloc;
inline CallocFn g_calloc;
inline ReallocFn g_realloc;
inline FreeFn g_free;

inline void* __cdecl Malloc(size_t n) {
    if (FailAllocation()) return nullptr;
    void* p = g_malloc(n);
    OnAllocated(p);
    return p;
}
inline void* __cdecl Calloc(size_t a, size_t b) {
    if (FailAllocation()) return nullptr;
    void* p = g_calloc(a, b);
    OnAllocated(p);
    return p;
}
inline void* __cdecl Realloc(void* old, size_t n) {
    if (FailAllocation()) return nullptr;
    OnReleased(old);
    void* p = g_realloc(old, n);
    OnAllocated(p);
    return p;
}
inline void __cdecl Free(void* p) {
    if (p) OnReleased(p);
    g_free(p);
}

// The hook for an imported function name and, on first sight, the real
// function from the DLL it is imported from.
inline void* HookFor(const char* name, HMODULE crt) {
    auto real = [&](const char* n) { return reinterpret_cast<void*>(GetProcAddress(crt, n)); };
    if (std::strcmp(name, "malloc") == 0) {
        if (!g_malloc) g_malloc = reinterpret_cast<MallocFn>(real(name));
        return reinterpret_cast<void*>(&Malloc);
    }
    if (std::strcmp(name, "calloc") == 0) {
        if (!g_calloc) g_calloc = reinterpret_cast<CallocFn>(real(name));
        return reinterpret_cast<void*>(&Calloc);
    }
    if (std::strcmp(name, "realloc") == 0) {
        if (!g_realloc) g_realloc = reinterpret_cast<ReallocFn>(real(name));
        return reinterpret_cast<void*>(&Realloc);
    }
    if (std::strcmp(name, "free") == 0) {
        if (!g_free) g_free = reinterpret_cast<FreeFn>(real(name));
        return reinterpret_cast<void*>(&Free);
    }
    return nullptr;
}
}  // namespace detail

// Points the module's imports of malloc, calloc, realloc and free at the
// hooks. Returns how many import slots were changed.
inline int HookModule(HMODULE module) {
    auto* base = reinterpret_cast<uint8_t*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!dir.VirtualAddress) return 0;
    int changed = 0;
    for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
         d->Name; ++d) {
        HMODULE crt = GetModuleHandleA(reinterpret_cast<const char*>(base + d->Name));
        if (!crt || !d->OriginalFirstThunk) continue;
        auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            void* hook = detail::HookFor(reinterpret_cast<const char*>(byName->Name), crt);
            if (!hook) continue;
            DWORD old;
            VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), PAGE_READWRITE, &old);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(hook);
            VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), old, &old);
            ++changed;
        }
    }
    return changed;
}

namespace detail {
// The program's own imports, hooked before main.
inline const int g_programHooks = HookModule(GetModuleHandleW(nullptr));
}  // namespace detail
}  // namespace zuclr::test::alloc

#else

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);

namespace zuclr::test::alloc {
bool FailAllocation();
void OnAllocated(void* p);
void OnReleased(void* p);
}  // namespace zuclr::test::alloc

extern "C" void* malloc(size_t n) {
    if (zuclr::test::alloc::FailAllocation()) {
        errno = ENOMEM;  // as the C library's allocator does
        return nullptr;
    }
    void* p = __libc_malloc(n);
    zuclr::test::alloc::OnAllocated(p);
    return p;
}
extern "C" void* calloc(size_t a, size_t b) {
    if (zuclr::test::alloc::FailAllocation()) {
        errno = ENOMEM;  // as the C library's allocator does
        return nullptr;
    }
    void* p = __libc_calloc(a, b);
    zuclr::test::alloc::OnAllocated(p);
    return p;
}
extern "C" void* realloc(void* old, size_t n) {
    if (zuclr::test::alloc::FailAllocation()) {
        errno = ENOMEM;  // as the C library's allocator does
        return nullptr;
    }
    zuclr::test::alloc::OnReleased(old);
    void* p = __libc_realloc(old, n);
    zuclr::test::alloc::OnAllocated(p);
    return p;
}
extern "C" void free(void* p) {
    if (p) zuclr::test::alloc::OnReleased(p);
    __libc_free(p);
}

#endif
