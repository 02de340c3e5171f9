// x_object_tree.cpp: tokens to the object tree, for both encodings.
//
// Reading is generic: no template is needed to walk an object, so unknown and custom objects are
// kept whole (and ignored later) and declared templates are skipped by matching braces. Values
// are collected in order with every ',' and ';' skipped, because real files use separators too
// freely to count with them.
#include <deque>

#include "model/xfile/x_object.h"
#include "model/xfile/x_names.h"

namespace xfile {

namespace {

bool IsNameLike(TokenKind kind) {
    return kind == TokenKind::Name || kind == TokenKind::Integer || kind == TokenKind::Float;
}

class TreeReader {
public:
    TreeReader(TokenStream& tokens, const XTreeOptions& options, XTreeError& error)
        : tokens_(tokens), options_(options), error_(error) {}

    XResult Read(XDocument& out) {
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
                    if (EqualsNoCase(t.text, "template")) {
                        if (XResult r = SkipTemplate(out); r != XResult::Ok) return r;
                        continue;
                    }
                    {
                        XNode node;
                        if (XResult r = ReadObject(t, node, 1); r != XResult::Ok) return r;
                        out.objects.push_back(std::move(node));
                    }
                    continue;
                default:
                    return Error(XResult::UnexpectedToken, t, "expected an object or a template");
            }
        }
    }

private:
    XResult Take(Token& t) {
        if (!ahead_.empty()) {
            t = ahead_.front();
            ahead_.pop_front();
            return XResult::Ok;
        }
        const XResult r = tokens_.Next(t);
        if (r != XResult::Ok) return Error(r, t, "");
        return r;
    }

    // The k-th token ahead (0 = next).
    XResult Peek(std::size_t k, const Token*& t) {
        while (ahead_.size() <= k) {
            Token next;
            const XResult r = tokens_.Next(next);
            if (r != XResult::Ok) return Error(r, next, "");
            ahead_.push_back(next);
        }
        t = &ahead_[k];
        return XResult::Ok;
    }

    XResult Error(XResult result, const Token& at, std::string detail) {
        if (error_.result == XResult::Ok) {
            error_.result = result;
            error_.where = at.where;
            error_.whereUnit = tokens_.WhereUnit();
            error_.detail = std::move(detail);
        }
        return error_.result;
    }

    XResult SkipTemplate(XDocument& out) {
        Token name;
        if (XResult r = Take(name); r != XResult::Ok) return r;
        if (name.kind != TokenKind::Name)
            return Error(XResult::UnexpectedToken, name, "expected a template name");
        Token open;
        if (XResult r = Take(open); r != XResult::Ok) return r;
        if (open.kind != TokenKind::OBrace)
            return Error(XResult::UnexpectedToken, open, "expected '{'");
        out.templates.push_back(name.text);
        for (int depth = 1; depth > 0;) {
            Token t;
            if (XResult r = Take(t); r != XResult::Ok) return r;
            if (t.kind == TokenKind::End)
                return Error(XResult::Truncated, t, "template without '}'");
            if (t.kind == TokenKind::OBrace) ++depth;
            if (t.kind == TokenKind::CBrace) --depth;
        }
        return XResult::Ok;
    }

    // `type` is taken; an optional name and '{' follow.
    XResult ReadObject(const Token& type, XNode& node, int depth) {
        if (depth > options_.maxDepth) return Error(XResult::TooDeep, type, "");
        node.type = type.text;
        node.where = type.where;
        Token t;
        if (XResult r = Take(t); r != XResult::Ok) return r;
        if (IsNameLike(t.kind)) {
            node.name = t.text;
            if (XResult r = Take(t); r != XResult::Ok) return r;
        }
        if (t.kind != TokenKind::OBrace) return Error(XResult::UnexpectedToken, t, "expected '{'");
        return ReadBody(node, depth);
    }

    XResult ReadBody(XNode& node, int depth) {
        for (;;) {
            Token t;
            if (XResult r = Take(t); r != XResult::Ok) return r;
            switch (t.kind) {
                case TokenKind::End:
                    return Error(XResult::Truncated, t, "object without '}'");
                case TokenKind::CBrace:
                    return XResult::Ok;
                case TokenKind::Comma:
                case TokenKind::Semicolon:
                case TokenKind::Guid:  // the optional instance id
                    continue;
                case TokenKind::Integer:
                case TokenKind::Float: {
                    XValue v;
                    v.number = t.number;
                    v.isInteger = t.kind == TokenKind::Integer;
                    node.values.push_back(v);
                    continue;
                }
                case TokenKind::String: {
                    XValue v;
                    v.text = t.text;
                    v.isString = true;
                    node.values.push_back(v);
                    continue;
                }
                case TokenKind::OBrace:
                    if (XResult r = ReadReference(t, node); r != XResult::Ok) return r;
                    continue;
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
                        XNode child;
                        if (XResult r = ReadObject(t, child, depth + 1); r != XResult::Ok) return r;
                        node.children.push_back(std::move(child));
                    } else {
                        // A bare word among the values: kept as a string, as lenient writers mean
                        // it.
                        XValue v;
                        v.text = t.text;
                        v.isString = true;
                        node.values.push_back(v);
                    }
                    continue;
                }
                default:
                    return Error(XResult::UnexpectedToken, t, "unexpected token in an object");
            }
        }
    }

    // '{' is taken: "{ Name }", "{ <GUID> }" or "{ Name <GUID> }". An empty "{}" is dropped.
    XResult ReadReference(const Token& open, XNode& parent) {
        XNode ref;
        ref.isReference = true;
        ref.where = open.where;
        bool any = false;
        for (;;) {
            Token t;
            if (XResult r = Take(t); r != XResult::Ok) return r;
            if (t.kind == TokenKind::CBrace) break;
            if (t.kind == TokenKind::Comma || t.kind == TokenKind::Semicolon) continue;
            if (IsNameLike(t.kind) && ref.name.empty()) {
                ref.name = t.text;
                any = true;
                continue;
            }
            if (t.kind == TokenKind::Guid) {
                any = true;
                continue;
            }
            if (t.kind == TokenKind::End)
                return Error(XResult::Truncated, t, "reference without '}'");
            return Error(XResult::UnexpectedToken, t, "expected a name in a reference");
        }
        if (any) parent.children.push_back(std::move(ref));
        return XResult::Ok;
    }

    TokenStream& tokens_;
    const XTreeOptions& options_;
    XTreeError& error_;
    std::deque<Token> ahead_;
};

}  // namespace

XResult ReadObjectTree(TokenStream& tokens, const XTreeOptions& options, XDocument& out,
                       XTreeError& error) {
    error = XTreeError{};
    TreeReader reader(tokens, options, error);
    return reader.Read(out);
}

}  // namespace xfile
