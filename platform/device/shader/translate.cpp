// translate.cpp: from a validated Program to the executor's op list (see translate.h).
#include "device/shader/translate.h"

#include <algorithm>
#include <cstdio>

namespace dev::shader {

namespace {

// Turns each instruction into one or more ops whose operands are already resolved to rows of a
// flat register file, then shortens the op list. Run walks the program once: declarations and
// literal constants fill the output's tables, everything else goes through Emit, and calls are
// patched when all labels are known. The passes over the straight-line start come next, in a fixed
// order, because each relies on what the previous one left. FinishIo then derives the input and
// output description from the writes seen on the way, and Translate computes byte offsets and
// gather slots last, when no operand will change any more.
constexpr std::uint32_t kSign = 0x80000000u;

// One open block on the stack that Flow keeps. The else records its index in middle, which makes a
// second else fail and tells endif whether to patch the else or the opening op; loops leave it at
// -1.
struct FlowEntry {
    Kind kind;        // IfUniform, IfLanes, Rep, Loop
    int open;         // op index of the opening op
    int middle = -1;  // op index of the else
};

// Instructions whose result channel c depends on channel c of each source alone.
bool ComponentWise(Kind kind) {
    // Three decisions rest on this list: which source channels count as read, whether a kernel may
    // write directly, and whether a write mask may be narrowed. A kind that mixes channels must
    // stay out of it, or a component it needs could be treated as unread and its write removed.
    switch (kind) {
        case Kind::Mov:
        case Kind::Add:
        case Kind::Mul:
        case Kind::Mad:
        case Kind::Min:
        case Kind::Max:
        case Kind::Slt:
        case Kind::Sge:
        case Kind::Abs:
        case Kind::Frc:
        case Kind::Lrp:
        case Kind::Cmp:
            return true;
        default:
            return false;
    }
}

// Whether a later channel of `op` reads a component of its own destination that an earlier
// channel writes.
bool ReadsOwnEarlierWrite(const Op& op) {
    // Each source is checked on its own, with channels taken in the order x to w. For mov r0.xy,
    // r0.yx the y channel reads r0.x after x was written, so the answer is true; for mov r0.xy,
    // r0.xy each channel reads only what it is about to write, so it is false.
    for (int k = 0; k < op.srcCount; ++k) {
        const SrcOp& s = op.src[k];
        std::uint8_t writtenBefore = 0;
        for (int c = 0; c < 4; ++c) {
            if (!(op.dst.mask & (1u << c))) continue;
            if (s.reg[c] == op.dst.reg && (writtenBefore & (1u << s.comp[c]))) return true;
            writtenBefore |= std::uint8_t(1u << c);
        }
    }
    return false;
}

// Whether a kernel may write its result straight into the destination channel by channel:
// a component-wise instruction must not read, in a later channel, a component of its own
// destination that an earlier channel already wrote (mov r0.xy, r0.yx). Kernels that compute a
// whole lane group before writing are always safe.
bool DirectWriteSafe(const Op& op) {
    // A relative destination has no fixed register to write to, so it is ruled out before the kind
    // is looked at.
    if (op.dst.relative || op.dst.reg == kResultReg) return false;
    if (ComponentWise(op.kind)) return !ReadsOwnEarlierWrite(op);
    switch (op.kind) {
        case Kind::Dp3:
        case Kind::Dp4:
        case Kind::Dp2Add:
        case Kind::Rcp:
        case Kind::Rsq:
        case Kind::Nrm:
        case Kind::Exp:
        case Kind::Log:
        case Kind::Pow:
            return true;
        default:
            return false;
    }
}

class Translator {
public:
    // Keeps references to all three objects, so they must outlive the translator. The results are
    // built up in place in the caller's Translated.
    Translator(const Program& p, Translated& t, std::string& e, bool rewrite)
        : prog_(p), out_(t), error_(e), rewrite_(rewrite) {
        isPixel_ = p.type == ShaderType::Pixel;
        std::fill(std::begin(constReg_), std::end(constReg_), 0);
    }

    int Run();

private:
    // Returns -1 so that callers can write return Fail(...). The text names the token offset of
    // the instruction and is cut at the buffer's size if it is too long. Errors that belong to no
    // single instruction are written to error_ directly.
    int Fail(const Instruction& in, const char* what) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "token %u: %s", unsigned(in.tokenOffset), what);
        error_ = buf;
        return -1;
    }
    int MapReg(RegType type, std::uint32_t index, bool write, bool& ok);
    int ConstReg(std::uint32_t index);
    bool MakeSrc(const SrcParam& s, int slot, SrcOp& out);
    bool MakeDst(const DstParam& d, DstOp& out);
    int Declare(const Instruction& in);
    int Emit(const Instruction& in);
    int EmitMatrix(const Instruction& in, int rows, bool four);
    int Flow(const Instruction& in, Op& op);
    void NoteOutputWrite(const DstParam& d);
    int FinishIo();

    const Program& prog_;
    Translated& out_;
    std::string& error_;
    // When false, the passes that forward, narrow and hoist are skipped; the search for temps to
    // clear still runs, since the result depends on it.
    bool rewrite_ = true;
    bool isPixel_ = false;
    // Register given to each c#, or 0 while it has none.
    std::uint16_t constReg_[kVertexConstants];
    // Blocks open at the current instruction, innermost last. It must be empty at a label and at
    // the end of the program.
    std::vector<FlowEntry> flow_;
    // Op index of each label, -1 until it is defined. Its size is also the limit for label
    // numbers.
    std::vector<int> labelOp_ = std::vector<int>(2048, -1);
    std::vector<std::pair<int, std::uint32_t>> calls_;  // op index, label
    // Components written to each output so far, indexed by register minus kOutBase. Pixel colours
    // and depth use the same array as vertex outputs; FinishIo reads it according to the program
    // type.
    std::uint8_t outMask_[kOutCount] = {};
};

// Hands out a register the first time a constant is asked for, so only constants the program names
// take up room. If registerCount is n and c5 is read before c2, c5 gets n and c2 gets n + 1, and
// constSlots records both pairs. Later requests return the same register; an index out of range
// gives -1.
int Translator::ConstReg(std::uint32_t index) {
    if (index >= kVertexConstants) return -1;
    if (constReg_[index] == 0) {
        constReg_[index] = std::uint16_t(out_.registerCount++);
        out_.constSlots.push_back({std::uint16_t(index), constReg_[index]});
    }
    return constReg_[index];
}

// Finds the register file row for a program register, checking that the register exists in this
// kind of program. Failure is reported through ok, since the returned 0 alone does not tell it
// from a row number. The call has side effects: a constant may be given a register, and a misc
// register is marked as used.
int Translator::MapReg(RegType type, std::uint32_t index, bool write, bool& ok) {
    ok = true;
    const bool vs3 = !isPixel_ && prog_.major >= 3;
    switch (type) {
        case RegType::Temp:
            if (index >= std::uint32_t(kMaxTemps)) break;
            return kTempBase + int(index);
        case RegType::Input:
            if (index >= 16) break;
            return kInputBase + int(index);
        case RegType::Addr:  // t# in pixel programs; a0 is handled by its users
            if (!isPixel_ || index >= 8) break;
            return kTexBase + int(index);
        case RegType::Const:
            // Constants have no write path here: the only values a program gives them come from
            // def, which Run handles apart.
            if (write) break;
            if (int r = ConstReg(index); r >= 0) return r;
            break;
        case RegType::RastOut:
            if (isPixel_ || index > 2) break;
            // The index is added to kOutPos, so the rasterizer outputs have to lie next to each
            // other in the order of their register numbers.
            return kOutBase + kOutPos + int(index);
        case RegType::AttrOut:
            if (isPixel_ || index > 1) break;
            return kOutBase + kOutColor0 + int(index);
        case RegType::Output:
            if (isPixel_) break;
            // The same register type has two meanings. From version 3 on it is o#, one of twelve
            // outputs numbered directly; before that it is a texture coordinate output, so index 2
            // lands on kOutTex0 + 2.
            if (vs3) {
                if (index >= 12) break;
                return kOutBase + int(index);
            }
            if (index >= 8) break;
            return kOutBase + kOutTex0 + int(index);
        case RegType::ColorOut:
            if (!isPixel_ || index >= 4) break;
            return kOutBase + int(index);
        case RegType::DepthOut:
            if (!isPixel_ || index != 0) break;
            return kOutBase + kOutDepth;
        case RegType::MiscType:
            // Marking the register as used happens here, so a mere declaration is enough to set
            // the flag.
            if (!isPixel_ || index > 1) break;
            (index == 0 ? out_.usesVPos : out_.usesVFace) = true;
            return kMiscBase + int(index);
        default:
            break;
    }
    ok = false;
    return 0;
}

