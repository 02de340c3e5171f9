#include "x_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace chargen {

namespace {

// [SECTION] Sinks: what a value becomes in each encoding.

class Sink {
public:
    virtual ~Sink() = default;
    virtual void Begin(const std::string& templ, const std::string& name) = 0;
    virtual void End() = 0;
    virtual void Ref(const std::string& name) = 0;
    // `sep` is the text separator after the value (";", ",", ";;" ...); binary drops it.
    virtual void Int(std::uint32_t v, const char* sep) = 0;
    virtual void Float(float v, const char* sep) = 0;
    virtual void Str(const std::string& s) = 0;
    virtual void Newline() {}
    // A template definition from lines like "DWORD nFaces", "array Vector vertices[nVertices]";
    // `restriction` is "" (closed), "..." (open) or "Name <GUID>".
    virtual void Template(const char* name, const char* guid,
                          const std::vector<const char*>& members, const char* restriction) = 0;
};

class TextSink final : public Sink {
public:
    std::string out = "xof 0303txt 0032\n";

    void Begin(const std::string& templ, const std::string& name) override {
        LineStart();
        out += templ;
        if (!name.empty()) Append(" ", name);
        out += " {\n";
        ++depth_;
        atLineStart_ = true;
    }
    void End() override {
        if (!atLineStart_) out += "\n";
        --depth_;
        atLineStart_ = true;
        LineStart();
        out += "}\n";
        atLineStart_ = true;
        if (depth_ == 0) out += "\n";
    }
    void Ref(const std::string& name) override {
        LineStart();
        Append("{ ", name, " }\n");
        atLineStart_ = true;
    }
    void Int(std::uint32_t v, const char* sep) override {
        LineStart();
        out += std::to_string(v);
        out += sep;
    }
    void Float(float v, const char* sep) override {
        LineStart();
        out += FormatFloat(v);
        out += sep;
    }
    void Str(const std::string& s) override {
        LineStart();
        Append("\"", s, "\";");
    }
    void Newline() override {
        if (!atLineStart_) out += "\n";
        atLineStart_ = true;
    }
    void Template(const char* name, const char* guid, const std::vector<const char*>& members,
                  const char* restriction) override {
        Append("template ", name, " {\n <", guid, ">\n");
        for (const char* m : members) Append(" ", m, ";\n");
        if (restriction[0]) Append(" [", restriction, "]\n");
        out += "}\n\n";
    }

private:
    // Pieces are appended in place. `"lit" + s` builds a temporary and inserts at its front, a
    // copy g++ 12 at -O3 cannot prove free of overlap (-Wrestrict); appending needs no copy at all.
    template <typename... Pieces>
    void Append(const Pieces&... pieces) {
        (out.append(pieces), ...);
    }
    void LineStart() {
        if (atLineStart_) out.append(static_cast<size_t>(depth_), ' ');
        atLineStart_ = false;
    }
    int depth_ = 0;
    bool atLineStart_ = true;
};

// clang-format off
enum Token : std::uint16_t {
    kName = 1, kString = 2, kInteger = 3, kGuid = 5, kIntegerList = 6, kFloatList = 7,
    kOBrace = 10, kCBrace = 11, kOBracket = 14, kCBracket = 15, kDot = 18, kComma = 19,
    kSemicolon = 20, kTemplate = 31, kWord = 40, kDword = 41, kFloat = 42, kDouble = 43,
    kChar = 44, kUchar = 45, kSword = 46, kSdword = 47, kLpstr = 49, kArray = 52,
};
// clang-format on

class BinarySink final : public Sink {
public:
    std::vector<std::uint8_t> out;

