/*
 * Turns glTF data, text or binary, into meshes, materials and a node tree in a space mirrored
 * along x, and puts them into scenes. LoadGltf reads the bytes, ParseGltf has tinygltf parse them
 * with file access limited to one folder, and Convert builds the model, leaving out unusable
 * primitives with a warning. GltfCache keeps a model until its file's time or size changes. The
 * level functions at the end find the file, load it through the scene's cache when there is a
 * scene, report problems to the LoadContext, and hang meshes and materials on scene objects.
 */
#include "platform/render/gltf.h"

// tinygltf is compiled here once: no pictures are decoded or written, and every file it
// asks for goes through the guarded callbacks below.
#include <fstream>
#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#define TINYGLTF_NO_FS
#include <tiny_gltf.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <system_error>

#include "platform/render/renderer.h"
#include "platform/scene/log.h"
#include "platform/storage/storage.h"

namespace tf {
namespace {

namespace fs = std::filesystem;

// ---- file access for tinygltf: bare names in the model's folder only

struct FileGuard {
    // Must be the same folder that tinygltf is given as its base, because Allowed compares the
    // joined paths as text.
    fs::path folder;
    std::string refused;  // why names were refused, for the error text
};

// The path must equal folder plus its own last part once both are normalised. With folder "m",
// "m/x.bin" passes, while "m/../x.bin" becomes "x.bin" and "m/sub/x.bin" keeps its extra step, so
// both are refused.
bool Allowed(const std::string& path, FileGuard& guard) {
    fs::path p(path);
    std::string name = p.filename().string();
    bool ok =
        IsBareFileName(name) && p.lexically_normal() == (guard.folder / name).lexically_normal();
    // The same path can be asked for more than once, first for existence and then for reading; the
    // search keeps it from being listed twice.
    if (!ok && guard.refused.find(path) == std::string::npos) {
        guard.refused += " (refused \"" + path + "\": files must be bare names beside the model)";
    }
    return ok;
}

// `user` is the FileGuard on ParseGltf's stack, which lives as long as the parse. The error_code
// form makes a failed lookup a plain false instead of an exception.
bool FileExistsGuarded(const std::string& path, void* user) {
    FileGuard& guard = *static_cast<FileGuard*>(user);
    std::error_code ec;
    return Allowed(path, guard) && fs::is_regular_file(path, ec);
}

// Paths are taken as written, so a "~" or a variable in a file name is not expanded.
std::string ExpandNothing(const std::string& path, void*) {
    return path;
}

bool ReadGuarded(std::vector<unsigned char>* out, std::string* err, const std::string& path,
                 void* user) {
    FileGuard& guard = *static_cast<FileGuard*>(user);
    // Checked here as well, so that reading does not depend on the existence callback having run
    // first.
    if (!Allowed(path, guard)) {
        if (err) *err += "not a bare name beside the model";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (err) *err += "cannot open";
        return false;
    }
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool WriteNothing(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
    if (err) *err += "models are never written";
    return false;
}

// Embedded pictures are skipped; the material keeps the picture's name.
bool SkipImage(tinygltf::Image*, const int, std::string*, std::string*, int, int,
               const unsigned char*, int, void*) {
    // False would make tinygltf fail the whole model.
    return true;
}

// ---- accessors

// More elements than this in one accessor are refused (sizes come from the file).
constexpr std::size_t kMaxElements = std::size_t{1} << 24;

// Whether every element of `a` lies inside its view and the view inside its buffer; written
// so that no sum of the file's sizes can overflow.
bool Fits(const tinygltf::Accessor& a, const tinygltf::BufferView& view, std::size_t elementSize,
          std::size_t stride, std::size_t bufferSize) {
    // Elements may not overlap. As callers pass an element size above zero, this also keeps the
    // division below from dividing by zero.
    if (stride < elementSize) return false;
    // Compared by subtraction, and only after the offset is known to be within the buffer, so
    // neither side can wrap.
    if (view.byteOffset > bufferSize || view.byteLength > bufferSize - view.byteOffset)
        return false;
    // An empty accessor reads nothing, so its own offset does not matter.
    if (a.count == 0) return true;
    if (a.count > kMaxElements || a.byteOffset > view.byteLength) return false;
    const std::size_t room = view.byteLength - a.byteOffset;
    if (elementSize > room) return false;
    // The last element needs no padding after it. With 44 bytes of room, elements of 12 and a
    // stride of 16, (44 - 12) / 16 = 2, so a count of 3 passes: the last one covers bytes 32 to
    // 44.
    return (a.count - 1) <= (room - elementSize) / stride;
}

// `count` elements of `components` numbers each, as floats; normalised integers map to
// [0, 1] or [-1, 1]. False with a reason when the accessor does not fit its buffer.
bool ReadAccessor(const tinygltf::Model& m, int index, int components, std::vector<float>& out,
                  std::string& why) {
    // Checks run from the accessor to its view to its buffer, each index being tested before it is
    // used. On false, `out` may be cleared or partly filled, so callers must not use it.
    if (index < 0 || index >= static_cast<int>(m.accessors.size())) {
        why = "accessor " + std::to_string(index) + " does not exist";
        return false;
    }
    const tinygltf::Accessor& a = m.accessors[index];
    if (tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(a.type)) != components) {
        why = "accessor " + std::to_string(index) + " has the wrong element type";
        return false;
    }
    if (a.sparse.isSparse) {
        why = "accessor " + std::to_string(index) + " is sparse (not supported)";
        return false;
    }
    const int componentSize = tinygltf::GetComponentSizeInBytes(a.componentType);
    if (componentSize <= 0) {
        why = "accessor " + std::to_string(index) + " has an unknown component type";
        return false;
    }
    // Tested before the all-zero case below, where no buffer limits the count and the file alone
    // would set the size of the allocation.
    if (a.count > kMaxElements) {
        why = "accessor " + std::to_string(index) + " has more than " +
              std::to_string(kMaxElements) + " elements";
        return false;
    }
    if (a.bufferView < 0) {  // all zeros
        out.assign(a.count * static_cast<std::size_t>(components), 0.0f);
        return true;
    }
    if (a.bufferView >= static_cast<int>(m.bufferViews.size())) {
        why = "accessor " + std::to_string(index) + " names a missing buffer view";
        return false;
    }
    const tinygltf::BufferView& view = m.bufferViews[a.bufferView];
    if (view.buffer < 0 || view.buffer >= static_cast<int>(m.buffers.size())) {
        why = "buffer view " + std::to_string(a.bufferView) + " names a missing buffer";
        return false;
    }
    const std::vector<unsigned char>& data = m.buffers[view.buffer].data;
    const std::size_t elementSize = static_cast<std::size_t>(componentSize) * components;
    // A stride of zero means that the elements are tightly packed.
    const std::size_t stride = view.byteStride ? view.byteStride : elementSize;
    // Read only after Fits has passed, which also rules out a wrapped sum.
    const std::size_t start = view.byteOffset + a.byteOffset;
    out.clear();
    if (!Fits(a, view, elementSize, stride, data.size())) {
        why = "accessor " + std::to_string(index) + " reaches past its buffer";
        return false;
    }
    out.assign(a.count * static_cast<std::size_t>(components), 0.0f);
    for (std::size_t i = 0; i < a.count; ++i) {
        const unsigned char* e = data.data() + start + i * stride;
        for (int c = 0; c < components; ++c) {
            const unsigned char* p = e + c * componentSize;
            float v = 0;
            switch (a.componentType) {
                case TINYGLTF_COMPONENT_TYPE_FLOAT: {
                    // Copied rather than cast, since the bytes in the buffer need not be aligned
                    // for the type.
                    std::memcpy(&v, p, 4);
                    break;
                }
                case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: {
                    v = a.normalized ? p[0] / 255.0f : p[0];
                    break;
                }
                case TINYGLTF_COMPONENT_TYPE_BYTE: {
                    auto s = static_cast<std::int8_t>(p[0]);
                    // A signed byte reaches -128, and -128 / 127 is about -1.008, so the low end
                    // is held at -1; shorts are treated the same way below.
                    v = a.normalized ? std::max(s / 127.0f, -1.0f) : s;
                    break;
                }
                case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
                    std::uint16_t s;
                    std::memcpy(&s, p, 2);
                    v = a.normalized ? s / 65535.0f : s;
                    break;
                }
                case TINYGLTF_COMPONENT_TYPE_SHORT: {
                    std::int16_t s;
                    std::memcpy(&s, p, 2);
                    v = a.normalized ? std::max(s / 32767.0f, -1.0f) : s;
                    break;
                }
                case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
                    std::uint32_t s;
                    std::memcpy(&s, p, 4);
                    // Floats hold whole numbers exactly only up to 2^24, which is why ReadIndices
                    // copies 32-bit indices itself.
                    v = static_cast<float>(s);
                    break;
                }
                // Reached by types whose size is known but which are not read here, such as
                // doubles.
                default:
                    why = "accessor " + std::to_string(index) + " has an unusable component type";
                    return false;
            }
            // One NaN or infinity in a position would spread into bounds, normals and matrices, so
            // the whole accessor is refused.
            if (!std::isfinite(v)) {
                why = "accessor " + std::to_string(index) + " holds a number that is not finite";
                return false;
            }
            // Written without gaps whatever the stride, so element i starts at i * components.
            out[i * components + c] = v;
        }
    }
    return true;
}