// Registers read by their instructions (b#, i#, s#, p0, labels, aL), not as float lanes.
bool ReadByItsInstruction(RegType type) {
    // Operands of these types keep only their type, index and swizzle. MakeSrc leaves their reg
    // and comp unset, so a pass must not look at those fields.
    switch (type) {
        case RegType::ConstBool:
        case RegType::ConstInt:
        case RegType::Sampler:
        case RegType::Predicate:
        case RegType::Label:
        case RegType::Loop:
            return true;
        default:
            return false;
    }
}

// Fills a source in two layers: the operand as written (type, index, swizzle, relative part) and,
// for operands read as float lanes, the register and component behind each channel. The slot is
// the operand's position in the instruction, which gives each relative operand a scratch register
// of its own. Returns false for an operand that cannot be read.
bool Translator::MakeSrc(const SrcParam& s, int slot, SrcOp& out) {
    out.type = s.type;
    out.index = s.index;
    for (int c = 0; c < 4; ++c) out.swizzle[c] = s.swizzle[c] & 3;
    out.relative = s.relative;
    out.relType = s.relType;
    out.relComponent = s.relComponent & 3;
    // Modifiers become bit masks, the AND applied before the XOR. For AbsNeg, 2.0 (0x40000000) and
    // -2.0 (0xC0000000) both become 0x40000000 after the AND and 0xC0000000 after the XOR.
    // ForwardMoves depends on this order when it joins two modifiers.
    switch (s.mod) {
        case SrcMod::None:
            break;
        case SrcMod::Neg:
            out.xorMask = kSign;
            break;
        case SrcMod::Abs:
            out.andMask = ~kSign;
            break;
        case SrcMod::AbsNeg:
            out.andMask = ~kSign;
            out.xorMask = kSign;
            break;
        case SrcMod::Not:
            out.negate = true;
            break;
        default:
            return false;  // 1.x modifiers never reach us from the reader
    }
    if (ReadByItsInstruction(s.type)) return true;
    if (s.relative) {
        // Only constants and inputs can be indexed on reading. The passes rely on this: a relative
        // read cannot touch a temp, so they may ignore it.
        if (s.type != RegType::Const && s.type != RegType::Input) return false;
        if (s.relType == RegType::Addr) out_.usesA0 = true;
        if (s.relType != RegType::Addr && s.relType != RegType::Loop) return false;
        // The row is not known until the program runs, so the channels point at the operand's
        // scratch register in plain x, y, z, w order. The swizzle stays in out.swizzle, from where
        // Translate builds the gather key.
        for (int c = 0; c < 4; ++c) {
            out.reg[c] = std::uint16_t(kSrcScratchBase + slot);
            out.comp[c] = std::uint8_t(c);
        }
        return true;
    }
    bool ok;
    int reg = MapReg(s.type, s.index, false, ok);
    if (!ok) return false;
    for (int c = 0; c < 4; ++c) {
        out.reg[c] = std::uint16_t(reg);
        out.comp[c] = out.swizzle[c];
    }
    // Uniform means that all lanes see the same value, which holds for a constant with a fixed
    // index.
    out.uniform = s.type == RegType::Const;
    return true;
}

// The channels of source k that can reach the result: a component-wise instruction's own write
// mask, x, y and z for dp3, x and y for dp2add's first two, x, y and z for nrm and w where it
// writes w; every channel for the rest.
std::uint8_t ChannelsRead(const Op& op, int k) {
    // Bits stand for channels after the swizzle, not for register components. With mask 0x2 and
    // swizzle .xxxx the channel read is y, and s.comp[1] says that it takes component x.
    if (ComponentWise(op.kind)) return op.dst.mask;
    switch (op.kind) {
        case Kind::Dp3:
            return 0x7;
        case Kind::Nrm:
            return std::uint8_t(0x7 | (op.dst.mask & 0x8));
        case Kind::Dp2Add:
            // The third source is a single number added to the sum, taken from the x channel.
            return k < 2 ? 0x3 : 0x1;
        // Claiming too many channels costs at most a missed shortening, while claiming too few
        // would let a pass remove a write that is still needed. A kind not handled above therefore
        // counts as reading all four.
        default:
            return 0xF;
    }
}

// Which temp components a batch may read before writing them. In the straight-line start of the
// main program every lane runs every instruction, so an unpredicated write there settles its
// components; after the first flow-control instruction nothing is settled any more.
// The same holds for outputs: one written in the straight-line start needs no starting value.
void FindTempsToClear(Translated& t) {
    // The extra entry beyond kMaxTemps leaves room for the scratch temp that matrix instructions
    // use.
    std::uint8_t written[kMaxTemps + 1] = {}, needed[kMaxTemps + 1] = {},
                                     outWritten[kOutCount] = {};
    bool straight = true;
    auto isTemp = [](int reg) { return reg >= kTempBase && reg <= kTempBase + kScratchTemp; };
    auto isOut = [](int reg) { return reg >= kOutBase && reg < kOutBase + kOutCount; };
    for (const Op& op : t.ops) {
        // Kinds from IfUniform on are flow control, so this comparison relies on the order of the
        // enum. The flag never goes back to true, because later ops may run for some lanes only,
        // or not at all.
        if (op.kind >= Kind::IfUniform) straight = false;
        // Sources are looked at before the destination is recorded, as an op reads before it
        // writes. With add r0.x, r0.x, c0 as the first op, r0.x is needed although the same op
        // writes it.
        for (int k = 0; k < op.srcCount; ++k) {
            const SrcOp& s = op.src[k];
            if (s.relative) continue;
            const std::uint8_t read = ChannelsRead(op, k);
            for (int c = 0; c < 4; ++c)
                if ((read & (1u << c)) && isTemp(s.reg[c]) &&
                    !(written[s.reg[c] - kTempBase] & (1u << s.comp[c])))
                    needed[s.reg[c] - kTempBase] |= std::uint8_t(1u << s.comp[c]);
        }
        const bool writesDst =
            op.kind < Kind::MovA || (op.kind >= Kind::Dsx && op.kind <= Kind::TexLdd);
        // A predicated write may leave the old value in some lanes, so it does not settle a
        // component.
        if (straight && writesDst && !op.predicated && !op.dst.relative) {
            std::uint8_t mask = op.dst.mask;
            // Crs produces x, y and z, and SinCos x and y, whatever else the mask names. Counting
            // the rest as written would leave those components without a starting value.
            if (op.kind == Kind::Crs) mask &= 0x7;
            if (op.kind == Kind::SinCos) mask &= 0x3;
            if (isTemp(op.dst.reg)) written[op.dst.reg - kTempBase] |= mask;
            if (isOut(op.dst.reg)) outWritten[op.dst.reg - kOutBase] |= mask;
        }
    }
    // The components not settled are the ones to initialise: an output with only x, y and z
    // written (0x7) gets 0x8.
    for (int r = 0; r < kOutCount; ++r) t.initOutputs[r] = std::uint8_t(~outWritten[r] & 0xF);
    for (int r = 0; r <= kMaxTemps; ++r)
        if (needed[r]) t.clearTemps.push_back({std::uint16_t(kTempBase + r), needed[r]});
}

// Whether a source is read as float lanes through its reg/comp channels (and not by index, as
// b#, i#, p0, s#, labels and relative reads are).
bool LaneSource(const Translated& t, const SrcOp& s) {
    if (s.relative || ReadByItsInstruction(s.type)) return false;
    switch (s.type) {
        case RegType::Addr:
            return t.info.type == ShaderType::Pixel;  // t#; a0 in a vertex program
        default:
            return true;
    }
}

