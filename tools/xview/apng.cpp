/*
 * Encodes equally sized frames as an animated PNG in memory and writes the file at the end. Each
 * chunk's payload is gathered in a byte vector, then framed with length, type and checksum as it
 * is appended to the output. The first frame is stored as ordinary image data and the later ones
 * as animation data, all compressed the same way. Chunk order and the running sequence number are
 * part of the format, so steps cannot be swapped freely.
 */
#include "apng.h"

#include <zlib.h>

#include "core/file_io.h"

namespace xview {
namespace {

// Most significant byte first, as PNG wants its integers: 640 becomes 00 00 02 80.
void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}
void Put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}

// The length counts the data alone, while the checksum covers type and data but not the length. An
// IHDR with 13 data bytes therefore states 13 and has its checksum taken over 17.
void Chunk(std::vector<std::uint8_t>& out, const char type[5],
           const std::vector<std::uint8_t>& data) {
    Put32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    // Four bytes only; the array's fifth is the string terminator and does not belong in the file.
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
    Put32(out, static_cast<std::uint32_t>(crc));
}

// Rows of RGBA with filter type 0, deflated.
bool Deflate(const image::Image& img, std::vector<std::uint8_t>& out) {
    std::vector<std::uint8_t> raw;
    raw.reserve(static_cast<std::size_t>(img.height) *
                (1 + 4 * static_cast<std::size_t>(img.width)));
    for (int y = 0; y < img.height; ++y) {
        // Each row starts with its filter byte, so a 640 pixel row takes 2561 bytes.
        raw.push_back(0);
        for (int x = 0; x < img.width; ++x) {
            // A pixel is packed as 0xAARRGGBB and PNG wants R, G, B, A, so the alpha byte moves
            // from first to last.
            const std::uint32_t p = img.argb[static_cast<std::size_t>(y) * img.width + x];
            raw.insert(raw.end(),
                       {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                        static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 24)});
        }
    }
    // compressBound gives the worst case, so the buffer cannot be too small. compress2 then
    // replaces size with the bytes really used, and the vector is cut down to that.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    out.resize(size);
    if (compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK)
        return false;
    out.resize(size);
    return true;
}

}  // namespace

bool WriteApng(const std::string& path, const std::vector<image::Image>& frames, int delayNum,
               int delayDen, std::string& error) {
    if (frames.empty()) {
        error = "no frames";
        return false;
    }
    const int w = frames[0].width, h = frames[0].height;
    // Also checks that the pixel count matches the stated size, because Deflate indexes the pixels
    // by width and height without looking again.
    for (const image::Image& f : frames) {
        if (f.width != w || f.height != h || f.argb.size() != static_cast<std::size_t>(w) * h) {
            error = "frames differ in size";
            return false;
        }
    }
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> c;
    Put32(c, static_cast<std::uint32_t>(w));
    Put32(c, static_cast<std::uint32_t>(h));
    c.insert(c.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter set, no interlace
    Chunk(out, "IHDR", c);
    c.clear();
    Put32(c, static_cast<std::uint32_t>(frames.size()));
    Put32(c, 0);  // plays forever
    Chunk(out, "acTL", c);
    // One counter serves both fcTL and fdAT chunks. Three frames use 0 for the first fcTL, then 1
    // and 2, then 3 and 4; IDAT carries no number.
    std::uint32_t sequence = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        c.clear();
        Put32(c, sequence++);
        Put32(c, static_cast<std::uint32_t>(w));
        Put32(c, static_cast<std::uint32_t>(h));
        // The x and y offsets are zero because each frame covers the whole picture.
        Put32(c, 0);
        Put32(c, 0);
        // The delay fields are 16 bits wide, so both values must fit in 0 to 65535.
        Put16(c, static_cast<std::uint32_t>(delayNum));
        Put16(c, static_cast<std::uint32_t>(delayDen));
        c.insert(c.end(), {0, 0});  // dispose none, blend source
        Chunk(out, "fcTL", c);
        std::vector<std::uint8_t> z;
        if (!Deflate(frames[i], z)) {
            error = "compression failed";
            return false;
        }
        if (i == 0) {
            Chunk(out, "IDAT", z);
        } else {
            c.clear();
            Put32(c, sequence++);
            c.insert(c.end(), z.begin(), z.end());
            Chunk(out, "fdAT", c);
        }
    }
    Chunk(out, "IEND", {});
    return core::WriteFileAtomic(path, out.data(), out.size(), error);
}

}  // namespace xview