// Copies 32-bit indices straight from the buffer and sends the rest through ReadAccessor. When the
// direct way finds a bad view, buffer or range, it falls through as well, so that ReadAccessor
// meets the same problem and words the reason.
bool ReadIndices(const tinygltf::Model& m, int index, std::vector<std::uint32_t>& out,
                 std::string& why) {
    if (index < 0 || index >= static_cast<int>(m.accessors.size())) {
        why = "index accessor " + std::to_string(index) + " does not exist";
        return false;
    }
    const tinygltf::Accessor& a = m.accessors[index];
    if (a.type != TINYGLTF_TYPE_SCALAR || a.normalized ||
        (a.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
         a.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
         a.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)) {
        why = "index accessor " + std::to_string(index) + " is not unsigned whole numbers";
        return false;
    }
    // Through floats is exact up to 2^24 vertices; larger meshes read the ints directly.
    if (a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT && a.bufferView >= 0 &&
        !a.sparse.isSparse && a.bufferView < static_cast<int>(m.bufferViews.size())) {
        const tinygltf::BufferView& view = m.bufferViews[a.bufferView];
        if (view.buffer >= 0 && view.buffer < static_cast<int>(m.buffers.size())) {
            const auto& data = m.buffers[view.buffer].data;
            const std::size_t stride = view.byteStride ? view.byteStride : 4;
            const std::size_t start = view.byteOffset + a.byteOffset;
            // The element size is 4 bytes, one 32-bit index.
            if (Fits(a, view, 4, stride, data.size())) {
                out.resize(a.count);
                for (std::size_t i = 0; i < a.count; ++i)
                    std::memcpy(&out[i], data.data() + start + i * stride, 4);
                return true;
            }
        }
    }
    std::vector<float> values;
    if (!ReadAccessor(m, index, 1, values, why)) return false;
    // The conversion back is exact: bytes and shorts end at 65535, and 32-bit indices get here
    // only as the zeros of an accessor without a view.
    out.resize(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        out[i] = static_cast<std::uint32_t>(values[i]);
    return true;
}

// ---- conversion

Vec3 Mirror(Vec3 v) {
    // Flipping x changes the handedness, so whatever depends on it must change too: rotations,
    // tangent signs and the winding of triangles.
    return {-v.x, v.y, v.z};
}
// Under a flip of x, a turn about x stays as it is and turns about y or z reverse: 90 degrees
// about y becomes -90. The constructor takes w first.
Quat Mirror(Quat q) {
    return Quat(q.w, q.x, -q.y, -q.z);
}

// A primitive without a material has a negative index and gets GltfMaterial's defaults, as does an
// index past the list.
GltfMaterial ReadMaterial(const tinygltf::Model& m, int index) {
    GltfMaterial out;
    if (index < 0 || index >= static_cast<int>(m.materials.size())) return out;
    const tinygltf::Material& mat = m.materials[index];
    out.name = mat.name;
    const auto& f = mat.pbrMetallicRoughness.baseColorFactor;
    // Factors of an unexpected length are ignored and the default stays.
    if (f.size() == 4) {
        out.baseColor = {static_cast<float>(f[0]), static_cast<float>(f[1]),
                         static_cast<float>(f[2]), static_cast<float>(f[3])};
    }
    out.metallic = Clamp01(static_cast<float>(mat.pbrMetallicRoughness.metallicFactor));
    out.roughness = Clamp01(static_cast<float>(mat.pbrMetallicRoughness.roughnessFactor));
    if (mat.emissiveFactor.size() == 3) {
        out.emissive = {static_cast<float>(mat.emissiveFactor[0]),
                        static_cast<float>(mat.emissiveFactor[1]),
                        static_cast<float>(mat.emissiveFactor[2]), 1};
    }
    // Two steps lead to the picture: the material names a texture, and the texture names an image.
    // Each index is checked, and a broken link leaves the name as it was.
    int texture = mat.pbrMetallicRoughness.baseColorTexture.index;
    if (texture >= 0 && texture < static_cast<int>(m.textures.size())) {
        int source = m.textures[texture].source;
        if (source >= 0 && source < static_cast<int>(m.images.size())) {
            const tinygltf::Image& image = m.images[source];
            // A separate file is known by its uri, such as "wood.png"; a picture inside the model
            // has no uri or a "data:" one, so its name is used.
            out.baseColorTexture =
                image.uri.empty() || image.uri.rfind("data:", 0) == 0 ? image.name : image.uri;
        }
    }
    return out;
}

// One primitive as a mesh of its own (converted), or false with a reason.
bool ReadPrimitive(const tinygltf::Model& m, const tinygltf::Primitive& p, Mesh& out,
                   std::string& why) {
    // Gives -1 for a missing attribute; an accessor index that is present but wrong is left for
    // ReadAccessor to refuse.
    auto attribute = [&](const char* name) {
        auto it = p.attributes.find(name);
        return it == p.attributes.end() ? -1 : it->second;
    };
    int position = attribute("POSITION");
    if (position < 0) {
        why = "has no positions";
        return false;
    }
    // Scratch space used again for each attribute; every successful ReadAccessor call replaces its
    // contents.
    std::vector<float> f;
    if (!ReadAccessor(m, position, 3, f, why)) return false;
    // The vertex count that each other attribute must match, since one index addresses all the
    // arrays.
    const std::size_t n = f.size() / 3;
    out.positions.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        out.positions[i] = Mirror(Vec3(f[3 * i], f[3 * i + 1], f[3 * i + 2]));

    if (int normal = attribute("NORMAL"); normal >= 0) {
        if (!ReadAccessor(m, normal, 3, f, why)) return false;
        if (f.size() / 3 != n) {
            why = "has normals for a different number of vertices";
            return false;
        }
        out.normals.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            out.normals[i] = Normalized(Mirror(Vec3(f[3 * i], f[3 * i + 1], f[3 * i + 2])));
    }
    if (int tangent = attribute("TANGENT"); tangent >= 0) {
        if (!ReadAccessor(m, tangent, 4, f, why)) return false;
        if (f.size() / 4 != n) {
            why = "has tangents for a different number of vertices";
            return false;
        }
        out.tangents.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            Vec3 t = Normalized(Mirror(Vec3(f[4 * i], f[4 * i + 1], f[4 * i + 2])));
            // The sign w says which way the bitangent points from cross(normal, tangent).
            // Mirroring reverses that cross product, so the sign is turned: 1 in the file becomes
            // -1 here.
            out.tangents[i] = Vec4(t, f[4 * i + 3] < 0 ? 1.0f : -1.0f);
        }
    }
    if (int uv = attribute("TEXCOORD_0"); uv >= 0) {
        if (!ReadAccessor(m, uv, 2, f, why)) return false;
        if (f.size() / 2 != n) {
            why = "has uv for a different number of vertices";
            return false;
        }
        out.uv.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            out.uv[i] = Vec2(f[2 * i], f[2 * i + 1]);
    }
    if (int color = attribute("COLOR_0"); color >= 0) {
        // Colours come with or without alpha. The index is tested here because ReadAccessor, which
        // would refuse a bad one, needs the component count first.
        int components = m.accessors.size() > static_cast<std::size_t>(color) &&
                                 m.accessors[color].type == TINYGLTF_TYPE_VEC3
                             ? 3
                             : 4;
        if (!ReadAccessor(m, color, components, f, why)) return false;
        if (f.size() / components != n) {
            why = "has colours for a different number of vertices";
            return false;
        }
        out.colors.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            const float* c = &f[i * components];
            out.colors[i] = {c[0], c[1], c[2], components == 4 ? c[3] : 1.0f};
        }
    }

    std::vector<std::uint32_t> source;
    if (p.indices >= 0) {
        if (!ReadIndices(m, p.indices, source, why)) return false;
    } else {
        // Without indices the vertices are used in order: 0, 1, 2 and so on.
        source.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            source[i] = static_cast<std::uint32_t>(i);
    }
    // Done before any triangle is built, so the normal and tangent calculations get only indices
    // that have a vertex.
    for (std::uint32_t i : source) {
        if (i >= n) {
            why = "has an index past its vertices";
            return false;
        }
    }
    // Triangles as the file winds them, then reversed for the mirrored space.
    std::vector<std::uint32_t> tri;
    // A negative mode means the file gave none, and triangles are glTF's default.
    const int mode = p.mode < 0 ? TINYGLTF_MODE_TRIANGLES : p.mode;
    if (mode == TINYGLTF_MODE_TRIANGLES) {
        // One or two left-over indices are dropped: 11 indices give 9, or three triangles.
        tri.assign(source.begin(), source.end() - source.size() % 3);
    } else if (mode == TINYGLTF_MODE_TRIANGLE_STRIP) {
        // Every second triangle of a strip winds the other way, so its last two corners are
        // swapped: a, b, c, d gives a b c and b d c.
        for (std::size_t i = 2; i < source.size(); ++i) {
            bool even = i % 2 == 0;
            tri.insert(tri.end(), {source[i - 2], even ? source[i - 1] : source[i],
                                   even ? source[i] : source[i - 1]});
        }
    } else if (mode == TINYGLTF_MODE_TRIANGLE_FAN) {
        // All triangles share the first corner: a, b, c, d gives a b c and a c d.
        for (std::size_t i = 2; i < source.size(); ++i)
            tri.insert(tri.end(), {source[0], source[i - 1], source[i]});
    } else {
        why = "is not made of triangles (mode " + std::to_string(mode) + ")";
        return false;
    }
    // Mirroring turns front faces into back faces; swapping two corners of each triangle turns
    // them back. `tri` holds whole triples here, so i + 2 stays inside.
    for (std::size_t i = 0; i < tri.size(); i += 3)
        std::swap(tri[i + 1], tri[i + 2]);
    out.submeshes.push_back(SubMesh{std::move(tri)});
    // Comes after the submesh is stored with its final winding, from which the normals take their
    // direction. Tangents follow, and need uv.
    if (out.normals.empty()) out.RecalculateNormals();
    if (out.tangents.empty() && !out.uv.empty()) out.RecalculateTangents();
    return true;
}