bool WritesDst(const Op& op) {
    // The answer rests on the order of Kind's values, so a new kind has to be placed to match. The
    // mask alone does not tell: Emit also stores one for mova, setp and texkill, whose dst.reg is
    // left unset.
    return op.kind < Kind::MovA || (op.kind >= Kind::Dsx && op.kind <= Kind::TexLdd);
}

// Jumps all lie past the straight-line start, as do their targets: dropping ops there only
// moves the targets down.
void DropStraightOps(std::vector<Op>& ops, const std::vector<bool>& dropped) {
    // Compacts the list in place, keeping the order. The vector dropped holds one flag per op, and
    // flags may be set only before the first flow-control op; otherwise one fixed shift would not
    // suit all targets.
    std::int32_t removed = 0;
    std::size_t w = 0;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        if (dropped[i]) {
            ++removed;
            continue;
        }
        ops[w++] = ops[i];
    }
    if (!removed) return;
    ops.resize(w);
    // Each jump moves by the full count: with two ops dropped, a target of 7 becomes 5. A negative
    // target means that the op does not jump.
    for (Op& op : ops)
        if (op.target >= 0) op.target -= removed;
}

// A mov between temps or from a constant or input costs a whole kernel per batch, yet each later
// reader may take the moved component where the mov took it from: the bits are the same (a mov
// copies bits, a modifier is bit arithmetic that composes). Readers in the straight-line start of
// the program read the source directly, and a mov none of whose components is read any more is
// dropped. Only the straight-line start is looked at: every lane runs each of its instructions,
// so a component's value is settled by the last write before the reader.
void ForwardMoves(Translated& t) {
    constexpr std::size_t kLookAhead = 4096;  // bounds the work on very long programs
    std::vector<Op>& ops = t.ops;
    std::size_t straightEnd = 0;
    while (straightEnd < ops.size() && ops[straightEnd].kind < Kind::IfUniform) ++straightEnd;
    // The whole program is straight-line: a temp component is never read after the last op.
    const bool straightProgram =
        straightEnd + 1 == ops.size() && ops[straightEnd].kind == Kind::End;
    // Maps a register back to its c# number, -1 for registers that hold no constant, so that a
    // forwarded source can be recognised as a plain constant.
    std::vector<std::int16_t> constIndex(std::size_t(t.registerCount), -1);
    for (const ConstSlot& s : t.constSlots) constIndex[s.reg] = std::int16_t(s.index);
    std::vector<bool> dropped(ops.size(), false);
    for (std::size_t i = 0; i < straightEnd; ++i) {
        // Movs are taken in program order and an earlier one may already have rewritten this one,
        // so chains collapse. After mov r1, r0 and mov r2, r1, the second mov reads r0 by the time
        // its own readers are looked at.
        const Op& mov = ops[i];
        // A predicated mov writes only some lanes and a saturating one changes the value, so
        // neither is a plain copy. Outputs are left alone since they are read after the program
        // ends.
        if (mov.kind != Kind::Mov || mov.predicated || mov.dst.relative || mov.dst.saturate ||
            mov.dst.reg > kTempBase + kScratchTemp)
            continue;
        const SrcOp& from = mov.src[0];
        if (!LaneSource(t, from)) continue;
        bool selfRead = false;
        // With mov r0.xy, r0.yx the original value is gone once the mov has run, so no later
        // reader could fetch it from the source.
        for (int c = 0; c < 4; ++c) selfRead = selfRead || from.reg[c] == mov.dst.reg;
        if (selfRead) continue;
        const bool modified = from.andMask != 0xFFFFFFFFu || from.xorMask != 0;
        const std::uint16_t reg = mov.dst.reg;
        // Components of the destination that still hold the mov's value and whose source component
        // is still unchanged. Only these may be forwarded; the scan ends when none is left.
        std::uint8_t valid = mov.dst.mask;
        // Set once some later reader may still need the mov's own result, which rules out dropping
        // it.
        bool keep = false;
        std::size_t j = i + 1;
        for (; j < straightEnd && j < i + kLookAhead && valid; ++j) {
            Op& op = ops[j];
            bool changed = false;
            for (int k = 0; k < op.srcCount; ++k) {
                SrcOp& s = op.src[k];
                if (!LaneSource(t, s)) continue;
                const std::uint8_t read = ChannelsRead(op, k);
                // A hit is a channel that takes its value from this mov, whether or not the op
                // uses that channel. A miss is a channel the op does use that comes from
                // elsewhere.
                std::uint8_t hits = 0, misses = 0;
                for (int c = 0; c < 4; ++c) {
                    const bool ours = s.reg[c] == reg && (valid & (1u << s.comp[c]));
                    if (ours)
                        hits |= std::uint8_t(1u << c);
                    else if (read & (1u << c))
                        misses |= std::uint8_t(1u << c);
                }
                if (!hits) continue;
                // A modifier applies to a whole source: the reader takes it over only when
                // every channel it reads comes from this mov.
                if (modified && (misses || !(hits & read))) {
                    // A source has one pair of masks for all four channels, so a mov of -r0 cannot
                    // be merged into a source that also reads an unrelated register. That reader
                    // stays as it is and the mov has to remain for it.
                    if (hits & read) keep = true;
                    continue;
                }
                // The reader's component selects the channel of the mov. After mov r1.xy, c3.zw, a
                // read of r1.y has comp 1, so it takes from.comp[1], which is c3.w.
                for (int c = 0; c < 4; ++c) {
                    if (!(hits & (1u << c))) continue;
                    const int comp = s.comp[c];
                    s.reg[c] = from.reg[comp];
                    s.comp[c] = from.comp[comp];
                }
                if (modified) {
                    // Channels it does not read follow the mov's source too: their values
                    // are never seen.
                    for (int c = 0; c < 4; ++c)
                        if (!(read & (1u << c))) {
                            s.reg[c] = from.reg[c];
                            s.comp[c] = from.comp[c];
                        }
                    // Joins the mov's masks with the reader's, the mov's applied first. If the mov
                    // negates and the reader takes the absolute value, the sign bit is cleared
                    // from the XOR mask and the result is a plain absolute value; two negations
                    // cancel out. The XOR line must come first, as it needs the reader's andMask
                    // before it is changed.
                    s.xorMask = (from.xorMask & s.andMask) ^ s.xorMask;
                    s.andMask &= from.andMask;
                }
                // Every channel on one constant: the source is that c# again, uniform.
                bool oneConst = constIndex[s.reg[0]] >= 0;
                for (int c = 1; c < 4; ++c) oneConst = oneConst && s.reg[c] == s.reg[0];
                if (oneConst) {
                    s.type = RegType::Const;
                    s.index = std::uint32_t(constIndex[s.reg[0]]);
                    s.uniform = true;
                    for (int c = 0; c < 4; ++c) s.swizzle[c] = s.comp[c];
                } else {
                    // The channels now come from different registers or from one that is not a
                    // constant, so the operand can no longer be described by a single c# number.
                    s.uniform = false;
                    if (s.type == RegType::Const) s.type = RegType::Temp;
                }
                changed = true;
            }
            // Forwarding may make an op read its own destination. After mov r1.xy, r0.yx, the op
            // add r0.xy, r1, c0 becomes a read of r0.yx, and writing it channel by channel would
            // spoil the y result.
            if (changed) op.direct = DirectWriteSafe(op);
            if (op.dst.relative) break;  // o#[aL]: an output the scan cannot name
            if (!WritesDst(op)) continue;
            std::uint8_t mask = op.dst.mask;
            if (op.kind == Kind::Crs) mask &= 0x7;
            if (op.kind == Kind::SinCos) mask &= 0x3;
            // Done after the sources were rewritten, because this op still reads the values from
            // before its own write.
            for (int c = 0; c < 4; ++c) {
                if (!(valid & (1u << c))) continue;
                if (op.dst.reg == reg && (mask & (1u << c))) {
                    // A predicated write leaves the mov's value in some lanes.
                    if (op.predicated) keep = true;
                    valid = std::uint8_t(valid & ~(1u << c));
                } else if (op.dst.reg == from.reg[c] && (op.dst.mask & (1u << from.comp[c]))) {
                    // The source changes while the mov's value may still be read later.
                    valid = std::uint8_t(valid & ~(1u << c));
                    keep = true;
                }
            }
        }
        // True only if the scan reached the end of a program without flow control. A scan stopped
        // by the look-ahead limit or by a relative write leaves valid components behind, and the
        // mov is kept.
        const bool toEnd = j == straightEnd && straightProgram;
        // The mov can go if no reader was left on it and its value is out of reach: either each
        // component it wrote was overwritten, or the program ends.
        if (!keep && (valid == 0 || toEnd)) dropped[i] = true;
    }
    DropStraightOps(ops, dropped);
}

