/*
 * Hands out handles for type-erased objects and destroys each object through the deleter stored
 * beside it. A handle's low 16 bits index the slot vector, and Find accepts it only if repacking
 * the slot's present state gives the same value. Remove empties the slot and frees it for
 * AddErased, which grows the vector only when no freed slot is left.
 */
#include "core/handle_table.h"

#include <algorithm>
#include <functional>

namespace core {

namespace {
constexpr std::uint32_t kGenerationBits = 12;
constexpr std::uint32_t kGenerationMax = (1u << kGenerationBits) - 1;

Handle Pack(HandleKind kind, std::uint16_t generation, std::uint32_t slot) {
    return static_cast<Handle>((static_cast<std::uint32_t>(kind) << 28) |
                               (static_cast<std::uint32_t>(generation) << 16) | slot);
}
}  // namespace

Handle HandleTable::AddErased(HandleKind kind, void* object, Deleter deleter) {
    std::uint32_t index;
    if (!free_.empty()) {
        auto lowest = std::min_element(free_.begin(), free_.end());
        index = *lowest;
        free_.erase(lowest);
    } else {
        // At size 65536 the indices 1 to 65535 all exist. Add has already released the pointer, so
        // the object is deleted here or it would leak.
        if (slots_.size() > static_cast<size_t>(kMaxSlots)) {
            deleter(object);
            return -1;
        }
        index = static_cast<std::uint32_t>(slots_.size());
        slots_.emplace_back();
    }
    Slot& s = slots_[index];
    s.kind = kind;
    s.object = object;
    s.deleter = deleter;
    return Pack(kind, s.generation, index);
}

const HandleTable::Slot* HandleTable::Find(Handle h) const {
    if (h <= 0) return nullptr;
    const std::uint32_t v = static_cast<std::uint32_t>(h);
    const std::uint32_t index = v & 0xFFFF;
    if (index == 0 || index >= slots_.size()) return nullptr;
    const Slot& s = slots_[index];
    // A freed slot 1 at generation 1 packs to 0x00010001, a positive value, so the comparison
    // alone would accept it.
    if (s.kind == HandleKind::None || Pack(s.kind, s.generation, index) != h) return nullptr;
    return &s;
}

HandleKind HandleTable::KindOf(Handle h) const {
    const Slot* s = Find(h);
    return s ? s->kind : HandleKind::None;
}

bool HandleTable::Remove(Handle h) {
    if (!Find(h)) return false;
    const std::uint32_t index = static_cast<std::uint32_t>(h) & 0xFFFF;
    Slot& s = slots_[index];
    // Copied out so that the slot is already empty when the deleter runs: a lookup of h from a
    // destructor misses.
    void* object = s.object;
    Deleter deleter = s.deleter;
    s.kind = HandleKind::None;
    s.object = nullptr;
    s.deleter = nullptr;
    if (s.generation == kGenerationMax) {
        s.retired = true;  // never handed out again: its next generation would repeat a handle
    } else {
        ++s.generation;
        free_.push_back(static_cast<std::uint16_t>(index));
    }
    deleter(object);
    return true;
}

void HandleTable::Clear() {
    // Stops after index 1, as slot 0 holds no object.
    for (size_t i = slots_.size(); i-- > 1;) {
        Slot& s = slots_[i];
        if (s.kind == HandleKind::None) continue;
        Remove(Pack(s.kind, s.generation, static_cast<std::uint32_t>(i)));
    }
}

int HandleTable::LiveCount() const {
    return static_cast<int>(std::count_if(
        slots_.begin(), slots_.end(), [](const Slot& s) { return s.kind != HandleKind::None; }));
}

}  // namespace core