// Appends `part` (one submesh) to `into`; arrays that only some parts have are filled in.
void Append(Mesh& into, const Mesh& part) {
    // Both counts are taken before the positions grow, because the merges and the index shift rely
    // on the old size.
    const std::size_t before = into.positions.size();
    const std::size_t count = part.positions.size();
    auto merge = [&](auto& dst, const auto& src, auto fill) {
        if (src.empty() && dst.empty()) return;
        // Fills in for earlier parts that lacked this array and changes nothing if it is already
        // full. If 4 vertices without colours are followed by 3 with them, the result is 4 white
        // ones and then the 3.
        dst.resize(before, fill);
        if (src.empty()) {
            dst.resize(before + count, fill);
        } else {
            dst.insert(dst.end(), src.begin(), src.end());
        }
    };
    into.positions.insert(into.positions.end(), part.positions.begin(), part.positions.end());
    merge(into.normals, part.normals, Vec3(0));
    merge(into.uv, part.uv, Vec2(0));
    merge(into.colors, part.colors, Color{1, 1, 1, 1});
    merge(into.tangents, part.tangents, Vec4(1, 0, 0, -1));
    SubMesh sub;
    // Each part counts its vertices from 0, so with 4 vertices already here its index 2 becomes 6.
    // ReadPrimitive stores exactly one submesh, the one taken here.
    for (std::uint32_t i : part.submeshes.front().indices)
        sub.indices.push_back(static_cast<std::uint32_t>(before) + i);
    into.submeshes.push_back(std::move(sub));
}

