// The malloc family of a test executable, defined over the C library's own
// allocator, so that every allocation of the code under test (the library's
// included, also when loaded with dlopen) goes through three hooks the test
// defines with its own policy:
//   bool FailAllocation();       // make this allocation return null
//   void OnAllocated(void* p);   // a block was made (p may be null)
//   void OnReleased(void* p);    // a block is freed or moved by realloc
// Include this header in exactly one source file of the executable.
#pragma once

#include <cerrno>
#include <cstddef>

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
