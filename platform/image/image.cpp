// image.cpp: the image layer's front door: format from the content, caps, the decoders.
//
// PNG, JPEG and TGA go to SDL2_image; before they do, the size their header claims is read here
// and checked against the caps, so no decoder is asked to allocate for a lie. BMP has its own
// reader (bmp_decode.cpp). Whatever a decoder returns is converted to 0xAARRGGBB once.
#include "image/image.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>
#include <cstring>

#include "core/file_io.h"
#include "core/log.h"
#include "image/bmp_decode.h"

namespace image {

namespace {

// What Sniff makes of the leading bytes; it selects the header check and the decoder. The file
// name plays no part in it.
enum class Format { Bmp, Png, Jpeg, Tga, Unknown };

// Each test checks the length before it reads, so short data falls through to Unknown. The second
// byte of the three signatures is above 1, so a BMP, PNG or JPEG can never pass the looser TGA
// test.
Format Sniff(const std::uint8_t* d, std::size_t n) {
    if (n >= 2 && d[0] == 'B' && d[1] == 'M') return Format::Bmp;
    if (n >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0) return Format::Png;
    if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return Format::Jpeg;
    // TGA has no magic: a colour-map type of 0 or 1 and a known image type.
    if (n >= 18 && d[1] <= 1) {
        // 1 to 3 are the uncompressed types, 9 to 11 their run-length counterparts; HeaderCheck
        // relies on this split.
        switch (d[2]) {
            case 1:
            case 2:
            case 3:
            case 9:
            case 10:
            case 11:
                return Format::Tga;
            default:
                break;
        }
    }
    return Format::Unknown;
}

// PNG and JPEG store numbers high byte first: the bytes 01 02 give 258.
std::uint32_t Be16(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 8) | p[1];
}
std::uint32_t Be32(const std::uint8_t* p) {
    return (Be16(p) << 16) | Be16(p + 2);
}

// The sides come in as 64-bit values, so a PNG width above 0x7FFFFFFF stays a large positive
// number and is refused. They are checked before the product, which therefore cannot overflow.
ImageError CheckSize(std::int64_t w, std::int64_t h) {
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return ImageError::BadHeader;
    if (w * h > kMaxPixels) return ImageError::TooLarge;
    return ImageError::Ok;
}

// The frame size of a JPEG: the first start-of-frame segment.
ImageError JpegSize(const std::uint8_t* d, std::size_t n) {
    // The walk starts behind the two-byte start-of-image marker that Sniff matched.
    std::size_t p = 2;
    while (p + 4 <= n) {
        if (d[p] != 0xFF) return ImageError::Corrupt;
        const std::uint8_t marker = d[p + 1];
        if (marker == 0xFF) {  // fill byte
            ++p;
            continue;
        }
        const std::size_t length = Be16(d + p + 2);
        // C4, C8 and CC lie inside the range of the frame markers but do not start a frame, so
        // they are skipped by length like other segments.
        const bool sof =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (sof) {
            // Height is at p + 5 and width at p + 7, two bytes each, so the segment must reach p +
            // 8.
            if (p + 9 > n) return ImageError::Truncated;
            return CheckSize(Be16(d + p + 7), Be16(d + p + 5));
        }
        // The length counts its own two bytes but not the marker's two, hence the 2 added below; a
        // smaller value cannot be valid.
        if (length < 2) return ImageError::Corrupt;
        p += 2 + length;
    }
    return ImageError::Truncated;
}

// SDL2_image's PNG reader ignores short reads, so libpng fed past the end sees the last bytes
// again and can loop for ever on a broken chunk: every chunk up to IEND must be in the data.
ImageError PngChunksComplete(const std::uint8_t* d, std::size_t n) {
    std::size_t p = 8;
    // Twelve bytes are the least a chunk takes: length, type and checksum, four each. The unsigned
    // subtraction cannot wrap: HeaderCheck has made sure of 24 bytes, and the test below keeps p
    // within n.
    while (n - p >= 12) {
        const std::size_t length = Be32(d + p);
        if (length > n - p - 12) return ImageError::Truncated;
        if (std::memcmp(d + p + 4, "IEND", 4) == 0) return ImageError::Ok;
        // A 13-byte IHDR moves p from 8 to 33, where the next chunk begins.
        p += 12 + length;
    }
    return ImageError::Truncated;
}

ImageError HeaderCheck(Format format, const std::uint8_t* d, std::size_t n) {
    switch (format) {
        case Format::Png:
            // The first chunk holds the width at byte 16 and the height at byte 20, so both need
            // 24 bytes.
            if (n < 24) return ImageError::Truncated;
            if (ImageError e = CheckSize(Be32(d + 16), Be32(d + 20)); e != ImageError::Ok) return e;
            return PngChunksComplete(d, n);
        case Format::Jpeg:
            return JpegSize(d, n);
        case Format::Tga: {
            // TGA stores these low byte first. Sniff has already required the 18 bytes of the
            // header.
            const std::int64_t w = d[12] | (d[13] << 8), h = d[14] | (d[15] << 8);
            if (ImageError e = CheckSize(w, h); e != ImageError::Ok) return e;
            // Uncompressed data must be there in full; RLE data is bounded by the decoder.
            const std::size_t bytesPerPixel = (d[16] + 7u) / 8u;
            const std::size_t start = 18u + d[0];
            // Testing start against n first keeps n - start from wrapping. An uncompressed 100 x
            // 50 image of 24 bits needs 15000 bytes after the header and the d[0] bytes of its
            // identification field.
            if (d[2] <= 3 && (start > n || std::size_t(w * h) * bytesPerPixel > n - start))
                return ImageError::Truncated;
            return ImageError::Ok;
        }
        default:
            return ImageError::Ok;
    }
}

// The size is narrowed to int for SDL, so the caller must have refused anything larger, as Decode
// does. On failure `out` is left alone and `detail` holds the library's message.
ImageError DecodeWithSdl(Format format, const std::uint8_t* d, std::size_t n, Image& out,
                         std::string& detail) {
    SDL_RWops* rw = SDL_RWFromConstMem(d, int(n));
    if (!rw) return detail = SDL_GetError(), ImageError::Corrupt;
    SDL_Surface* surface = nullptr;
    switch (format) {
        case Format::Png:
            surface = IMG_LoadPNG_RW(rw);
            break;
        case Format::Jpeg:
            surface = IMG_LoadJPG_RW(rw);
            break;
        case Format::Tga:
            surface = IMG_LoadTGA_RW(rw);
            break;
        default:
            break;
    }
    // The loaders called above leave the stream open, so it is closed here whether or not they
    // produced a surface.
    SDL_RWclose(rw);
    if (!surface) return detail = IMG_GetError(), ImageError::Corrupt;
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0);
    // The converted surface is a separate one, so the source is released before the result is
    // tested and neither path leaks it.
    SDL_FreeSurface(surface);
    if (!argb) return detail = SDL_GetError(), ImageError::Corrupt;
    Image img;
    img.width = argb->w;
    img.height = argb->h;
    img.argb.resize(std::size_t(argb->w) * std::size_t(argb->h));
    SDL_LockSurface(argb);
    // Rows are copied one at a time because a surface's pitch may be larger than width * 4, while
    // Image holds its rows without gaps.
    for (int y = 0; y < argb->h; ++y)
        std::memcpy(&img.argb[std::size_t(y) * std::size_t(argb->w)],
                    static_cast<const std::uint8_t*>(argb->pixels) +
                        std::size_t(y) * std::size_t(argb->pitch),
                    std::size_t(argb->w) * 4);
    SDL_UnlockSurface(argb);
    SDL_FreeSurface(argb);
    out = std::move(img);
    return ImageError::Ok;
}

