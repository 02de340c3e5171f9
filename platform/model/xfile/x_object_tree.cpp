// x_object_tree.cpp: tokens to the object tree, for both encodings.
//
// Reading is generic: no template is needed to walk an object, so unknown and custom objects are
// kept whole (and ignored later) and declared templates are skipped by matching braces. Values
// are collected in order with every ',' and ';' skipped, because real files use separators too
// freely to count with them.
#include "model/xfile/x_binary_tokens.h"
#include "model/xfile/x_names.h"
#include "model/xfile/x_object.h"
#include "model/xfile/x_text_tokens.h"

namespace xfile {

namespace {

// Turns a token stream into a flat, pre-order list of nodes and one shared value list, with
// nesting kept as index ranges instead of pointers. ReadObjectTree picks the lexer; TreeReader
// then handles the top level in Read, an object's header in ReadObject and its contents in
// ReadBody, which calls ReadObject again for a nested object. The first failure is stored in the
// shared error and passed up through the callers. Objects still open at that moment have no end
// indices yet, so the tree can be walked only after Ok.
bool IsNameLike(TokenKind kind) {
    return kind == TokenKind::Name || kind == TokenKind::Number;
}

// Works with any lexer that offers Next, NumberRun and WhereUnit. Holds references only, so the
// lexer, options and outputs must outlive it.
template <typename Lexer>
class TreeReader {
public:
    TreeReader(Lexer& tokens, const XTreeOptions& options, XDocument& out, XTreeError& error)
        : tokens_(tokens), options_(options), out_(out), error_(error) {}

    XResult Read() {
        for (;;) {
            Token t;
            if (XResult r = Take(t); r != XResult::Ok) return r;
            switch (t.kind) {
                case TokenKind::End:
                    return XResult::Ok;
                case TokenKind::Comma:
                case TokenKind::Semicolon:
                    continue;
                case TokenKind::Name:
                    // Tested before ReadObject because the keyword is itself a Name token:
                    // "template X {" would otherwise become an object of type "template" named X.
                    if (EqualsNoCase(t.text, "template")) {
                        if (XResult r = SkipTemplate(); r != XResult::Ok) return r;
                        continue;
                    }
                    if (XResult r = ReadObject(t, 1); r != XResult::Ok) return r;
                    continue;
                default:
                    return Error(XResult::UnexpectedToken, t, "expected an object or a template");
            }
        }
    }

private:
    // Buffered tokens go first, since the lexer has already moved past them.
    XResult Take(Token& t) {
        if (aheadCount_ > 0) {
            t = ahead_[aheadFirst_];
            aheadFirst_ ^= 1;
            --aheadCount_;
            return XResult::Ok;
        }
        const XResult r = tokens_.Next(t);
        if (r != XResult::Ok) return Error(r, t, "");
        return r;
    }

    // The k-th token ahead (0 = next, at most 1).
    XResult Peek(unsigned k, const Token*& t) {
        // Fills a two-slot ring. With aheadFirst_ = 1 and one token held, Peek(1) writes slot (1 +
        // 1) & 1 = 0, so the pointer from an earlier Peek(0) stays valid. The count rises only
        // after Next succeeds, so a failed token is never handed out.
        while (aheadCount_ <= k) {
            Token& next = ahead_[(aheadFirst_ + aheadCount_) & 1];
            const XResult r = tokens_.Next(next);
            if (r != XResult::Ok) return Error(r, next, "");
            ++aheadCount_;
        }
        t = &ahead_[(aheadFirst_ + k) & 1];
        return XResult::Ok;
    }

    // Keeps the first error and returns that one, whatever later calls report. This relies on
    // error_ starting as Ok, which ReadObjectTree ensures.
    XResult Error(XResult result, const Token& at, std::string detail) {
        if (error_.result == XResult::Ok) {
            error_.result = result;
            error_.where = at.where;
            error_.whereUnit = tokens_.WhereUnit();
            error_.detail = std::move(detail);
        }
        return error_.result;
    }

    XResult SkipTemplate() {
        Token name;
        if (XResult r = Take(name); r != XResult::Ok) return r;
        if (name.kind != TokenKind::Name)
            return Error(XResult::UnexpectedToken, name, "expected a template name");
        Token open;
        if (XResult r = Take(open); r != XResult::Ok) return r;
        if (open.kind != TokenKind::OBrace)
            return Error(XResult::UnexpectedToken, open, "expected '{'");
        out_.templates.push_back(name.text);
        for (int depth = 1; depth > 0;) {
            Token t;
            if (XResult r = Take(t); r != XResult::Ok) return r;
            // The end of input carries no brace, so without this test depth could not reach 0.
            if (t.kind == TokenKind::End)
                return Error(XResult::Truncated, t, "template without '}'");
            if (t.kind == TokenKind::OBrace) ++depth;
            if (t.kind == TokenKind::CBrace) --depth;
        }
        return XResult::Ok;
    }

    // `type` is taken; an optional name and '{' follow.
    XResult ReadObject(const Token& type, int depth) {
        // Bounds the recursion between ReadObject and ReadBody. Top-level objects have depth 1, so
        // a maxDepth of 1 refuses any nested object.
        if (depth > options_.maxDepth) return Error(XResult::TooDeep, type, "");
        // This reference is written again after ReadBody has appended further nodes, so the list
        // must not move its elements when it grows.
        XNode& node = out_.nodes.push_back(XNode{});
        const std::size_t index = out_.nodes.size() - 1;
        node.type = type.text;
        node.where = type.where;
        Token t;
        if (XResult r = Take(t); r != XResult::Ok) return r;
        // A number is accepted as a name, so a header such as "Frame 12 {" gives the name "12".
        if (IsNameLike(t.kind)) {
            node.name = t.text;
            if (XResult r = Take(t); r != XResult::Ok) return r;
        }
        if (t.kind != TokenKind::OBrace) return Error(XResult::UnexpectedToken, t, "expected '{'");
        node.valueBegin = std::uint32_t(out_.values.size());
        if (XResult r = ReadBody(index, depth); r != XResult::Ok) return r;
        // Ranges include everything nested. For "A { 1; B { 2; 3; } 4; }", A gets values 0 to 4
        // and B 1 to 3 (ends exclusive), with two own values each, and both nodes end at 2.
        // Resolving depends on this to step over children and their values.
        node.valueEnd = std::uint32_t(out_.values.size());
        node.end = std::uint32_t(out_.nodes.size());
        return XResult::Ok;
    }

