// x_loader.cpp: the .x loader's front door: header, then tokens, object tree and resolve.
//
// Every phase reports one XResult; this file turns a refusal into the single log line
// `XFILE: [name] line 41: expected '{'` and leaves the caller's scene untouched.
#include "model/xfile/x_loader.h"

#include <cstring>
#include <vector>

#include "core/file_io.h"
#include "core/log.h"
#include "model/xfile/x_object.h"
#include "model/xfile/x_resolve.h"
#include "model/xfile/x_text_tokens.h"

namespace xfile {

namespace {

constexpr std::size_t kHeaderBytes = 16;

// Logs the refusal and hands `result` back, so a caller can log and return in one statement. A
// null `whereUnit` leaves the position out, for failures that belong to no place in the file, such
// as a bad header.
XResult Refuse(const std::string& name, XResult result, const char* whereUnit, std::uint32_t where,
               const std::string& detail) {
    if (whereUnit) {
        core::Log(core::LogArea::XFile, "[%s] %s %u: %s%s%s", name.c_str(), whereUnit, where,
                  XResultMessage(result), detail.empty() ? "" : ": ", detail.c_str());
    } else {
        core::Log(core::LogArea::XFile, "[%s] %s%s%s", name.c_str(), XResultMessage(result),
                  detail.empty() ? "" : ": ", detail.c_str());
    }
    return result;
}

XResult ReadHeader(const std::uint8_t* data, std::size_t size, XScene& scene) {
    // The size test has to come first, as it keeps this and the later compares, up to byte 15,
    // inside the buffer. Bytes 4 to 7 are not examined.
    if (size < kHeaderBytes || std::memcmp(data, "xof ", 4) != 0) return XResult::BadHeader;
    const char* format = reinterpret_cast<const char*>(data + 8);
    const char* floats = reinterpret_cast<const char*>(data + 12);
    // Compressed formats are picked out before the others so that they get their own message
    // instead of BadHeader.
    if (std::memcmp(format, "tzip", 4) == 0 || std::memcmp(format, "bzip", 4) == 0)
        return XResult::CompressedUnsupported;
    if (std::memcmp(format, "txt ", 4) == 0) {
        scene.binary = false;
    } else if (std::memcmp(format, "bin ", 4) == 0) {
        scene.binary = true;
    } else {
        return XResult::BadHeader;
    }
    // The width is required of text files too; for binary ones it decides whether a float list
    // entry takes 4 or 8 bytes.
    if (std::memcmp(floats, "0032", 4) == 0) {
        scene.floatBits = 32;
    } else if (std::memcmp(floats, "0064", 4) == 0) {
        scene.floatBits = 64;
    } else {
        return XResult::BadHeader;
    }
    return XResult::Ok;
}

}  // namespace

XResult Load(const std::uint8_t* data, std::size_t size, const std::string& nameForLog, XScene& out,
             const XLoadOptions& options) {
    XScene scene;
    if (XResult r = ReadHeader(data, size, scene); r != XResult::Ok)
        return Refuse(nameForLog, r, nullptr, 0, "");

    // Positions are byte offsets while reading; a text file's refusal names the line.
    const auto where = [&](std::uint32_t offset) {
        // The line is worked out only when something is refused, so reading itself keeps no line
        // count.
        return scene.binary ? offset : text_lexer::LineAt(data, size, offset);
    };
    // The tree's strings point into `data`, so the buffer must stay alive until ResolveScene is
    // done. The size only picks block sizes: 64000 bytes give 8000 as the most values, hence
    // blocks of 8192.
    XDocument doc(size);
    XTreeOptions treeOptions;
    treeOptions.maxDepth = options.maxDepth;
    XTreeError treeError;
    if (ReadObjectTree(data, size, scene.binary, scene.floatBits, treeOptions, doc, treeError) !=
        XResult::Ok)
        return Refuse(nameForLog, treeError.result, treeError.whereUnit, where(treeError.where),
                      treeError.detail);

    XResolveError resolveError;
    // A resolve error carries no unit of its own, so the unit is chosen here to match what `where`
    // returns.
    if (ResolveScene(doc, nameForLog, scene, resolveError) != XResult::Ok)
        return Refuse(nameForLog, resolveError.result, scene.binary ? "offset" : "line",
                      where(resolveError.where), resolveError.detail);
    // Both phases worked on the local scene; this is the first write to `out`, which is why a
    // refusal leaves it as it was.
    out = std::move(scene);
    return XResult::Ok;
}

XResult LoadFile(const std::string& path, XScene& out, const XLoadOptions& options) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    // The path stands in for the log name, and the reader's error text becomes the detail.
    if (!core::ReadFile(path, bytes, error))
        return Refuse(path, XResult::FileUnreadable, nullptr, 0, error);
    // An empty file may give a null pointer here; ReadHeader checks the size before touching it
    // and answers BadHeader.
    return Load(bytes.data(), bytes.size(), path, out, options);
}

// Runs with the default options, so nesting is limited to 128; the exact reason for a refusal is
// only in the log.
int LoadFromMemory(const std::uint8_t* data, std::size_t size, const std::string& nameForLog,
                   XScene& out) {
    return Load(data, size, nameForLog, out) == XResult::Ok ? 0 : -1;
}

int LoadFromFile(const std::string& path, XScene& out) {
    return LoadFile(path, out) == XResult::Ok ? 0 : -1;
}

}  // namespace xfile