// A temp component that nothing reads after an instruction writes it need not be written: in a
// program that is straight-line to its end (nothing runs after the last instruction but the
// output copies, which read outputs only), the instructions whose channels are computed each
// on its own get their write masks narrowed to the components read later, and are dropped when
// none is (the demo's ramp reads fetch x, y and z of four). A mask with a kernel of its own is
// not narrowed to one without, except on texld, whose kernel takes any mask.
void NarrowDeadWrites(Translated& t) {
    std::vector<Op>& ops = t.ops;
    std::size_t straightEnd = 0;
    while (straightEnd < ops.size() && ops[straightEnd].kind < Kind::IfUniform) ++straightEnd;
    // With flow control a jump could lead to a read that a backward walk over the list would miss,
    // so such programs are left unchanged.
    if (straightEnd + 1 != ops.size() || ops[straightEnd].kind != Kind::End) return;
    auto isTemp = [](int reg) { return reg >= kTempBase && reg <= kTempBase + kScratchTemp; };
    auto narrowable = [](Kind kind) {
        switch (kind) {
            case Kind::Dp3:
            case Kind::Dp4:
            case Kind::Dp2Add:
            case Kind::Nrm:
            case Kind::Rcp:
            case Kind::Rsq:
            case Kind::Exp:
            case Kind::Log:
            case Kind::Pow:
            case Kind::Tex:
            case Kind::TexLdl:
                return true;
            default:
                return ComponentWise(kind);
        }
    };
    auto common = [](std::uint8_t mask) {  // the masks the kernels made for one op are made for
        return mask == 0x1 || mask == 0x2 || mask == 0x4 || mask == 0x8 || mask == 0x3 ||
               mask == 0x7 || mask == 0xF;
    };
    std::uint8_t live[kMaxTemps + 1] = {};  // per temp, the components read later
    std::vector<bool> dropped(ops.size(), false);
    // Walking backwards, live holds at each op just what the ops after it read. It starts out
    // empty because temps are not read after the end. A dropped or narrowed op also adds fewer
    // reads, so the ops that fed it can be dropped in the same walk.
    for (std::size_t i = straightEnd; i-- > 0;) {
        Op& op = ops[i];
        if (WritesDst(op) && !op.dst.relative && isTemp(op.dst.reg)) {
            std::uint8_t& later = live[op.dst.reg - kTempBase];
            // Only the components that are both written and read later. For a mask of 0x7 with
            // only x and y live it is 0x3.
            const std::uint8_t mask = op.dst.mask & later;
            if (narrowable(op.kind) && !op.predicated && mask != op.dst.mask) {
                if (mask == 0) {
                    dropped[i] = true;
                    continue;  // nor are its sources read
                }
                const bool anyMask = op.kind == Kind::Tex || op.kind == Kind::TexLdl;
                // If x and z of a 0x7 write are live, the result 0x5 has no kernel of its own, so
                // the op keeps 0x7 and computes y for nothing. A mask that was already uncommon,
                // such as 0xE, has nothing to lose and is narrowed.
                if (anyMask || common(mask) || !common(op.dst.mask)) {
                    op.dst.mask = mask;
                    op.direct = DirectWriteSafe(op);
                }
            }
            std::uint8_t written = op.dst.mask;
            if (op.kind == Kind::Crs) written &= 0x7;
            if (op.kind == Kind::SinCos) written &= 0x3;
            // The components this op writes are not needed from earlier ops. This must come before
            // its sources are added: add r0.x, r0.x, c0 needs the earlier r0.x, and the reverse
            // order would erase that. A predicated write keeps the old value in some lanes, so the
            // component stays live.
            if (!op.predicated) later = std::uint8_t(later & ~written);
        }
        for (int k = 0; k < op.srcCount; ++k) {
            const SrcOp& s = op.src[k];
            if (!LaneSource(t, s)) continue;
            const std::uint8_t read = ChannelsRead(op, k);
            for (int c = 0; c < 4; ++c)
                if ((read & (1u << c)) && isTemp(s.reg[c]))
                    live[s.reg[c] - kTempBase] |= std::uint8_t(1u << s.comp[c]);
        }
    }
    DropStraightOps(ops, dropped);
}

// Instructions whose every lane is a function of their sources' same lane alone, and that
// write nothing but their destination.
bool LaneWise(Kind kind) {
    // Derivatives take differences between neighbouring pixels, so their result depends on other
    // lanes. As in WritesDst, the comparison relies on the order of Kind's values.
    return kind <= Kind::Pow && kind != Kind::Dsx && kind != Kind::Dsy;
}

