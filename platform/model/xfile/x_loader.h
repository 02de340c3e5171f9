// x_loader.h: the .x loader's entry points.
//
// The encoding is told from the 16-byte header, never from the file name: "xof " with "txt " or
// "bin " and "0032" or "0064". Compressed files ("tzip", "bzip") and anything else are refused.
// Every refusal writes one XFILE line to the log and returns -1 (or the XResult); a scene is
// only filled on success. Parts of a file that are plainly wrong but can be dropped without
// harming the rest (a face with an index out of range, a skin weight for a missing vertex) are
// dropped with a warning in the log instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "model/xfile/x_result.h"
#include "model/xfile/x_scene.h"

namespace xfile {

// Memory: at its worst moment a load holds at most kPeakPerByte bytes per byte of the file, plus
// kPeakFixedBytes, beyond the caller's copy of the file and with the scene it returns counted.
// Values cost 5 bytes in the tree (a text value takes at least 2 bytes, a binary one 4) and
// objects 56, so long lists of numbers (positions, normals, texture coordinates, key values)
// stay within kPeakPerByteNumbers; the dearest files are empty objects (an XFrame for each
// "Frame{}"). Faces and keys are kept flat (FlatLists), a few bytes each beside their values.
// Nothing is reserved for a count before the values behind it have been read.
inline constexpr double kPeakPerByte = 32;
inline constexpr double kPeakPerByteNumbers = 5;
inline constexpr std::size_t kPeakFixedBytes = 1 << 20;

struct XLoadOptions {
    int maxDepth = 128;  // objects nested deeper than this are refused
};

// 0 on success, -1 (after a log line) on refusal.
int LoadFromMemory(const std::uint8_t* data, std::size_t size, const std::string& nameForLog,
                   XScene& out);
int LoadFromFile(const std::string& path, XScene& out);

// The same, with the reason of a refusal.
XResult Load(const std::uint8_t* data, std::size_t size, const std::string& nameForLog, XScene& out,
             const XLoadOptions& options = {});
XResult LoadFile(const std::string& path, XScene& out, const XLoadOptions& options = {});

}  // namespace xfile
