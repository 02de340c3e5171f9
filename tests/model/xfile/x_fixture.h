// A small .x writer for the loader's tests: one fixture, written as text or as binary, so that
// every structural test runs through both readers.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace xtest {

using Bytes = std::vector<std::uint8_t>;

// One face or key of a scene as a vector, which gtest compares and prints.
template <typename T, std::size_t N>
std::vector<std::remove_cv_t<T>> ToVector(std::span<T, N> list) {
    return {list.begin(), list.end()};
}

class XBuilder {
public:
    XBuilder& Obj(const std::string& type, const std::string& name = "");  // opens an object
    XBuilder& End();                                                       // closes it
    XBuilder& Int(std::vector<std::uint32_t> values);
    XBuilder& Float(std::vector<double> values);
    XBuilder& Str(const std::string& text);
    XBuilder& Ref(const std::string& name);
    XBuilder& Raw(const std::string& text);  // text only: written as is, left out of binary

    Bytes Text() const;                      // "xof 0303txt 0032" and the objects
    Bytes Binary(int floatBits = 32) const;  // "xof 0303bin 0032" (or 0064) and the tokens

private:
    struct Item {
        enum Kind { Open, Close, Ints, Floats, String, Reference, RawText } kind;
        std::string type, name;
        std::vector<double> numbers;
    };
    std::vector<Item> items_;
};

Bytes ToBytes(const std::string& s);

// Binary token records, for fixtures that need tokens the builder does not write.
void PutWord(Bytes& b, std::uint16_t v);
void PutDword(Bytes& b, std::uint32_t v);

}  // namespace xtest
