// x_object.h: the object tree of a .x file, before any template gives it meaning.
//
// Each data object keeps its type, its optional name, its values in order (separators dropped,
// nested structures flattened, as the schema reader wants them) and its children, references
// included. Strings point into the file's bytes, which must outlive the tree.
//
// The tree is flat and packed, so that its size follows the file's and never a count it claims:
// nodes in file order (an object before its children, a subtree ending where `end` says), and
// every value of the file in one list of 5 bytes each (ValueList), an object's own values being
// its range with its children's ranges left out. The lists grow in blocks, never by copying.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/xfile/x_result.h"

namespace xfile {

// What a number can still become, decided once when it is read (see ClassifyNumber): the
// resolver asks a value for an unsigned integer, a float or a string and nothing else.
enum class ValueTag : std::uint8_t {
    Uint,       // a whole number in [0, 2^32): both an integer and the float nearest to it
    Float,      // any other finite number a float can hold; the payload is that float's bits
    NegZero,    // -0 (and -0.0): reads as the integer 0 and as the float -0
    NonFinite,  // NaN, infinities and anything beyond a float's range
    String,     // strings and bare words; the payload indexes XDocument::strings
};

struct XValue {
    ValueTag tag = ValueTag::Uint;
    std::uint32_t payload = 0;
};

// The tag and payload a number read as a double becomes.
XValue ClassifyNumber(double number);

// A list that grows in blocks of 2^shift entries and never moves what it holds. The block size
// is chosen from the file's size, so a small file is not charged for large blocks.
template <typename T>
class BlockList {
public:
    explicit BlockList(unsigned shift) : shift_(shift), mask_((std::size_t(1) << shift) - 1) {}

    std::size_t size() const { return size_; }
    std::size_t BlockMask() const { return mask_; }
    T& operator[](std::size_t i) { return blocks_[i >> shift_][i & mask_]; }
    const T& operator[](std::size_t i) const { return blocks_[i >> shift_][i & mask_]; }
    // The next free slots of the current block (at least one), for a caller that fills many.
    T* Room(std::size_t& room) {
        if ((size_ >> shift_) == blocks_.size()) Grow();
        room = mask_ + 1 - (size_ & mask_);
        return &blocks_[size_ >> shift_][size_ & mask_];
    }
    void Commit(std::size_t n) { size_ += n; }
    const T* BlockOf(std::size_t i) const { return blocks_[i >> shift_].get(); }

    T& push_back(const T& v) {
        if ((size_ >> shift_) == blocks_.size()) Grow();
        T& slot = blocks_[size_ >> shift_][size_ & mask_];
        slot = v;
        ++size_;
        return slot;
    }

private:
    void Grow() { blocks_.push_back(std::make_unique_for_overwrite<T[]>(mask_ + 1)); }

    std::vector<std::unique_ptr<T[]>> blocks_;
    std::size_t size_ = 0;
    unsigned shift_;
    std::size_t mask_;
};

// The block size, as a power of two, for a list of at most about `most` entries: the next power
// of two, kept between 2^low and 2^high.
inline unsigned BlockShift(std::size_t most, unsigned low, unsigned high) {
    unsigned shift = low;
    while (shift < high && (std::size_t(1) << shift) < most) ++shift;
    return shift;
}

// Every value of a file: the tags and the payloads in lists of their own, 5 bytes a value.
class ValueList {
public:
    explicit ValueList(unsigned shift) : tags_(shift), payloads_(shift) {}

    std::size_t size() const { return payloads_.size(); }
    std::size_t BlockMask() const { return payloads_.BlockMask(); }
    // The blocks holding value i; i & BlockMask() indexes them.
    const ValueTag* TagBlock(std::size_t i) const { return tags_.BlockOf(i); }
    const std::uint32_t* PayloadBlock(std::size_t i) const { return payloads_.BlockOf(i); }
    // Room for up to `room` values written straight into the blocks, then Commit.
    std::size_t Room(ValueTag*& tags, std::uint32_t*& payloads) {
        std::size_t room = 0;
        tags = tags_.Room(room);
        payloads = payloads_.Room(room);
        return room;
    }
    void Commit(std::size_t n) {
        tags_.Commit(n);
        payloads_.Commit(n);
    }
    XValue operator[](std::size_t i) const { return {tags_[i], payloads_[i]}; }
    void push_back(XValue v) {
        tags_.push_back(v.tag);
        payloads_.push_back(v.payload);
    }

private:
    BlockList<ValueTag> tags_;
    BlockList<std::uint32_t> payloads_;
};

struct XNode {
    std::string_view type;         // template name; empty for a reference
    std::string_view name;         // object name, or the name a reference points at
    std::uint32_t where = 0;       // byte offset of the object's start in the file
    std::uint32_t end = 0;         // index of the first node after this subtree
    std::uint32_t valueBegin = 0;  // this subtree's values, children's included
    std::uint32_t valueEnd = 0;
    std::uint32_t ownValues = 0;  // the values that are this object's own
    bool isReference = false;
};

struct XDocument {
    // A text value takes at least 2 bytes, an object 3.
    explicit XDocument(std::size_t fileSize)
        : nodes(BlockShift(fileSize / 64, 4, 10)),
          values(BlockShift(fileSize / 8, 8, 14)),
          strings(BlockShift(fileSize / 64, 4, 10)) {}

    BlockList<XNode> nodes;  // objects in file order, children after their parent
    ValueList values;
    BlockList<std::string_view> strings;
    std::vector<std::string_view> templates;  // names of the templates the file declares

    // Top-level objects are visited from 0, each followed by nodes[i].end; children of node i
    // from i + 1 up to nodes[i].end the same way.
};

struct XTreeOptions {
    int maxDepth = 128;  // deeper nesting is refused
};

struct XTreeError {
    XResult result = XResult::Ok;
    std::uint32_t where = 0;
    const char* whereUnit = "line";
    std::string detail;
};

// `data` is the whole file, header included; the encoding comes from the header.
XResult ReadObjectTree(const std::uint8_t* data, std::size_t size, bool binary, int floatBits,
                       const XTreeOptions& options, XDocument& out, XTreeError& error);

}  // namespace xfile