// An instruction that reads only constants, or temps that such instructions wrote, gives every
// lane of every batch of a draw the same value: it runs once whenever the constants change
// (Translated::uniformOps), not once a batch. Its destination components must then hold that
// value at every reader, in every batch: no other instruction writes them, nothing reads them
// before the program first writes them, and where several such instructions write one
// component, no per-batch instruction reads it before the last of them.
void HoistUniform(Translated& t) {
    std::vector<Op>& ops = t.ops;
    if (ops.size() > 65536) return;  // the checks below look at the whole program per component
    std::size_t straightEnd = 0;
    while (straightEnd < ops.size() && ops[straightEnd].kind < Kind::IfUniform) ++straightEnd;
    std::vector<bool> isConst(std::size_t(t.registerCount), false);
    for (const ConstSlot& s : t.constSlots) isConst[s.reg] = true;
    auto isTemp = [](int reg) { return reg >= kTempBase && reg <= kTempBase + kScratchTemp; };
    auto written = [](const Op& op) {
        std::uint8_t mask = op.dst.mask;
        if (op.kind == Kind::Crs) mask &= 0x7;
        if (op.kind == Kind::SinCos) mask &= 0x3;
        return mask;
    };
    // Bans stay for all rounds, while the choice in hoist is worked out anew in each. Banning one
    // op can take away the sources of others, so the checks have to be repeated until a round bans
    // nothing.
    std::vector<bool> banned(ops.size(), false), hoist(ops.size(), false);
    for (int round = 0; round < 16; ++round) {
        // Per temp, the components whose current value, at this point of the walk, comes from
        // constants alone.
        std::uint8_t derived[kMaxTemps + 1] = {};
        std::fill(hoist.begin(), hoist.end(), false);
        for (std::size_t i = 0; i < straightEnd; ++i) {
            const Op& op = ops[i];
            bool ok = !banned[i] && LaneWise(op.kind) && !op.predicated && !op.dst.relative &&
                      isTemp(op.dst.reg);
            for (int k = 0; ok && k < op.srcCount; ++k) {
                const SrcOp& s = op.src[k];
                if (!LaneSource(t, s)) {
                    ok = false;
                    break;
                }
                const std::uint8_t read = ChannelsRead(op, k);
                for (int c = 0; c < 4 && ok; ++c) {
                    if (!(read & (1u << c))) continue;
                    const int reg = s.reg[c];
                    // Channels the op does not use were skipped above, so they cannot prevent
                    // hoisting. Of the rest, one that comes from an input, or from a temp last
                    // written per batch, is enough to do so.
                    ok = isConst[std::size_t(reg)] ||
                         (isTemp(reg) && (derived[reg - kTempBase] & (1u << s.comp[c])));
                }
            }
            if (ok) {
                hoist[i] = true;
                derived[op.dst.reg - kTempBase] |= written(op);
            } else if (WritesDst(op) && isTemp(op.dst.reg) && !op.dst.relative) {
                // A per-batch write replaces the uniform value, so ops further down may no longer
                // count on it. The full mask is used even where a kind writes fewer components,
                // which errs towards not hoisting.
                derived[op.dst.reg - kTempBase] &= std::uint8_t(~op.dst.mask);
            }
        }
        // Check every hoisted component against the whole program.
        bool again = false;
        std::uint8_t hoistedWrites[kMaxTemps + 1] = {};
        for (std::size_t j = 0; j < straightEnd; ++j)
            if (hoist[j]) hoistedWrites[ops[j].dst.reg - kTempBase] |= written(ops[j]);
        for (int r = 0; r <= kMaxTemps; ++r) {
            const int reg = kTempBase + r;
            for (int c = 0; c < 4; ++c) {
                if (!(hoistedWrites[r] & (1u << c))) continue;
                const std::size_t none = ops.size();
                std::size_t firstRead = none, firstOtherRead = none, firstHoisted = none,
                            lastHoisted = 0;
                bool otherWrite = false;
                // Covers the ops after the straight-line start too: a write or read inside a loop
                // or subroutine matters just as much, as the hoisted value has to last for the
                // whole draw.
                for (std::size_t j = 0; j < ops.size(); ++j) {
                    const Op& op = ops[j];
                    for (int k = 0; k < op.srcCount; ++k) {
                        const SrcOp& s = op.src[k];
                        if (!LaneSource(t, s)) continue;
                        const std::uint8_t read = ChannelsRead(op, k);
                        for (int ch = 0; ch < 4; ++ch) {
                            if (!(read & (1u << ch)) || s.reg[ch] != reg || s.comp[ch] != c)
                                continue;
                            firstRead = std::min(firstRead, j);
                            // Reads by hoisted ops are kept apart because those ops run in the
                            // same order among themselves and see each intermediate value;
                            // per-batch ops see only the final one.
                            if (!hoist[j]) firstOtherRead = std::min(firstOtherRead, j);
                        }
                    }
                    if (!WritesDst(op) || op.dst.relative || op.dst.reg != reg) continue;
                    if (hoist[j] && (written(op) & (1u << c))) {
                        firstHoisted = std::min(firstHoisted, j);
                        lastHoisted = j;
                    } else if (!hoist[j] && (op.dst.mask & (1u << c))) {
                        otherWrite = true;
                    }
                }
                if (firstHoisted == none) continue;
                // Suppose op 0 sets r0.x from c0, op 1 adds it to an input and op 2 sets r0.x from
                // c2. With both writes hoisted, op 1 would see the value of c2. Here
                // firstOtherRead is 1 and lastHoisted is 2, so the test fails and both writes are
                // banned.
                if (!otherWrite && firstRead > firstHoisted &&
                    (firstOtherRead == none || firstOtherRead > lastHoisted))
                    continue;
                // All hoisted writers of the component are banned together, since leaving one of
                // them hoisted next to a per-batch writer would break the rule that no other
                // instruction writes it.
                for (std::size_t j = 0; j < straightEnd; ++j)
                    if (hoist[j] && ops[j].dst.reg == reg && (written(ops[j]) & (1u << c)))
                        banned[j] = true;
                again = true;
            }
        }
        if (!again) break;
        if (round == 15) std::fill(hoist.begin(), hoist.end(), false);  // give up: hoist none
    }
    std::vector<bool> dropped(ops.size(), false);
    for (std::size_t i = 0; i < straightEnd; ++i)
        if (hoist[i]) {
            // Appended in program order, so an op that reads another hoisted op's result runs
            // after it.
            t.uniformOps.push_back(ops[i]);
            dropped[i] = true;
        }
    DropStraightOps(ops, dropped);
}

// Collects which output components the program may write. FinishIo uses this to decide which
// outputs exist, so a missed write could leave an output out.
void Translator::NoteOutputWrite(const DstParam& d) {
    bool ok;
    if (d.relative) {  // o#[aL]: any output from the base on may be written
        // With a base of o2, entries 2 to 11 all receive the mask, because the value of aL is not
        // known here.
        for (int r = int(d.index); r < 12; ++r) outMask_[r] |= d.writeMask;
        return;
    }
    int reg = MapReg(d.type, d.index, true, ok);
    if (ok && reg >= kOutBase && reg < kOutBase + kOutCount)
        outMask_[reg - kOutBase] |= d.writeMask;
}

// Resolves a destination and, once it is found valid, records output writes. Relative destinations
// are accepted only as o#[aL] in vertex programs; the register stored is then the base that aL is
// added to.
bool Translator::MakeDst(const DstParam& d, DstOp& out) {
    out.mask = d.writeMask & 0xF;
    out.saturate = d.saturate;
    if (d.relative) {
        if (isPixel_ || d.type != RegType::Output || d.relType != RegType::Loop) return false;
        out.relative = true;
    }
    bool ok;
    out.reg = std::uint16_t(MapReg(d.type, d.index, true, ok));
    if (ok) NoteOutputWrite(d);
    return ok;
}

// Handles one dcl. Samplers only set a bit, misc registers only their usage flag, and vertex
// outputs and all inputs become an IOBinding.
int Translator::Declare(const Instruction& in) {
    const DstParam& d = in.dst;
    ShaderInfo& info = out_.info;
    if (d.type == RegType::Sampler) {
        if (d.index >= 16) return Fail(in, "sampler number out of range");
        info.samplerMask |= std::uint16_t(1u << d.index);
        return 0;
    }
    if (d.type == RegType::MiscType) {
        bool ok;
        // Called for its side effect of marking the register as used; the row number is not
        // needed.
        MapReg(d.type, d.index, false, ok);
        return ok ? 0 : Fail(in, "bad misc register");
    }
    const bool output = !isPixel_ && d.type == RegType::Output;
    IOBinding b;
    b.usage = in.usage;
    b.usageIndex = in.usageIndex;
    b.mask = d.writeMask & 0xF;
    b.centroid = d.centroid;
    if (isPixel_ && prog_.major < 3) {  // ps_2_x: v# are colours, t# texture coordinates
        b.usage = d.type == RegType::Input ? DeclUsage::Color : DeclUsage::TexCoord;
        b.usageIndex = std::uint8_t(d.index);
    }
    bool ok;
    int reg = MapReg(d.type, d.index, output, ok);
    if (!ok) return Fail(in, "declared register cannot be read or written here");
    if (output) {
        // A declared output keeps its o# number as its slot, which FinishIo uses again when it
        // lists the copies. Slots of inputs, in contrast, are numbered in the order of
        // declaration.
        b.slot = std::uint8_t(d.index);
        info.outputs.push_back(b);
        return 0;
    }
    if (d.type != RegType::Input && !(isPixel_ && d.type == RegType::Addr))
        return Fail(in, "declaration of an unexpected register");
    b.slot = std::uint8_t(info.inputs.size());
    // Checked before the binding is added, so slots run from 0 to 11 in pixel programs and from 0
    // to 15 in vertex programs.
    if (b.slot >= (isPixel_ ? 12 : 16)) return Fail(in, "too many inputs");
    info.inputs.push_back(b);
    out_.inputCopies.push_back({std::uint16_t(reg), b.slot, b.mask});
    // Only v# registers have a bit here; the t# registers of a pixel program are copied too but
    // leave the mask alone.
    if (reg >= kInputBase && reg < kInputBase + 16)
        out_.copiedInputs |= std::uint16_t(1u << (reg - kInputBase));
    return 0;
}