// An empty name with fallback "Mesh" and index 3 becomes "Mesh3", and "arm/left" becomes
// "arm_left". Equal names are not told apart.
std::string CleanName(std::string name, const char* fallback, std::size_t index) {
    if (name.empty()) return fallback + std::to_string(index);
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

// A node has either a 4 by 4 matrix, which is split into position, rotation and scale, or the
// three given separately. Parts that are missing keep GltfNode's defaults.
void ReadNode(const tinygltf::Node& n, GltfNode& out) {
    if (n.matrix.size() == 16) {
        Mat4 mat;
        // Both sides store columns first, so entry 13 of the file is column 3, row 1: the y of the
        // translation.
        for (int c = 0; c < 4; ++c) {
            for (int r = 0; r < 4; ++r)
                mat[c][r] = static_cast<float>(n.matrix[c * 4 + r]);
        }
        const Mat4 mirror = glm::scale(Mat4(1), Vec3(-1, 1, 1));
        // Mirrored on both sides, as the matrix takes mirrored points and must give mirrored
        // points: a translation of (5, 0, 0) becomes (-5, 0, 0).
        mat = mirror * mat * mirror;
        out.position = Vec3(mat[3]);
        Vec3 axes[3] = {Vec3(mat[0]), Vec3(mat[1]), Vec3(mat[2])};
        out.scale = {glm::length(axes[0]), glm::length(axes[1]), glm::length(axes[2])};
        // Lengths cannot show a reflection. A negative determinant means there is one, and giving
        // it to the x scale leaves a proper rotation for quat_cast.
        if (glm::dot(glm::cross(axes[0], axes[1]), axes[2]) < 0) out.scale.x = -out.scale.x;
        glm::mat3 rot(1);
        for (int i = 0; i < 3; ++i) {
            // An axis scaled to zero keeps its identity column instead of being divided by zero.
            if (out.scale[i] != 0) rot[i] = axes[i] / out.scale[i];
        }
        out.rotation = glm::normalize(glm::quat_cast(rot));
    } else {
        if (n.translation.size() == 3) {
            out.position = Mirror(Vec3(n.translation[0], n.translation[1], n.translation[2]));
        }
        if (n.rotation.size() == 4) {
            // glTF stores x, y, z, w, while the constructor wants w first.
            Quat q(static_cast<float>(n.rotation[3]), static_cast<float>(n.rotation[0]),
                   static_cast<float>(n.rotation[1]), static_cast<float>(n.rotation[2]));
            float len = glm::length(q);
            // A quaternion of zero or infinite length has no direction to normalise, so it counts
            // as no rotation.
            out.rotation = len > 0 && std::isfinite(len) ? Mirror(q / len) : Identity();
        }
        // Not mirrored: a stretch along x is the same after x is flipped.
        if (n.scale.size() == 3) out.scale = Vec3(n.scale[0], n.scale[1], n.scale[2]);
    }
    // Each part is checked alone, so a NaN in the scale does not cost the node its position.
    if (!IsFinite(out.position)) out.position = Vec3(0);
    if (!IsFinite(out.rotation)) out.rotation = Identity();
    if (!IsFinite(out.scale)) out.scale = Vec3(1);
}

std::shared_ptr<const GltfModel> Convert(const tinygltf::Model& m, std::string& warnings) {
    auto model = std::make_shared<GltfModel>();
    for (std::size_t i = 0; i < m.meshes.size(); ++i) {
        const tinygltf::Mesh& src = m.meshes[i];
        GltfMesh out;
        out.name = CleanName(src.name, "Mesh", i);
        Mesh mesh;
        mesh.name = out.name;
        bool allTangents = true;
        for (std::size_t k = 0; k < src.primitives.size(); ++k) {
            Mesh part;
            std::string why;
            if (!ReadPrimitive(m, src.primitives[k], part, why)) {
                warnings += "mesh \"" + out.name + "\" primitive " + std::to_string(k) + " " + why +
                            "; left out\n";
                // A bad primitive costs only itself; its materials entry is skipped along with its
                // submesh.
                continue;
            }
            allTangents = allTangents && !part.tangents.empty();
            Append(mesh, part);
            // Added only after a successful Append, so materials[i] goes with submesh i of the
            // merged mesh.
            out.materials.push_back(ReadMaterial(m, src.primitives[k].material));
        }
        // Append has put placeholder tangents in the gaps, so the whole array is dropped, not just
        // those.
        if (!allTangents) mesh.tangents.clear();  // some part has no uv to derive them from
        out.mesh = std::make_shared<const Mesh>(std::move(mesh));
        // Added even if every primitive was left out, because nodes refer to meshes by their place
        // in the file.
        model->meshes.push_back(std::move(out));
    }
    model->nodes.resize(m.nodes.size());
    std::vector<bool> hasParent(m.nodes.size(), false);
    for (std::size_t i = 0; i < m.nodes.size(); ++i) {
        const tinygltf::Node& n = m.nodes[i];
        GltfNode& out = model->nodes[i];
        out.name = CleanName(n.name, "Node", i);
        ReadNode(n, out);
        // AddNode tests only for a negative index, so the upper bound has to be checked here.
        if (n.mesh >= 0 && n.mesh < static_cast<int>(m.meshes.size())) out.mesh = n.mesh;
        for (int c : n.children) {
            // The first node to list a child keeps it, and a node cannot be its own child. A
            // longer ring such as 0 to 1 to 0 still passes; the `used` list in AddNode ends it.
            if (c >= 0 && c < static_cast<int>(m.nodes.size()) && !hasParent[c] &&
                c != static_cast<int>(i)) {
                hasParent[c] = true;
                out.children.push_back(c);
            } else {
                warnings +=
                    "node \"" + out.name + "\" lists an unusable child " + std::to_string(c) + "\n";
            }
        }
    }
    // The file's default scene is taken, else the first. With no scenes, or a default that does
    // not exist, the nodes without a parent become the roots.
    int sceneIndex = m.defaultScene >= 0 ? m.defaultScene : (m.scenes.empty() ? -1 : 0);
    if (sceneIndex >= 0 && sceneIndex < static_cast<int>(m.scenes.size())) {
        for (int r : m.scenes[sceneIndex].nodes) {
            if (r >= 0 && r < static_cast<int>(m.nodes.size())) model->roots.push_back(r);
        }
    } else {
        for (std::size_t i = 0; i < m.nodes.size(); ++i) {
            if (!hasParent[i]) model->roots.push_back(static_cast<int>(i));
        }
    }
    return model;
}

}  // namespace