// Logs one line, such as "[a.bmp] bad image header: compression", and hands the error back so that
// callers can refuse in a single return.
ImageError Refuse(const std::string& name, ImageError error, const std::string& detail) {
    core::Log(core::LogArea::Image, "[%s] %s%s%s", name.c_str(), ImageErrorMessage(error),
              detail.empty() ? "" : ": ", detail.c_str());
    return error;
}

}  // namespace

const char* ImageErrorMessage(ImageError error) {
    switch (error) {
        case ImageError::Ok:
            return "ok";
        case ImageError::Empty:
            return "no data";
        case ImageError::UnknownFormat:
            return "not a BMP, PNG, TGA or JPEG image";
        case ImageError::BadHeader:
            return "bad image header";
        case ImageError::TooLarge:
            return "image too large";
        case ImageError::Truncated:
            return "image data ends too early";
        case ImageError::Corrupt:
            return "image data corrupt";
        case ImageError::FileUnreadable:
            return "file cannot be read";
    }
    // Reached only by a value that matches none of the cases.
    return "?";
}

ImageError Decode(const std::uint8_t* data, std::size_t size, const std::string& nameForLog,
                  Image& out) {
    if (!data || size == 0) return Refuse(nameForLog, ImageError::Empty, "");
    // DecodeWithSdl passes the size on as an int, so the limit is applied before any format is
    // looked at.
    if (size > std::size_t(INT32_MAX)) return Refuse(nameForLog, ImageError::TooLarge, "");
    const Format format = Sniff(data, size);
    if (format == Format::Unknown) return Refuse(nameForLog, ImageError::UnknownFormat, "");
    if (format == Format::Bmp) {
        const char* detail = "";
        const ImageError e = DecodeBmp(data, size, out, detail);
        return e == ImageError::Ok ? e : Refuse(nameForLog, e, detail);
    }
    // Must come before the SDL decoder, which would otherwise allocate from unchecked dimensions.
    if (ImageError e = HeaderCheck(format, data, size); e != ImageError::Ok)
        return Refuse(nameForLog, e, "");
    std::string detail;
    const ImageError e = DecodeWithSdl(format, data, size, out, detail);
    return e == ImageError::Ok ? e : Refuse(nameForLog, e, detail);
}

// The path doubles as the name in the log. A file read as zero bytes is refused by Decode as
// Empty.
ImageError LoadFile(const std::string& path, Image& out) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!core::ReadFile(path, bytes, error)) return Refuse(path, ImageError::FileUnreadable, error);
    return Decode(bytes.data(), bytes.size(), path, out);
}

// Narrows the result to 0 or -1; the reason for a failure is then found only in the log.
int LoadFromFile(const std::string& path, Image& out) {
    return LoadFile(path, out) == ImageError::Ok ? 0 : -1;
}

bool WritePng(const std::string& path, const Image& image) {
    if (image.width <= 0 || image.height <= 0 ||
        image.argb.size() != std::size_t(image.width) * std::size_t(image.height))
        return false;
    // The surface borrows the image's pixels instead of copying them, so `image` must stay alive
    // until it is freed, and freeing it leaves them in place. The cast only satisfies SDL's
    // signature.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint32_t*>(image.argb.data()), image.width, image.height, 32,
        image.width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return false;
    // Writing beside the target and renaming afterwards means a failed save leaves an existing
    // file at `path` as it was.
    const std::string temp = path + ".tmp";
    const bool ok = IMG_SavePNG(surface, temp.c_str()) == 0;
    SDL_FreeSurface(surface);
    // The rename is tried only after a successful save; if either fails, the temporary file is
    // removed.
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace image
