// handle_table.h: the library's one table of resources.
//
// A handle packs kind, generation and slot: bits 28-30 kind, 16-27 generation, 0-15 slot. Slot 0
// is never used, so every live handle is positive. A lookup compares the whole value, so a stale
// handle misses even when its slot has been reused; a slot whose generation would wrap is retired
// instead of reused, so no handle value ever comes back.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace core {

using Handle = std::int32_t;

enum class HandleKind : std::uint8_t { None = 0, Image = 1, Shader = 2, Model = 3, Light = 4 };

class HandleTable {
public:
    static constexpr int kMaxSlots = 0xFFFF;  // slot 0 reserved

    template <class T>
    Handle Add(HandleKind kind, std::unique_ptr<T> object) {
        return AddErased(kind, object.release(), [](void* p) { delete static_cast<T*>(p); });
    }

    // The object behind a live handle of that kind, or null.
    template <class T>
    T* Get(Handle h, HandleKind kind) const {
        const Slot* s = Find(h);
        return (s && s->kind == kind) ? static_cast<T*>(s->object) : nullptr;
    }

    HandleKind KindOf(Handle h) const;  // None when the handle names nothing
    bool Remove(Handle h);              // false when the handle names nothing
    void Clear();                       // destroys every object, newest slot first
    int LiveCount() const;

    ~HandleTable() { Clear(); }

private:
    using Deleter = void (*)(void*);
    struct Slot {
        HandleKind kind = HandleKind::None;
        std::uint16_t generation = 0;  // 12 bits used
        bool retired = false;
        void* object = nullptr;
        Deleter deleter = nullptr;
    };

    Handle AddErased(HandleKind kind, void* object, Deleter deleter);
    const Slot* Find(Handle h) const;

    std::vector<Slot> slots_ = std::vector<Slot>(1);  // index 0 is the unused slot
    std::vector<std::uint16_t> free_;                 // freed slots, reused lowest-first
};

}  // namespace core