    BinarySink() {
        const char* header = "xof 0303bin 0032";
        out.assign(header, header + 16);
    }
    void Begin(const std::string& templ, const std::string& name) override {
        Flush();
        Name(templ);
        if (!name.empty()) Name(name);
        Tok(kOBrace);
    }
    void End() override {
        Flush();
        Tok(kCBrace);
    }
    void Ref(const std::string& name) override {
        Flush();
        Tok(kOBrace);
        Name(name);
        Tok(kCBrace);
    }
    // Consecutive numbers of one kind travel as one list, across member boundaries.
    void Int(std::uint32_t v, const char*) override {
        if (!floats_.empty()) Flush();
        ints_.push_back(v);
    }
    void Float(float v, const char*) override {
        if (!ints_.empty()) Flush();
        floats_.push_back(std::strtof(FormatFloat(v).c_str(), nullptr));
    }
    void Str(const std::string& s) override {
        Flush();
        Tok(kString);
        U32(static_cast<std::uint32_t>(s.size()));
        out.insert(out.end(), s.begin(), s.end());
        Tok(kSemicolon);
    }
    void Template(const char* name, const char* guid, const std::vector<const char*>& members,
                  const char* restriction) override {
        Tok(kTemplate);
        Name(name);
        Tok(kOBrace);
        Guid(guid);
        for (const char* m : members) Member(m);
        if (restriction[0]) {
            Tok(kOBracket);
            if (std::strcmp(restriction, "...") == 0) {
                Tok(kDot), Tok(kDot), Tok(kDot);
            } else {
                std::istringstream words(restriction);
                std::string type, id;
                words >> type >> id;
                Name(type);
                Guid(id.substr(1, id.size() - 2).c_str());
            }
            Tok(kCBracket);
        }
        Tok(kCBrace);
    }

private:
    void U16(std::uint32_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    void U32(std::uint32_t v) {
        U16(v & 0xFFFF);
        U16(v >> 16);
    }
    void Tok(Token t) { U16(t); }
    void Name(const std::string& s) {
        Tok(kName);
        U32(static_cast<std::uint32_t>(s.size()));
        out.insert(out.end(), s.begin(), s.end());
    }
    void Guid(const char* text) {
        // AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE: Data1, Data2, Data3, then the last 8 bytes in order.
        auto hex = [&](int from, int count) {
            return static_cast<std::uint32_t>(
                std::strtoul(std::string(text + from, count).c_str(), nullptr, 16));
        };
        Tok(kGuid);
        U32(hex(0, 8));
        U16(hex(9, 4));
        U16(hex(14, 4));
        for (int i = 0; i < 2; ++i) out.push_back(static_cast<std::uint8_t>(hex(19 + 2 * i, 2)));
        for (int i = 0; i < 6; ++i) out.push_back(static_cast<std::uint8_t>(hex(24 + 2 * i, 2)));
    }
    void TypeToken(const std::string& type) {
        static const struct {
            const char* name;
            Token token;
        } kTypes[] = {{"WORD", kWord},     {"DWORD", kDword},   {"FLOAT", kFloat},
                      {"DOUBLE", kDouble}, {"CHAR", kChar},     {"UCHAR", kUchar},
                      {"SWORD", kSword},   {"SDWORD", kSdword}, {"STRING", kLpstr}};
        for (const auto& t : kTypes)
            if (type == t.name) return Tok(t.token);
        Name(type);  // a template-typed member
    }
    void Member(const char* text) {
        std::istringstream words(text);
        std::string first, type, rest;
        words >> first;
        if (first == "array") {
            words >> type >> rest;
            Tok(kArray);
            TypeToken(type);
            size_t open = rest.find('[');
            Name(rest.substr(0, open));
            while (open != std::string::npos) {
                const size_t close = rest.find(']', open);
                const std::string dim = rest.substr(open + 1, close - open - 1);
                Tok(kOBracket);
                if (dim[0] >= '0' && dim[0] <= '9') {
                    Tok(kInteger);
                    U32(static_cast<std::uint32_t>(std::stoul(dim)));
                } else {
                    Name(dim);
                }
                Tok(kCBracket);
                open = rest.find('[', close);
            }
        } else {
            words >> rest;
            TypeToken(first);
            if (!rest.empty()) Name(rest);
        }
        Tok(kSemicolon);
    }
    void Flush() {
        if (!ints_.empty()) {
            Tok(kIntegerList);
            U32(static_cast<std::uint32_t>(ints_.size()));
            for (std::uint32_t v : ints_) U32(v);
            ints_.clear();
        }
        if (!floats_.empty()) {
            Tok(kFloatList);
            U32(static_cast<std::uint32_t>(floats_.size()));
            for (float f : floats_) {
                std::uint32_t bits;
                std::memcpy(&bits, &f, 4);
                U32(bits);
            }
            floats_.clear();
        }
    }
    std::vector<std::uint32_t> ints_;
    std::vector<float> floats_;
};

// [SECTION] The walk over the character.

void WriteTemplates(Sink& s) {
    s.Template("Vector", "3D82AB5E-62DA-11CF-AB39-0020AF71E433", {"FLOAT x", "FLOAT y", "FLOAT z"},
               "");
    s.Template("Coords2d", "F6F23F44-7686-11CF-8F52-0040333594A3", {"FLOAT u", "FLOAT v"}, "");
    s.Template("Matrix4x4", "F6F23F45-7686-11CF-8F52-0040333594A3", {"array FLOAT matrix[16]"}, "");
    s.Template("ColorRGBA", "35FF44E0-6C7C-11CF-8F52-0040333594A3",
               {"FLOAT red", "FLOAT green", "FLOAT blue", "FLOAT alpha"}, "");
    s.Template("ColorRGB", "D3E16E81-7835-11CF-8F52-0040333594A3",
               {"FLOAT red", "FLOAT green", "FLOAT blue"}, "");
    s.Template("TextureFilename", "A42790E1-7810-11CF-8F52-0040333594A3", {"STRING filename"}, "");
    s.Template(
        "Material", "3D82AB4D-62DA-11CF-AB39-0020AF71E433",
        {"ColorRGBA faceColor", "FLOAT power", "ColorRGB specularColor", "ColorRGB emissiveColor"},
        "...");
    s.Template("MeshFace", "3D82AB5F-62DA-11CF-AB39-0020AF71E433",
               {"DWORD nFaceVertexIndices", "array DWORD faceVertexIndices[nFaceVertexIndices]"},
               "");
    s.Template("MeshTextureCoords", "F6F23F40-7686-11CF-8F52-0040333594A3",
               {"DWORD nTextureCoords", "array Coords2d textureCoords[nTextureCoords]"}, "");
    s.Template("MeshMaterialList", "F6F23F42-7686-11CF-8F52-0040333594A3",
               {"DWORD nMaterials", "DWORD nFaceIndexes", "array DWORD faceIndexes[nFaceIndexes]"},
               "Material <3D82AB4D-62DA-11CF-AB39-0020AF71E433>");
    s.Template("MeshNormals", "F6F23F43-7686-11CF-8F52-0040333594A3",
               {"DWORD nNormals", "array Vector normals[nNormals]", "DWORD nFaceNormals",
                "array MeshFace faceNormals[nFaceNormals]"},
               "");
    s.Template("Mesh", "3D82AB44-62DA-11CF-AB39-0020AF71E433",
               {"DWORD nVertices", "array Vector vertices[nVertices]", "DWORD nFaces",
                "array MeshFace faces[nFaces]"},
               "...");
    s.Template("FrameTransformMatrix", "F6F23F41-7686-11CF-8F52-0040333594A3",
               {"Matrix4x4 frameMatrix"}, "");
    s.Template("Frame", "3D82AB46-62DA-11CF-AB39-0020AF71E433", {}, "...");
    s.Template("XSkinMeshHeader", "3CF169CE-FF7C-44AB-93C0-F78F62D172E2",
               {"WORD nMaxSkinWeightsPerVertex", "WORD nMaxSkinWeightsPerFace", "WORD nBones"}, "");
    s.Template("SkinWeights", "6F0D123B-BAD2-4167-A0D0-80224F25FABB",
               {"STRING transformNodeName", "DWORD nWeights", "array DWORD vertexIndices[nWeights]",
                "array FLOAT weights[nWeights]", "Matrix4x4 matrixOffset"},
               "");
    s.Template("FloatKeys", "10DD46A9-775B-11CF-8F52-0040333594A3",
               {"DWORD nValues", "array FLOAT values[nValues]"}, "");
    s.Template("TimedFloatKeys", "F406B180-7B3B-11CF-8F52-0040333594A3",
               {"DWORD time", "FloatKeys tfkeys"}, "");
    s.Template("AnimationKey", "10DD46A8-775B-11CF-8F52-0040333594A3",
               {"DWORD keyType", "DWORD nKeys", "array TimedFloatKeys keys[nKeys]"}, "");
    s.Template("Animation", "3D82AB4F-62DA-11CF-AB39-0020AF71E433", {}, "...");
    s.Template("AnimationSet", "3D82AB50-62DA-11CF-AB39-0020AF71E433", {},
               "Animation <3D82AB4F-62DA-11CF-AB39-0020AF71E433>");
    s.Template("AnimTicksPerSecond", "9E415A43-7BA6-4A73-8743-B73D47E88476",
               {"DWORD AnimTicksPerSecond"}, "");
}

void WriteMatrix(Sink& s, const core::Mat4& m) {
    for (int i = 0; i < 16; ++i) s.Float(m.m[i / 4][i % 4], i == 15 ? ";;" : ",");
    s.Newline();
}

void WriteFrames(Sink& s, const Character& c, int parent) {
    for (size_t b = 0; b < c.bones.size(); ++b) {
        if (c.bones[b].parent != parent) continue;
        s.Begin("Frame", c.bones[b].name);
        s.Begin("FrameTransformMatrix", "");
        WriteMatrix(s, core::Translation(c.bones[b].bindLocal));
        s.End();
        WriteFrames(s, c, static_cast<int>(b));
        s.End();
    }
}

void WriteVector(Sink& s, core::Vec3 v, bool last) {
    s.Float(v.x, ";");
    s.Float(v.y, ";");
    s.Float(v.z, last ? ";;" : ";,");
    s.Newline();
}

void WriteFaces(Sink& s, const std::vector<std::uint32_t>& tris) {
    const size_t faces = tris.size() / 3;
    s.Int(static_cast<std::uint32_t>(faces), ";");
    s.Newline();
    for (size_t f = 0; f < faces; ++f) {
        s.Int(3, ";");
        s.Int(tris[f * 3], ",");
        s.Int(tris[f * 3 + 1], ",");
        s.Int(tris[f * 3 + 2], f + 1 == faces ? ";;" : ";,");
        s.Newline();
    }
}

void WriteMesh(Sink& s, const Character& c) {
    const BodyMesh& m = c.mesh;
    const size_t n = m.positions.size();
    s.Begin("Mesh", c.meshName);
    s.Int(static_cast<std::uint32_t>(n), ";");
    s.Newline();
    for (size_t i = 0; i < n; ++i) WriteVector(s, m.positions[i], i + 1 == n);
    WriteFaces(s, m.triangles);

    s.Begin("MeshNormals", "");
    s.Int(static_cast<std::uint32_t>(n), ";");
    s.Newline();
    for (size_t i = 0; i < n; ++i) WriteVector(s, m.normals[i], i + 1 == n);
    WriteFaces(s, m.triangles);
    s.End();

    s.Begin("MeshTextureCoords", "");
    s.Int(static_cast<std::uint32_t>(n), ";");
    s.Newline();
    for (size_t i = 0; i < n; ++i) {
        s.Float(m.texCoords[i].x, ";");
        s.Float(m.texCoords[i].y, i + 1 == n ? ";;" : ";,");
        s.Newline();
    }
    s.End();

    s.Begin("MeshMaterialList", "");
    s.Int(static_cast<std::uint32_t>(c.materials.size()), ";");
    s.Newline();
    s.Int(static_cast<std::uint32_t>(m.faceMaterials.size()), ";");
    s.Newline();
    for (size_t f = 0; f < m.faceMaterials.size(); ++f) {
        s.Int(static_cast<std::uint32_t>(m.faceMaterials[f]),
              f + 1 == m.faceMaterials.size() ? ";" : ",");
        s.Newline();
    }
    for (const Material& mat : c.materials) {
        s.Begin("Material", mat.name);
        for (int k = 0; k < 4; ++k) s.Float(mat.diffuse[k], k == 3 ? ";;" : ";");
        s.Newline();
        s.Float(mat.power, ";");
        s.Newline();
        s.Float(mat.specular.x, ";"), s.Float(mat.specular.y, ";"), s.Float(mat.specular.z, ";;");
        s.Newline();
        s.Float(mat.emissive.x, ";"), s.Float(mat.emissive.y, ";"), s.Float(mat.emissive.z, ";;");
        s.Newline();
        if (!mat.texture.empty()) {
            s.Begin("TextureFilename", "");
            s.Str(mat.texture);
            s.End();
        }
        s.End();
    }
    s.End();

    // Skin: one SkinWeights per bone that moves at least one vertex.
    std::vector<std::vector<std::uint32_t>> vertsOf(c.bones.size());
    std::vector<std::vector<float>> weightsOf(c.bones.size());
    for (size_t v = 0; v < n; ++v)
        for (const Influence& in : m.influences[v]) {
            vertsOf[in.bone].push_back(static_cast<std::uint32_t>(v));
            weightsOf[in.bone].push_back(in.weight);
        }
    std::uint32_t usedBones = 0, perVertex = 0, perFace = 0;
    for (const auto& list : vertsOf) usedBones += list.empty() ? 0 : 1;
    for (const auto& list : m.influences)
        perVertex = std::max<std::uint32_t>(perVertex, list.size());
    for (size_t f = 0; f + 2 < m.triangles.size(); f += 3) {
        std::vector<int> bones;
        for (int k = 0; k < 3; ++k)
            for (const Influence& in : m.influences[m.triangles[f + k]]) {
                bool seen = false;
                for (int b : bones) seen = seen || b == in.bone;
                if (!seen) bones.push_back(in.bone);
            }
        perFace = std::max<std::uint32_t>(perFace, bones.size());
    }
    s.Begin("XSkinMeshHeader", "");
    s.Int(perVertex, ";");
    s.Int(perFace, ";");
    s.Int(usedBones, ";");
    s.End();
    for (size_t b = 0; b < c.bones.size(); ++b) {
        if (vertsOf[b].empty()) continue;
        s.Begin("SkinWeights", "");
        s.Str(c.bones[b].name);
        s.Newline();
        const size_t count = vertsOf[b].size();
        s.Int(static_cast<std::uint32_t>(count), ";");
        s.Newline();
        for (size_t i = 0; i < count; ++i) {
            s.Int(vertsOf[b][i], i + 1 == count ? ";" : ",");
            s.Newline();
        }
        for (size_t i = 0; i < count; ++i) {
            s.Float(weightsOf[b][i], i + 1 == count ? ";" : ",");
            s.Newline();
        }
        // Offset = inverse of the bone's bind-pose combined matrix; the bind pose has no rotation.
        const core::Vec3 w = c.bones[b].bindWorld;
        WriteMatrix(s, core::Translation({-w.x, -w.y, -w.z}));
        s.End();
    }
    s.End();
}

void WriteAnimationSet(Sink& s, const Character& c, const AnimationSet& set) {
    s.Begin("AnimationSet", set.name);
    for (const BoneTrack& track : set.tracks) {
        s.Begin("Animation", "");
        s.Ref(c.bones[track.bone].name);
        const size_t n = track.times.size();
        s.Begin("AnimationKey", "");
        s.Int(0, ";");
        s.Newline();
        s.Int(static_cast<std::uint32_t>(n), ";");
        s.Newline();
        for (size_t k = 0; k < n; ++k) {
            const core::Quat q = track.rotations[k];
            s.Int(track.times[k], ";");
            s.Int(4, ";");
            s.Float(q.w, ","), s.Float(q.x, ","), s.Float(q.y, ","),
                s.Float(q.z, k + 1 == n ? ";;;" : ";;,");
            s.Newline();
        }
        s.End();
        s.Begin("AnimationKey", "");
        s.Int(2, ";");
        s.Newline();
        s.Int(static_cast<std::uint32_t>(n), ";");
        s.Newline();
        for (size_t k = 0; k < n; ++k) {
            const core::Vec3 p = track.translations[k];
            s.Int(track.times[k], ";");
            s.Int(3, ";");
            s.Float(p.x, ","), s.Float(p.y, ","), s.Float(p.z, k + 1 == n ? ";;;" : ";;,");
            s.Newline();
        }
        s.End();
        s.End();
    }
    s.End();
}

void WriteCharacter(Sink& s, const Character& c) {
    WriteTemplates(s);
    s.Begin("AnimTicksPerSecond", "");
    s.Int(c.ticksPerSecond, ";");
    s.End();
    s.Begin("Frame", c.rootFrame);
    s.Begin("FrameTransformMatrix", "");
    WriteMatrix(s, core::Mat4::Identity());
    s.End();
    WriteFrames(s, c, -1);
    WriteMesh(s, c);
    s.End();
    for (const AnimationSet& set : c.animationSets) WriteAnimationSet(s, c, set);
}

}  // namespace

std::string FormatFloat(float v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", static_cast<double>(v));
    if (std::strcmp(buf, "-0.000000") == 0) return "0.000000";
    return buf;
}

std::string WriteText(const Character& c) {
    TextSink s;
    WriteCharacter(s, c);
    return s.out;
}

std::vector<std::uint8_t> WriteBinary(const Character& c) {
    BinarySink s;
    WriteCharacter(s, c);
    return s.out;
}

}  // namespace chargen