// Names are compared as CleanName left them, so "a/b" is found as "a_b". Of several equal names
// the first wins, and the pointer is good only while the model lives.
const GltfMesh* GltfModel::FindMesh(std::string_view name) const {
    for (const GltfMesh& m : meshes) {
        if (m.name == name) return &m;
    }
    return nullptr;
}

std::shared_ptr<const GltfModel> ParseGltf(std::string_view bytes, const fs::path& folder,
                                           std::string* error, std::string* warnings) {
    // Handed to tinygltf by address, so it has to outlive both load calls below.
    FileGuard guard{folder, {}};
    tinygltf::TinyGLTF reader;
    reader.SetFsCallbacks(
        {&FileExistsGuarded, &ExpandNothing, &ReadGuarded, &WriteNothing, &guard});
    reader.SetImageLoader(&SkipImage, nullptr);
    tinygltf::Model model;
    std::string err;
    std::string warn;
    bool ok = false;
    const std::string base = folder.string();
    // Binary files begin with these four bytes; anything else, shorter input included, is tried as
    // JSON text.
    if (bytes.size() >= 4 && bytes.substr(0, 4) == "glTF") {
        ok = reader.LoadBinaryFromMemory(&model, &err, &warn,
                                         reinterpret_cast<const unsigned char*>(bytes.data()),
                                         static_cast<unsigned int>(bytes.size()), base);
    } else {
        ok = reader.LoadASCIIFromString(&model, &err, &warn, bytes.data(),
                                        static_cast<unsigned int>(bytes.size()), base);
    }
    if (!ok) {
        if (error) {
            *error = err.empty() ? "not a glTF file" : err;
            // Line ends are trimmed so that the list of refused names follows on the same line.
            while (!error->empty() && error->back() == '\n')
                error->pop_back();
            *error += guard.refused;
        }
        return nullptr;
    }
    std::string notes;
    auto converted = Convert(model, notes);
    // Warnings are added to what the caller already has, while an error replaces it.
    if (warnings) *warnings += notes;
    return converted;
}

