// x_object.h: the object tree of a .x file, before any template gives it meaning.
//
// Each data object keeps its type, its optional name, its values in order (separators dropped,
// nested structures flattened, as the schema reader wants them) and its children, references
// included. Strings point into the file's bytes, which must outlive the tree.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/xfile/x_result.h"
#include "model/xfile/x_tokens.h"

namespace xfile {

struct XValue {
    double number = 0;
    std::string_view text;  // strings and bare words
    bool isString = false;
    bool isInteger = false;  // written without fraction or exponent (or from an integer list)
};

struct XNode {
    std::string_view type;  // template name; empty for a reference
    std::string_view name;  // object name, or the name a reference points at
    bool isReference = false;
    std::uint32_t where = 0;  // line or byte offset of the object's start
    std::vector<XValue> values;
    std::vector<XNode> children;
};

struct XDocument {
    std::vector<XNode> objects;               // top-level data objects in file order
    std::vector<std::string_view> templates;  // names of the templates the file declares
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

XResult ReadObjectTree(TokenStream& tokens, const XTreeOptions& options, XDocument& out,
                       XTreeError& error);

}  // namespace xfile