    XResult ReadBody(std::size_t index, int depth) {
        std::uint32_t own = 0;
        for (;;) {
            // Bulk path for numbers. It reads straight from the lexer, so it must wait until the
            // lookahead is empty, or later numbers would be stored ahead of buffered ones.
            if (aheadCount_ == 0) own += tokens_.NumberRun(out_.values);
            Token t;
            if (XResult r = Take(t); r != XResult::Ok) return r;
            switch (t.kind) {
                case TokenKind::End:
                    return Error(XResult::Truncated, t, "object without '}'");
                case TokenKind::CBrace:
                    out_.nodes[index].ownValues = own;
                    return XResult::Ok;
                case TokenKind::Comma:
                case TokenKind::Semicolon:
                case TokenKind::Guid:  // the optional instance id
                    continue;
                // Still needed beside NumberRun: numbers buffered by Peek arrive here.
                case TokenKind::Number:
                    out_.values.push_back(t.value);
                    ++own;
                    continue;
                case TokenKind::String:
                    PushString(t.text);
                    ++own;
                    continue;
                case TokenKind::OBrace:
                    if (XResult r = ReadReference(t); r != XResult::Ok) return r;
                    continue;
                // "Mesh {" and "Mesh Body {" open objects, while in "Arm 3 5" neither lookahead
                // token is '{', so Arm becomes a string and 3 and 5 follow from the buffer.
                case TokenKind::Name: {
                    const Token* next = nullptr;
                    if (XResult r = Peek(0, next); r != XResult::Ok) return r;
                    bool isObject = next->kind == TokenKind::OBrace;
                    if (!isObject && IsNameLike(next->kind)) {
                        const Token* after = nullptr;
                        if (XResult r = Peek(1, after); r != XResult::Ok) return r;
                        isObject = after->kind == TokenKind::OBrace;
                    }
                    if (isObject) {
                        if (XResult r = ReadObject(t, depth + 1); r != XResult::Ok) return r;
                    } else {
                        // A bare word among the values: kept as a string, as lenient writers mean
                        // it.
                        PushString(t.text);
                        ++own;
                    }
                    continue;
                }
                default:
                    return Error(XResult::UnexpectedToken, t, "unexpected token in an object");
            }
        }
    }

    void PushString(std::string_view text) {
        // The payload is the string's index, so it is taken before the string is appended.
        out_.values.push_back({ValueTag::String, std::uint32_t(out_.strings.size())});
        out_.strings.push_back(text);
    }

    // '{' is taken: "{ Name }", "{ <GUID> }" or "{ Name <GUID> }". An empty "{}" is dropped.
    XResult ReadReference(const Token& open) {
        XNode ref;
        ref.isReference = true;
        ref.where = open.where;
        bool any = false;
        for (;;) {
            Token t;
            if (XResult r = Take(t); r != XResult::Ok) return r;
            if (t.kind == TokenKind::CBrace) break;
            if (t.kind == TokenKind::Comma || t.kind == TokenKind::Semicolon) continue;
            // A second name fails this test and ends in the error below.
            if (IsNameLike(t.kind) && ref.name.empty()) {
                ref.name = t.text;
                any = true;
                continue;
            }
            // The id itself is not stored, so a reference by GUID alone is kept with an empty
            // name.
            if (t.kind == TokenKind::Guid) {
                any = true;
                continue;
            }
            if (t.kind == TokenKind::End)
                return Error(XResult::Truncated, t, "reference without '}'");
            return Error(XResult::UnexpectedToken, t, "expected a name in a reference");
        }
        if (any) {
            // An empty value range at the current position and an end one past its own index make
            // the reference a childless node. It keeps its place among its siblings, which matters
            // to material lists, where order decides the slot.
            ref.valueBegin = ref.valueEnd = std::uint32_t(out_.values.size());
            ref.end = std::uint32_t(out_.nodes.size() + 1);
            out_.nodes.push_back(ref);
        }
        return XResult::Ok;
    }

    Lexer& tokens_;
    const XTreeOptions& options_;
    XDocument& out_;
    XTreeError& error_;
    Token ahead_[2];
    unsigned aheadFirst_ = 0, aheadCount_ = 0;
};

// Takes the lexer by value so that it lives until the reader, which only refers to it, has
// finished.
template <typename Lexer>
XResult Read(Lexer lexer, const XTreeOptions& options, XDocument& out, XTreeError& error) {
    return TreeReader<Lexer>(lexer, options, out, error).Read();
}

}  // namespace

XResult ReadObjectTree(const std::uint8_t* data, std::size_t size, bool binary, int floatBits,
                       const XTreeOptions& options, XDocument& out, XTreeError& error) {
    // Clears any earlier failure, which Error would otherwise return in place of a new one.
    error = XTreeError{};
    if (binary) return Read(BinaryTokens(data, size, floatBits), options, out, error);
    return Read(TextTokens(data, size), options, out, error);
}

}  // namespace xfile