std::shared_ptr<const GltfModel> LoadGltf(const fs::path& file, std::string* error,
                                          std::string* warnings) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        if (error) *error = "no such file";
        return nullptr;
    }
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reading through buffer iterators leaves the stream's state alone, so what this catches is a
    // file that failed to open.
    if (!in.good() && !in.eof()) {
        if (error) *error = "cannot be read";
        return nullptr;
    }
    // The file's own folder becomes the one place its buffers may come from.
    return ParseGltf(bytes, file.parent_path(), error, warnings);
}

// Returns the kept model while the file's time and size are unchanged. Such a hit touches neither
// `error` nor `warnings`, so conversion warnings appear only when the file is really read.
std::shared_ptr<const GltfModel> GltfCache::Load(const fs::path& file, std::string* error,
                                                 std::string* warnings) {
    std::error_code ec;
    fs::path absolute = fs::absolute(file, ec);
    // Normalised so that "a/../b.glb" and "b.glb" share one entry; if the absolute path cannot be
    // had, the path as given serves.
    std::string key = (ec ? file : absolute).lexically_normal().string();
    // Taken before the file is read, so a change made during loading leaves an old stamp and
    // causes a fresh load next time.
    fs::file_time_type stamp = fs::last_write_time(file, ec);
    std::uintmax_t size = ec ? 0 : fs::file_size(file, ec);
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return e.key == key; });
    if (!ec && it != entries_.end() && it->stamp == stamp && it->size == size) return it->model;
    std::shared_ptr<const GltfModel> model = LoadGltf(file, error, warnings);
    // The old entry goes even if the new load failed; objects that hold the old model keep it
    // through their shared pointers. A file whose time or size could not be read is not kept.
    if (it != entries_.end()) entries_.erase(it);
    if (model && !ec) entries_.push_back(Entry{key, stamp, size, model});
    return model;
}

