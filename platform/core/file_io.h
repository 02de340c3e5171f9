// file_io.h: the library's file layer. Every loader reads a whole file to bytes here and parses
// from memory, so tests and fuzzers feed the same parsers with bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace core {

constexpr std::size_t kMaxFileBytes = 256u << 20;  // larger files are refused, not read

// Reads the whole file. On failure returns false and fills `error` with a short cause. Only
// regular files are read: a FIFO, a device or a directory is refused at once, never waited on.
bool ReadFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error);

// Writes the bytes to `path` through a temporary file and a rename, so a failed write never
// leaves a half-written file behind. Used by the tools.
bool WriteFileAtomic(const std::string& path, const void* data, std::size_t size,
                     std::string& error);

std::string DirectoryOf(const std::string& path);  // "a/b/c.x" -> "a/b/", "c.x" -> ""

}  // namespace core
