/*
 * Records a scene as a flat list of items and writes it out on request, as indented text or as
 * binary token records. The chained calls append to items_ in call order and check nothing, so the
 * caller must balance Obj with End and put values in the order the reader expects. Text and Binary
 * each walk that same list and leave it unchanged, so one fixture can yield both forms.
 */
#include <cstdio>
#include <cstring>

#include "model/xfile/x_fixture.h"

namespace xtest {

Bytes ToBytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Low byte first whatever the host's order: 0x0102 is stored as 02 01. PutDword builds on this,
// low word first, so 0x01020304 becomes 04 03 02 01.
void PutWord(Bytes& b, std::uint16_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
void PutDword(Bytes& b, std::uint32_t v) {
    PutWord(b, std::uint16_t(v));
    PutWord(b, std::uint16_t(v >> 16));
}

XBuilder& XBuilder::Obj(const std::string& type, const std::string& name) {
    items_.push_back({Item::Open, type, name, {}});
    return *this;
}
XBuilder& XBuilder::End() {
    items_.push_back({Item::Close, "", "", {}});
    return *this;
}
XBuilder& XBuilder::Int(std::vector<std::uint32_t> values) {
    // A double holds any 32-bit unsigned value exactly, so integers can share the numbers field
    // with floats and convert back without loss.
    items_.push_back({Item::Ints, "", "", std::vector<double>(values.begin(), values.end())});
    return *this;
}
XBuilder& XBuilder::Float(std::vector<double> values) {
    items_.push_back({Item::Floats, "", "", std::move(values)});
    return *this;
}
XBuilder& XBuilder::Str(const std::string& text) {
    items_.push_back({Item::String, "", text, {}});
    return *this;
}
XBuilder& XBuilder::Ref(const std::string& name) {
    items_.push_back({Item::Reference, "", name, {}});
    return *this;
}
XBuilder& XBuilder::Raw(const std::string& text) {
    items_.push_back({Item::RawText, "", text, {}});
    return *this;
}

Bytes XBuilder::Text() const {
    std::string out = "xof 0303txt 0032\n";
    int depth = 0;
    const auto indent = [&] { out.append(std::size_t(depth) * 2, ' '); };
    for (const Item& item : items_) {
        switch (item.kind) {
            case Item::Open:
                indent();
                out += item.type + (item.name.empty() ? "" : " " + item.name) + " {\n";
                ++depth;
                break;
            case Item::Close:
                // The depth drops before the indent, which lines the brace up with the line that
                // opened the object. An End needs an open Obj before it: at depth -1 the cast in
                // indent would ask append for a huge count, and it would throw.
                --depth;
                indent();
                out += "}\n";
                break;
            case Item::Ints:
            case Item::Floats: {
                indent();
                char buf[40];
                for (std::size_t i = 0; i < item.numbers.size(); ++i) {
                    // "%.0f" prints an integer without a decimal point, and nine significant
                    // digits are enough to bring a 32-bit float back exactly.
                    if (item.kind == Item::Ints)
                        std::snprintf(buf, sizeof buf, "%.0f", item.numbers[i]);
                    else
                        std::snprintf(buf, sizeof buf, "%.9g", item.numbers[i]);
                    out += buf;
                    // Commas separate and a semicolon ends the list, so 1, 2, 3 gives "1,2,3;". An
                    // empty list leaves a line with no semicolon.
                    out += i + 1 < item.numbers.size() ? "," : ";";
                }
                out += "\n";
                break;
            }
            case Item::String:
                indent();
                out += "\"" + item.name + "\";\n";
                break;
            case Item::Reference:
                indent();
                out += "{ " + item.name + " }\n";
                break;
            case Item::RawText:
                out += item.name + "\n";
                break;
        }
    }
    return ToBytes(out);
}

Bytes XBuilder::Binary(int floatBits) const {
    Bytes b = ToBytes(floatBits == 64 ? "xof 0303bin 0064" : "xof 0303bin 0032");
    // A name record is the code 1, the byte count and the bytes with no terminator: "Ab" becomes
    // 01 00 02 00 00 00 41 62.
    const auto name = [&](const std::string& s) {
        PutWord(b, 1);
        PutDword(b, std::uint32_t(s.size()));
        b.insert(b.end(), s.begin(), s.end());
    };
    for (const Item& item : items_) {
        switch (item.kind) {
            case Item::Open:
                name(item.type);
                if (!item.name.empty()) name(item.name);
                PutWord(b, 10);
                break;
            case Item::Close:
                PutWord(b, 11);
                break;
            case Item::Ints:
                PutWord(b, 6);
                PutDword(b, std::uint32_t(item.numbers.size()));
                for (double v : item.numbers) PutDword(b, std::uint32_t(v));
                break;
            case Item::Floats:
                PutWord(b, 7);
                PutDword(b, std::uint32_t(item.numbers.size()));
                for (double v : item.numbers) {
                    // The width of each value has to agree with the header chosen above: eight
                    // bytes after 0064, otherwise four, with the double narrowed to float.
                    if (floatBits == 64) {
                        std::uint8_t raw[8];
                        std::memcpy(raw, &v, 8);
                        b.insert(b.end(), raw, raw + 8);
                    } else {
                        const float f = float(v);
                        std::uint8_t raw[4];
                        std::memcpy(raw, &f, 4);
                        b.insert(b.end(), raw, raw + 4);
                    }
                }
                break;
            case Item::String:
                PutWord(b, 2);
                PutDword(b, std::uint32_t(item.name.size()));
                b.insert(b.end(), item.name.begin(), item.name.end());
                // Plays the part of the semicolon that Text puts after the closing quote.
                PutWord(b, 20);
                break;
            case Item::Reference:
                // The same 10 and 11 that open and close an object surround the name here, as the
                // braces do in Text.
                PutWord(b, 10);
                name(item.name);
                PutWord(b, 11);
                break;
            case Item::RawText:
                break;
        }
    }
    return b;
}

}  // namespace xtest