// The five lists run in parallel, and AttachMaterial adds one entry to each of them for every
// submesh.
void ModelMaterial::Reflect(TypeBuilder& t) {
    t.Field<&ModelMaterial::baseColors>("baseColors");
    t.Field<&ModelMaterial::baseColorTextures>("baseColorTextures");
    t.Field<&ModelMaterial::metallics>("metallics");
    t.Field<&ModelMaterial::roughnesses>("roughnesses");
    t.Field<&ModelMaterial::emissiveColors>("emissiveColors");
}
TF_BEHAVIOUR(ModelMaterial);

namespace {

void AttachMaterial(SceneObject& object, const GltfMesh& mesh) {
    ModelMaterial& m = object.AddBehaviour<ModelMaterial>();
    for (const GltfMaterial& mat : mesh.materials) {
        m.baseColors.push_back(mat.baseColor);
        m.baseColorTextures.push_back(mat.baseColorTexture);
        m.metallics.push_back(mat.metallic);
        m.roughnesses.push_back(mat.roughness);
        m.emissiveColors.push_back(mat.emissive);
    }
}

// Deeper node chains are cut, so that no file can exhaust the stack.
constexpr int kMaxNodeDepth = 100;

SceneObject* AddNode(SceneObject& parent, const GltfModel& model, int index, int depth,
                     std::vector<bool>& used) {
    // The depth limit bounds the recursion, and `used` lets each node be built once, which also
    // ends rings of children. Convert has already checked that the indices are in range.
    if (depth >= kMaxNodeDepth || used[index]) return nullptr;
    used[index] = true;
    const GltfNode& node = model.nodes[index];
    Scene& scene = parent.GetScene();
    // Children of a template are created as templates too, so the whole tree below it is of one
    // kind.
    SceneObject& object = parent.IsTemplate() ? scene.CreateTemplate(node.name, &parent)
                                              : scene.CreateObject(node.name, &parent);
    Transform& t = object.GetTransform();
    t.SetLocalPose(node.position, node.rotation);
    t.SetLocalScale(node.scale);
    if (node.mesh >= 0) {
        const GltfMesh& mesh = model.meshes[node.mesh];
        object.SetSharedMesh(mesh.mesh);
        AttachMaterial(object, mesh);
        object.AddBehaviour<MeshRenderer>();
    }
    for (int child : node.children)
        AddNode(object, model, child, depth + 1, used);
    return &object;
}

// "a.gltf#Mesh" split at the first '#'.
std::pair<std::string_view, std::string_view> SplitMeshName(std::string_view name) {
    // "a.gltf#Body#2" gives "a.gltf" and "Body#2". Without a '#' the second part is empty, just as
    // for "a.gltf#". Both views point into `name`.
    std::size_t hash = name.find('#');
    if (hash == std::string_view::npos) return {name, {}};
    return {name.substr(0, hash), name.substr(hash + 1)};
}

// Only the text is lowered, so the suffix must be given in lower case: "ROOM.GLB" ends with
// ".glb". The cast is there because tolower is undefined for negative chars.
bool EndsWith(std::string_view s, std::string_view suffix) {
    if (s.size() < suffix.size()) return false;
    std::string_view tail = s.substr(s.size() - suffix.size());
    for (std::size_t i = 0; i < tail.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(tail[i])) != suffix[i]) return false;
    }
    return true;
}