// Splits a matrix product into one dot product per written row. For m4x3 r0.xyz, v0, c4 it emits
// dp4 of v0 with c4 into x, with c5 into y and with c6 into z. It pushes its ops itself, so Emit
// returns right after calling it.
int Translator::EmitMatrix(const Instruction& in, int rows, bool four) {
    // m4x4 d, s, c[n] is one dp per row; a destination that is also a source goes through the
    // scratch temp so that later rows still read the original value.
    bool alias = false;
    for (int k = 0; k < 2; ++k)
        if (in.src[k].type == in.dst.type && in.src[k].index == in.dst.index && !in.dst.relative)
            alias = true;
    Op base;
    base.kind = four ? Kind::Dp4 : Kind::Dp3;
    base.predicated = in.predicated;
    base.predNot = in.predicate.mod == SrcMod::Not;
    for (int c = 0; c < 4; ++c) base.predSwizzle[c] = in.predicate.swizzle[c] & 3;
    base.srcCount = 2;
    DstOp realDst;
    if (!MakeDst(in.dst, realDst)) return Fail(in, "bad destination");
    if (!MakeSrc(in.src[0], 0, base.src[0])) return Fail(in, "bad source");
    std::uint8_t written = 0;
    for (int r = 0; r < rows; ++r) {
        // A row whose component is not written produces no op, and its constant is not looked up
        // here.
        if (!(realDst.mask & (1u << r))) continue;
        Op op = base;
        SrcParam row = in.src[1];
        row.index += std::uint32_t(r);
        if (!MakeSrc(row, 1, op.src[1])) return Fail(in, "bad matrix row");
        op.dst = realDst;
        op.dst.mask = std::uint8_t(1u << r);
        if (alias) {
            // The fresh destination also drops saturation. That and the predicate are applied
            // once, by the closing mov, so the scratch temp holds plain results for all lanes.
            op.dst = DstOp{};
            op.dst.reg = kTempBase + kScratchTemp;
            op.dst.mask = std::uint8_t(1u << r);
            op.predicated = false;
        }
        written |= std::uint8_t(1u << r);
        op.direct = DirectWriteSafe(op);
        out_.ops.push_back(op);
    }
    if (alias) {
        Op mov = base;
        mov.kind = Kind::Mov;
        mov.srcCount = 1;
        mov.src[0] = SrcOp{};
        for (int c = 0; c < 4; ++c) {
            mov.src[0].reg[c] = kTempBase + kScratchTemp;
            mov.src[0].comp[c] = std::uint8_t(c);
        }
        mov.dst = realDst;
        // Only rows that were computed are copied; the other components of the scratch temp may
        // hold anything.
        mov.dst.mask = written;
        mov.direct = DirectWriteSafe(mov);
        out_.ops.push_back(mov);
    }
    return 0;
}

// Turns a flow instruction into an op and links it with its partner through jump targets. Emit
// adds the op right after this returns, so here is the index it will have; pushing another op in
// between would make the links wrong.
int Translator::Flow(const Instruction& in, Op& op) {
    const int here = int(out_.ops.size());
    switch (in.op) {
        case Opcode::If:
            if (in.src[0].type == RegType::ConstBool) {
                op.kind = Kind::IfUniform;
                op.index = in.src[0].index;
                op.src[0].negate = in.src[0].mod == SrcMod::Not;
            } else {
                op.kind = Kind::IfLanes;
                // This form tests a predicate and has no comparison, so control is cleared; the
                // IfC case keeps the value from the instruction.
                op.control = 0;
            }
            flow_.push_back({op.kind, here});
            return 0;
        case Opcode::IfC:
            op.kind = Kind::IfLanes;
            flow_.push_back({op.kind, here});
            return 0;
        case Opcode::Else:
            if (flow_.empty() || flow_.back().middle >= 0 ||
                (flow_.back().kind != Kind::IfUniform && flow_.back().kind != Kind::IfLanes))
                return Fail(in, "else without if");
            op.kind = flow_.back().kind == Kind::IfUniform ? Kind::ElseUniform : Kind::ElseLanes;
            // With if at 3, else at 6 and endif at 9, a uniform if jumps to 7, straight into the
            // other branch, while a per-lane if goes to 6 so that the else op itself is executed.
            // The else later gets 9 as its target.
            out_.ops[std::size_t(flow_.back().open)].target =
                op.kind == Kind::ElseUniform ? here + 1 : here;
            flow_.back().middle = here;
            return 0;
        case Opcode::EndIf: {
            if (flow_.empty() ||
                (flow_.back().kind != Kind::IfUniform && flow_.back().kind != Kind::IfLanes))
                return Fail(in, "endif without if");
            FlowEntry f = flow_.back();
            flow_.pop_back();
            op.kind = f.kind == Kind::IfUniform ? Kind::EndIfUniform : Kind::EndIfLanes;
            if (f.middle >= 0)
                out_.ops[std::size_t(f.middle)].target = here;
            else
                out_.ops[std::size_t(f.open)].target = here;
            return 0;
        }
        case Opcode::Rep:
        case Opcode::Loop: {
            const SrcParam& count = in.op == Opcode::Rep ? in.src[0] : in.src[1];
            if (count.type != RegType::ConstInt || count.index >= 16)
                return Fail(in, "loop count is not an integer constant");
            op.kind = in.op == Opcode::Rep ? Kind::Rep : Kind::Loop;
            op.index = count.index;
            flow_.push_back({op.kind, here});
            return 0;
        }
        case Opcode::EndRep:
        case Opcode::EndLoop: {
            Kind want = in.op == Opcode::EndRep ? Kind::Rep : Kind::Loop;
            if (flow_.empty() || flow_.back().kind != want)
                return Fail(in, "loop end without its start");
            op.kind = in.op == Opcode::EndRep ? Kind::EndRep : Kind::EndLoop;
            // The end jumps back to the first op of the body, and the start gets the op after the
            // end as its way out. For rep at 4 and endrep at 9 the targets are 5 and 10.
            op.target = flow_.back().open + 1;
            out_.ops[std::size_t(flow_.back().open)].target = here + 1;
            flow_.pop_back();
            return 0;
        }
        case Opcode::Break:
        case Opcode::BreakC:
        case Opcode::BreakP: {
            bool inLoop = false;
            // The whole stack is searched, since a break usually sits inside an if within the
            // loop.
            for (const FlowEntry& f : flow_) inLoop |= f.kind == Kind::Rep || f.kind == Kind::Loop;
            if (!inLoop) return Fail(in, "break outside a loop");
            op.kind = in.op == Opcode::Break    ? Kind::Break
                      : in.op == Opcode::BreakC ? Kind::BreakC
                                                : Kind::BreakP;
            return 0;
        }
        case Opcode::Call:
            op.kind = Kind::Call;
            // The label may be defined further down, so the target is filled in by Run after the
            // last instruction.
            calls_.push_back({here, in.src[0].index});
            return 0;
        case Opcode::CallNz:
            calls_.push_back({here, in.src[0].index});
            if (in.src[1].type == RegType::ConstBool) {
                op.kind = Kind::CallNzB;
                op.index = in.src[1].index;
            } else {
                op.kind = Kind::CallNzP;
            }
            return 0;
        case Opcode::Ret:
            op.kind = Kind::Ret;
            return 0;
        case Opcode::Label:
            // A subroutine has to start outside all blocks, or a call would enter a block whose
            // opening op never ran.
            if (!flow_.empty()) return Fail(in, "label inside a block");
            if (in.src[0].index >= labelOp_.size() || labelOp_[in.src[0].index] >= 0)
                return Fail(in, "label number out of range or defined twice");
            labelOp_[in.src[0].index] = here;
            op.kind = Kind::Label;
            return 0;
        default:
            return Fail(in, "unexpected flow instruction");
    }
}

