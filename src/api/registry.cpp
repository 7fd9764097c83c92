/*
 * Tracks live handles in a doubly linked list of separately allocated nodes, so checking a stale
 * pointer never reads the record behind it. Nodes join at the newest end and leave by address or
 * from the oldest end. One lock covers each walk and relink, while nodes are allocated and freed
 * outside it.
 */
#include "api/registry.h"

#include <cstdlib>
#include <mutex>

#include "platform/lock.h"

namespace zuclr {
namespace {

struct HandleNode {
    HandleNode* next;  // next newer node
    HandleNode* prev;  // next older node
    ClrHandle* handle;
};

PlatformLock g_lock;
HandleNode* g_oldest = nullptr;
HandleNode* g_newest = nullptr;

HandleNode* FindLocked(const ClrHandle* handle) {
    for (HandleNode* n = g_oldest; n; n = n->next)
        if (n->handle == handle) return n;
    return nullptr;
}

// Needs g_lock held. A null neighbour marks an end of the list, so that end pointer moves instead;
// unlinking a sole node nulls both.
void UnlinkLocked(HandleNode* node) {
    if (node->prev) node->prev->next = node->next;
    else g_oldest = node->next;
    if (node->next) node->next->prev = node->prev;
    else g_newest = node->prev;
}

}  // namespace

bool RegisterHandle(ClrHandle* handle) {
    auto* node = static_cast<HandleNode*>(std::malloc(sizeof(HandleNode)));
    if (!node) return false;
    node->handle = handle;
    node->next = nullptr;
    std::lock_guard<PlatformLock> guard(g_lock);
    node->prev = g_newest;
    if (g_newest) g_newest->next = node;
    else g_oldest = node;
    g_newest = node;
    return true;
}

bool IsLiveHandle(const ClrHandle* handle) {
    if (!handle) return false;
    std::lock_guard<PlatformLock> guard(g_lock);
    // The answer holds only under the lock: another thread can unregister the handle right after.
    return FindLocked(handle) != nullptr;
}

bool UnregisterHandle(ClrHandle* handle) {
    HandleNode* node;
    {
        std::lock_guard<PlatformLock> guard(g_lock);
        node = FindLocked(handle);
        if (!node) return false;
        UnlinkLocked(node);
    }
    std::free(node);
    return true;
}

ClrHandle* TakeOldestHandle() {
    HandleNode* node;
    {
        std::lock_guard<PlatformLock> guard(g_lock);
        node = g_oldest;
        if (!node) return nullptr;
        UnlinkLocked(node);
    }
    ClrHandle* handle = node->handle;
    std::free(node);
    return handle;
}

}  // namespace zuclr