// The model named in a level file, through the scene's cache; problems go to `context`.
fs::path SharedModelsFolder() {
    return LevelsFolder() / "common";
}

std::shared_ptr<const GltfModel> LoadForLevel(std::string_view fileName, LoadContext& context) {
    if (!IsBareFileName(fileName)) {
        context.Error("model file \"" + std::string(fileName) +
                      "\" must be a bare file name in the level's folder");
        return nullptr;
    }
    // Beside the level first (an included file's models beside that file), then among the
    // pieces every level shares (the room).
    std::string_view from = context.File();
    // An included file is shown as a chain, outermost first. From "main > parts/b" only "parts/b"
    // is kept, so the model is looked for in "parts".
    if (std::size_t at = from.rfind(" > "); at != std::string_view::npos)
        from.remove_prefix(at + 3);
    fs::path file = fs::path(from).parent_path() / std::string(fileName);
    std::error_code ec;
    // If neither place has the file, the path beside the level stays, and loading it gives the "no
    // such file" error.
    if (!fs::is_regular_file(file, ec)) {
        fs::path shared = SharedModelsFolder() / std::string(fileName);
        if (fs::is_regular_file(shared, ec)) file = shared;
    }
    std::string error;
    std::string warnings;
    // Without a scene there is no cache to ask, so the file is read each time.
    std::shared_ptr<const GltfModel> model =
        context.GetScene() ? context.GetScene()->Service<GltfCache>().Load(file, &error, &warnings)
                           : LoadGltf(file, &error, &warnings);
    if (!model) {
        context.Error("model \"" + std::string(fileName) + "\": " + error);
        return nullptr;
    }
    std::size_t start = 0;
    // Reports each line of the warnings as an error of its own, but the model is still returned
    // and used. Text without a final line end counts as one last line.
    while (start < warnings.size()) {
        std::size_t end = warnings.find('\n', start);
        if (end == std::string::npos) end = warnings.size();
        context.Error("model \"" + std::string(fileName) +
                      "\": " + warnings.substr(start, end - start));
        start = end + 1;
    }
    return model;
}

}  // namespace

// Returns the root objects only. `used` is shared by all roots, so a node listed twice, or both as
// a root and as a child, is built once.
std::vector<SceneObject*> AddModelNodes(SceneObject& parent, const GltfModel& model) {
    std::vector<SceneObject*> out;
    std::vector<bool> used(model.nodes.size(), false);
    for (int root : model.roots) {
        if (SceneObject* o = AddNode(parent, model, root, 0, used)) out.push_back(o);
    }
    return out;
}

bool IsGltfMeshName(std::string_view name) {
    // The mesh name is cut off first, so "room.glb#Wall" counts as a glTF name.
    std::string_view file = SplitMeshName(name).first;
    return EndsWith(file, ".gltf") || EndsWith(file, ".glb");
}

std::shared_ptr<const GltfMesh> LoadGltfMesh(std::string_view name, LoadContext& context) {
    auto [fileName, meshName] = SplitMeshName(name);
    std::shared_ptr<const GltfModel> model = LoadForLevel(fileName, context);
    if (!model) return nullptr;
    const GltfMesh* mesh = nullptr;
    // Looks for the '#' itself, because an empty mesh name may also come from "a.gltf#", which
    // should be reported as unknown and not taken as "the only mesh".
    if (name.find('#') != std::string_view::npos) {
        mesh = model->FindMesh(meshName);
        if (!mesh) {
            std::string known;
            for (const GltfMesh& m : model->meshes)
                known += (known.empty() ? "" : ", ") + m.name;
            context.Error("model \"" + std::string(fileName) + "\" has no mesh \"" +
                          std::string(meshName) + "\" (it has: " + known + ")");
        }
    } else if (model->meshes.size() == 1) {
        // Without a name the choice is clear only if the model has exactly one mesh; none or
        // several is an error.
        mesh = &model->meshes.front();
    } else {
        context.Error("model \"" + std::string(fileName) + "\" has " +
                      std::to_string(model->meshes.size()) +
                      " meshes; name one as \"file#MeshName\"");
    }
    if (!mesh) return nullptr;
    // Points at the mesh but shares ownership of the whole model, so the mesh stays valid even
    // after the cache drops its entry.
    return std::shared_ptr<const GltfMesh>(model, mesh);
}

void LoadModelKey(SceneObject& object, std::string_view fileName, LoadContext& context) {
    // On failure the object is left as it was; LoadForLevel has already reported why.
    if (std::shared_ptr<const GltfModel> model = LoadForLevel(fileName, context))
        AddModelNodes(object, *model);
}

// Puts the mesh and its materials on the object itself. Unlike AddNode it adds no MeshRenderer.
void LoadGltfMeshKey(SceneObject& object, std::string_view name, LoadContext& context) {
    if (std::shared_ptr<const GltfMesh> mesh = LoadGltfMesh(name, context)) {
        object.SetSharedMesh(mesh->mesh);
        AttachMaterial(object, *mesh);
    }
}

}  // namespace tf