// Translates one executable instruction: common fields and operands first, then the kind and its
// special rules, then the push. Nop adds no op and the matrix instructions may add several, so op
// indices do not match instruction numbers.
int Translator::Emit(const Instruction& in) {
    Op op;
    op.control = in.control;
    op.predicated = in.predicated;
    op.predNot = in.predicate.mod == SrcMod::Not;
    for (int c = 0; c < 4; ++c) op.predSwizzle[c] = in.predicate.swizzle[c] & 3;
    op.srcCount = std::uint8_t(std::min(in.srcCount, 4));
    for (int k = 0; k < op.srcCount; ++k)
        if (!MakeSrc(in.src[k], k, op.src[k]))
            return Fail(in, "source register the executor cannot read");
    // These three do not write a float register: mova and setp have destinations MapReg does not
    // accept for writing, and texkill's operand is really a source. Their cases below deal with
    // it.
    if (in.hasDst && in.op != Opcode::MovA && in.op != Opcode::SetP && in.op != Opcode::TexKill) {
        if (!MakeDst(in.dst, op.dst))
            return Fail(in, "destination register the executor cannot write");
    }
    switch (in.op) {
        case Opcode::Nop:
            return 0;
        case Opcode::Mov:
            op.kind = Kind::Mov;
            break;
        case Opcode::Add:
            op.kind = Kind::Add;
            break;
        case Opcode::Sub:
            op.kind = Kind::Add;
            // Subtraction is addition with the second source's sign flipped. Toggling rather than
            // setting the bit also suits a source that was already negated: a - (-b) becomes a +
            // b.
            op.src[1].xorMask ^= kSign;
            break;
        case Opcode::Mad:
            op.kind = Kind::Mad;
            break;
        case Opcode::Mul:
            op.kind = Kind::Mul;
            break;
        case Opcode::Rcp:
            op.kind = Kind::Rcp;
            break;
        case Opcode::Rsq:
            op.kind = Kind::Rsq;
            break;
        case Opcode::Dp3:
            op.kind = Kind::Dp3;
            break;
        case Opcode::Dp4:
            op.kind = Kind::Dp4;
            break;
        case Opcode::Min:
            op.kind = Kind::Min;
            break;
        case Opcode::Max:
            op.kind = Kind::Max;
            break;
        case Opcode::Slt:
            op.kind = Kind::Slt;
            break;
        case Opcode::Sge:
            op.kind = Kind::Sge;
            break;
        case Opcode::Exp:
        case Opcode::ExpP:
            op.kind = Kind::Exp;
            break;
        case Opcode::Log:
        case Opcode::LogP:
            op.kind = Kind::Log;
            break;
        case Opcode::Lit:
            op.kind = Kind::Lit;
            break;
        case Opcode::Dst:
            op.kind = Kind::Dst;
            break;
        case Opcode::Lrp:
            op.kind = Kind::Lrp;
            break;
        case Opcode::Frc:
            op.kind = Kind::Frc;
            break;
        case Opcode::M4x4:
            return EmitMatrix(in, 4, true);
        case Opcode::M4x3:
            return EmitMatrix(in, 3, true);
        case Opcode::M3x4:
            return EmitMatrix(in, 4, false);
        case Opcode::M3x3:
            return EmitMatrix(in, 3, false);
        case Opcode::M3x2:
            return EmitMatrix(in, 2, false);
        case Opcode::Pow:
            op.kind = Kind::Pow;
            break;
        case Opcode::Crs:
            op.kind = Kind::Crs;
            break;
        case Opcode::Sgn:
            op.kind = Kind::Sgn;
            // Only the first operand is used by the op. Cutting the count keeps the passes from
            // treating the others as reads.
            op.srcCount = 1;
            break;
        case Opcode::Abs:
            op.kind = Kind::Abs;
            break;
        case Opcode::Nrm:
            op.kind = Kind::Nrm;
            break;
        case Opcode::SinCos:
            op.kind = Kind::SinCos;
            op.srcCount = 1;
            break;
        case Opcode::Cmp:
            op.kind = Kind::Cmp;
            break;
        case Opcode::Dp2Add:
            op.kind = Kind::Dp2Add;
            break;
        case Opcode::Dsx:
            op.kind = Kind::Dsx;
            // Set for pixel programs only, where neighbouring lanes have a meaning as neighbouring
            // pixels.
            if (isPixel_) out_.info.usesDerivatives = true;
            break;
        case Opcode::Dsy:
            op.kind = Kind::Dsy;
            if (isPixel_) out_.info.usesDerivatives = true;
            break;
        case Opcode::MovA:
            if (in.dst.type != RegType::Addr || isPixel_) return Fail(in, "mova writes a0 only");
            out_.usesA0 = true;
            op.kind = Kind::MovA;
            op.dst.mask = in.dst.writeMask & 0xF;
            break;
        case Opcode::SetP:
            if (in.dst.type != RegType::Predicate) return Fail(in, "setp writes p0 only");
            op.kind = Kind::SetP;
            op.dst.mask = in.dst.writeMask & 0xF;
            break;
        case Opcode::Tex:
        case Opcode::TexLdl:
        case Opcode::TexLdd:
            if (op.srcCount < 2 || in.src[1].type != RegType::Sampler || in.src[1].index >= 16)
                return Fail(in, "texture instruction without a sampler");
            op.kind = in.op == Opcode::Tex      ? Kind::Tex
                      : in.op == Opcode::TexLdl ? Kind::TexLdl
                                                : Kind::TexLdd;
            if (in.op == Opcode::TexLdd && op.srcCount < 4)
                return Fail(in, "texldd without gradients");
            op.index = in.src[1].index;
            for (int c = 0; c < 4; ++c) op.samplerSwizzle[c] = in.src[1].swizzle[c] & 3;
            op.pixelGradients = isPixel_;
            // A plain texture read in a pixel program does not state its level of detail, so its
            // sampler is noted. The explicit forms, texldl and texldd, are left out.
            if (isPixel_ && op.kind == Kind::Tex)
                out_.info.lodSamplers |= std::uint16_t(1u << op.index);
            if (isPixel_ && op.kind == Kind::TexLdd) out_.info.usesDerivatives = true;
            break;
        case Opcode::TexKill: {
            // The operand can arrive as a destination or as a source. Either way it is rebuilt as
            // a plain source from type and index, and the write mask, where there is one, says
            // which components are tested.
            SrcParam s;
            s.type = in.hasDst ? in.dst.type : in.src[0].type;
            s.index = in.hasDst ? in.dst.index : in.src[0].index;
            if (!MakeSrc(s, 0, op.src[0]))
                return Fail(in, "texkill of a register the executor cannot read");
            op.srcCount = 1;
            op.dst.mask = in.hasDst ? (in.dst.writeMask & 0xF) : 0xF;
            op.kind = Kind::TexKill;
            out_.info.usesKill = true;
            break;
        }
        case Opcode::If:
        case Opcode::IfC:
        case Opcode::Else:
        case Opcode::EndIf:
        case Opcode::Rep:
        case Opcode::EndRep:
        case Opcode::Loop:
        case Opcode::EndLoop:
        case Opcode::Break:
        case Opcode::BreakC:
        case Opcode::BreakP:
        case Opcode::Call:
        case Opcode::CallNz:
        case Opcode::Ret:
        case Opcode::Label:
            if (Flow(in, op) < 0) return -1;
            break;
        default:
            return Fail(in, "instruction the executor does not run");
    }
    // Decided last, because it depends on the final kind, mask and sources.
    op.direct = DirectWriteSafe(op);
    out_.ops.push_back(op);
    return 0;
}

