/*
 * Gives the keyword tokens of the binary encoding their text spelling, so the tree reader meets
 * the same words in either encoding.
 */
#include "model/xfile/x_binary_tokens.h"

namespace xfile::binary_lexer {

// The results are string literals, so a token's text can keep pointing at them; BinaryTokens::Next
// turns nullptr into UnexpectedToken.
const char* KeywordText(std::uint16_t id) {
    switch (id) {
        case 31:
            return "template";
        case 40:
            return "WORD";
        case 41:
            return "DWORD";
        case 42:
            return "FLOAT";
        case 43:
            return "DOUBLE";
        case 44:
            return "CHAR";
        case 45:
            return "UCHAR";
        case 46:
            return "SWORD";
        case 47:
            return "SDWORD";
        case 48:
            return "VOID";
        case 49:
            return "STRING";
        case 50:
            return "UNICODE";
        case 51:
            return "CSTRING";
        case 52:
            return "array";
        default:
            return nullptr;
    }
}

}  // namespace xfile::binary_lexer