// Runs after all instructions, when outMask_ is complete. Pixel programs only report which colours
// and depth they write; vertex programs get a list of outputs with a copy for each, and a position
// slot.
int Translator::FinishIo() {
    ShaderInfo& info = out_.info;
    if (isPixel_) {
        info.colorOutputMask = 0;
        for (int n = 0; n < 4; ++n)
            if (outMask_[n]) info.colorOutputMask |= 1u << n;
        info.writesDepth = outMask_[kOutDepth] != 0;
        return 0;
    }
    if (prog_.major >= 3) {
        bool havePos = false;
        std::uint16_t regs = 0;
        for (const IOBinding& b : info.outputs) {
            if (b.usage == DeclUsage::Position && b.usageIndex == 0) {
                havePos = true;
                info.positionSlot = b.slot;
            }
            // Two declarations may share a register, for example one for its x and y and one for z
            // and w. Collecting bits gives that register a single copy.
            regs |= std::uint16_t(1u << b.slot);
        }
        if (!havePos) {
            error_ = "vs_3_0 program declares no POSITION0 output";
            return -1;
        }
        for (int r = 0; r < 12; ++r)
            if (regs & (1u << r))
                out_.outputCopies.push_back({std::uint16_t(kOutBase + r), std::uint8_t(r), 0xF});
        return 0;
    }
    // vs_2_x: outputs are named by their registers.
    struct Named {
        int reg;
        DeclUsage usage;
        int index;
    };
    std::vector<Named> named = {{kOutPos, DeclUsage::Position, 0},
                                {kOutFog, DeclUsage::Fog, 0},
                                {kOutPts, DeclUsage::PSize, 0}};
    for (int n = 0; n < 2; ++n) named.push_back({kOutColor0 + n, DeclUsage::Color, n});
    for (int n = 0; n < 8; ++n) named.push_back({kOutTex0 + n, DeclUsage::TexCoord, n});
    for (const Named& n : named) {
        // Outputs that are not written are skipped, except position, which is listed with a full
        // mask in any case so that positionSlot is valid.
        if (!outMask_[n.reg] && n.reg != kOutPos) continue;
        IOBinding b;
        b.usage = n.usage;
        b.usageIndex = std::uint8_t(n.index);
        b.slot = std::uint8_t(info.outputs.size());
        b.mask = n.reg == kOutPos ? 0xF : outMask_[n.reg];
        // The table has 13 entries, so this happens only when the program writes every one of
        // them. Slots are given without gaps: if only position and the first texture coordinate
        // are written, they get 0 and 1.
        if (b.slot >= 12) {
            error_ = "more than 12 vertex outputs";
            return -1;
        }
        if (n.reg == kOutPos) info.positionSlot = b.slot;
        info.outputs.push_back(b);
        out_.outputCopies.push_back({std::uint16_t(kOutBase + n.reg), b.slot, b.mask});
    }
    out_.clampColors = true;
    return 0;
}

// The order of the steps matters: labels have to be complete before calls are resolved, and calls
// resolved before a pass removes ops and shifts the targets. Returns -1 with error_ set at the
// first problem, leaving the output partly filled.
int Translator::Run() {
    ShaderInfo& info = out_.info;
    info.type = prog_.type;
    info.major = prog_.major;
    info.minor = prog_.minor;
    int executable = 0;
    for (const Instruction& in : prog_.instructions) {
        switch (in.op) {
            case Opcode::Dcl:
                if (Declare(in) < 0) return -1;
                continue;
            case Opcode::Def:
                if (in.dst.index >= kVertexConstants)
                    return Fail(in, "def of a constant out of range");
                for (int c = 0; c < 4; ++c) out_.defF[in.dst.index][c] = in.literal.f[c];
                out_.hasDefF[in.dst.index] = 1;
                out_.anyDefF = true;
                // The first and last defined constant bound the range to look at, so that a user
                // of the table need not go through all of it.
                out_.defFirst = std::min<std::int32_t>(out_.defFirst, std::int32_t(in.dst.index));
                out_.defLast = std::max<std::int32_t>(out_.defLast, std::int32_t(in.dst.index));
                continue;
            case Opcode::DefI:
                if (in.dst.index >= 16) return Fail(in, "defi of a constant out of range");
                for (int c = 0; c < 4; ++c) out_.defI[in.dst.index][c] = in.literal.i[c];
                out_.hasDefI |= std::uint16_t(1u << in.dst.index);
                continue;
            case Opcode::DefB:
                if (in.dst.index >= 16) return Fail(in, "defb of a constant out of range");
                out_.hasDefB |= std::uint16_t(1u << in.dst.index);
                // The bit is both set and cleared, so if a constant is defined twice the later
                // value holds.
                if (in.literal.b)
                    out_.defB |= std::uint16_t(1u << in.dst.index);
                else
                    out_.defB &= std::uint16_t(~(1u << in.dst.index));
                continue;
            case Opcode::Comment:
            case Opcode::End:
            case Opcode::Phase:
                continue;
            default:
                break;
        }
        if (in.op != Opcode::Label) ++executable;
        if (Emit(in) < 0) return -1;
        // Measured in ops after each instruction, so the rows of matrix instructions count as
        // well.
        if (out_.ops.size() > 1u << 20) {
            error_ = "program too long";
            return -1;
        }
    }
    if (!flow_.empty()) {
        error_ = "flow-control block left open";
        return -1;
    }
    for (auto [op, label] : calls_) {
        if (label >= labelOp_.size() || labelOp_[label] < 0) {
            error_ = "call of a label that does not exist";
            return -1;
        }
        // Jumps past the label op to the first op of the subroutine.
        out_.ops[std::size_t(op)].target = labelOp_[label] + 1;
    }
    // Added before the passes, which recognise a program without flow control by finding End right
    // after its straight-line start.
    Op end;
    end.kind = Kind::End;
    out_.ops.push_back(end);
    // Forwarding comes first because it leaves writes without readers, which narrowing then
    // removes.
    if (rewrite_) ForwardMoves(out_);
    if (rewrite_) NarrowDeadWrites(out_);
    // Must run before hoisting. Once hoisted ops have left the list, their destinations would look
    // as if they were read without being written, and the uniform values would be put on the list
    // of temps to clear.
    FindTempsToClear(out_);
    if (rewrite_) HoistUniform(out_);
    info.instructionCount = std::uint16_t(std::min(executable, 65535));
    return FinishIo();
}

}  // namespace

// Expects a newly made Translated, as lists are appended to and flags only added. The operand
// offsets are computed after Run because the passes still change registers and components.
int Translate(const Program& program, Translated& out, std::string& error, bool rewrite) {
    Translator t(program, out, error, rewrite);
    if (t.Run() < 0) return -1;
    // Each c[a0.n + k] read gets a slot by the order its key first appears, so that reads of
    // the same row share one gather; another read of the same instruction never takes its slot.
    std::vector<std::uint32_t> keys;
    // Hoisted ops have no relative sources, since LaneSource turns those down, so they need byte
    // offsets but no gather slots.
    for (Op& op : out.uniformOps)
        for (SrcOp& s : op.src)
            for (int c = 0; c < 4; ++c)
                s.row[c] = std::uint32_t(s.reg[c]) * std::uint32_t(sizeof(Lanes)) +
                           std::uint32_t(s.comp[c]) * std::uint32_t(sizeof(Lanes::c[0]));
    for (Op& op : out.ops) {
        // Slots already used by this op, one bit each.
        std::uint8_t taken = 0;
        for (SrcOp& s : op.src) {
            for (int c = 0; c < 4; ++c)
                s.row[c] = std::uint32_t(s.reg[c]) * std::uint32_t(sizeof(Lanes)) +
                           std::uint32_t(s.comp[c]) * std::uint32_t(sizeof(Lanes::c[0]));
            if (!(s.relative && s.type == RegType::Const && s.relType == RegType::Addr)) continue;
            // Packs all that decides the gathered value into one number. For c[a0.x + 5] with
            // swizzle xyzw that is 5 << 12 = 20480 plus 228 for the swizzle plus 1, giving 20709.
            // The 1 keeps c[a0.x] with swizzle xxxx from getting the key 0.
            s.gatherKey =
                1u + (s.index << 12 | std::uint32_t(s.relComponent) << 8 |
                      std::uint32_t(s.swizzle[0]) | std::uint32_t(s.swizzle[1]) << 2 |
                      std::uint32_t(s.swizzle[2]) << 4 | std::uint32_t(s.swizzle[3]) << 6);
            const auto at = std::find(keys.begin(), keys.end(), s.gatherKey);
            std::size_t slot = std::size_t(at - keys.begin());
            if (at == keys.end()) keys.push_back(s.gatherKey);
            // Keys beyond the cache size wrap around and share slots with earlier ones, so a slot
            // can change its contents during the program; the key stored with the source tells
            // what belongs in it.
            slot %= kGatherCacheSize;
            while (taken & (1u << slot)) slot = (slot + 1) % kGatherCacheSize;
            taken = std::uint8_t(taken | 1u << slot);
            s.gatherSlot = std::uint8_t(slot);
        }
    }
    return 0;
}

}  // namespace dev::shader
