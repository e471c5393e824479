/*
 * Builds a complete glTF document as one string, so a test can feed an importer without a model
 * file on disk. The vertex floats and indices are first laid out as raw bytes, which become the
 * base64 data URI. A second pass over the same list of attributes then writes the views and
 * accessors that describe those bytes. The list must therefore stay in the order in which the
 * floats were added.
 */
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A glTF file with one triangle: positions, and normals and texture coordinates when asked for, in an
// embedded buffer; the first position's x and the first normal's z can be set (to a number that is not
// finite).
inline std::string TriangleGltf(bool withNormals, bool withUvs = true, float firstX = 0, float firstNormalZ = 1)
{
    // Buffer: 3 positions, 3 normals, 3 texture coordinates (floats), then 3 16-bit indices.
    std::vector<float> floats = {firstX, 0, 0, 1, 0, 0, 0, 1, 0};
    std::vector<std::pair<std::string, std::string>> parts = {{"POSITION", "VEC3"}};  // attribute, type
    if (withNormals)
    {
        floats.insert(floats.end(), {0, 0, firstNormalZ, 0, 0, 1, 0, 0, 1});
        parts.push_back({"NORMAL", "VEC3"});
    }
    if (withUvs)
    {
        floats.insert(floats.end(), {0, 0, 1, 0, 0, 1});
        parts.push_back({"TEXCOORD_0", "VEC2"});
    }
    std::string bytes(reinterpret_cast<const char*>(floats.data()), floats.size() * 4);
    // Three indices take 6 bytes; the fourth value only pads the block to 8, and the view below
    // still declares 6.
    const uint16_t indices[4] = {0, 1, 2, 0};
    bytes.append(reinterpret_cast<const char*>(indices), 8);
    static const char* kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string base64;
    for (size_t i = 0; i < bytes.size(); i += 3)
    {
        // The cast to uint8_t stops a byte such as 0x80, found in 1.0f, from being sign-extended
        // over its neighbours. With everything included there are 104 bytes, so the last group
        // holds two and ends in one '='.
        uint32_t w = uint8_t(bytes[i]) << 16 | (i + 1 < bytes.size() ? uint8_t(bytes[i + 1]) << 8 : 0) |
                     (i + 2 < bytes.size() ? uint8_t(bytes[i + 2]) : 0);
        base64 += kDigits[w >> 18 & 63];
        base64 += kDigits[w >> 12 & 63];
        base64 += i + 1 < bytes.size() ? kDigits[w >> 6 & 63] : '=';
        base64 += i + 2 < bytes.size() ? kDigits[w & 63] : '=';
    }
    std::string views, accessors, attributes;
    int offset = 0;
    for (size_t k = 0; k < parts.size(); ++k)
    {
        const int length = parts[k].second == "VEC3" ? 36 : 24;
        const std::string index = std::to_string(k);
        views += "{\"buffer\":0,\"byteOffset\":" + std::to_string(offset) + ",\"byteLength\":" +
                 std::to_string(length) + "},";
        // The bounds are fixed text, so a firstX that is not finite reaches the buffer but never
        // the JSON.
        accessors += "{\"bufferView\":" + index + ",\"componentType\":5126,\"count\":3,\"type\":\"" +
                     parts[k].second + "\"" + (k == 0 ? ",\"min\":[0,0,0],\"max\":[1,1,0]" : "") + "},";
        attributes += (k ? "," : "") + ("\"" + parts[k].first + "\":" + index);
        offset += length;
    }
    // The index accessor follows the attributes, so its number is their count: 3 with normals and
    // texture coordinates, 1 with positions alone.
    const std::string indexAccessor = std::to_string(parts.size());
    views += "{\"buffer\":0,\"byteOffset\":" + std::to_string(offset) + ",\"byteLength\":6}";
    accessors += "{\"bufferView\":" + indexAccessor + ",\"componentType\":5123,\"count\":3,\"type\":\"SCALAR\"}";
    return "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}],"
           "\"meshes\":[{\"primitives\":[{\"attributes\":{" + attributes + "},\"indices\":" + indexAccessor +
           "}]}],\"buffers\":[{\"byteLength\":" + std::to_string(bytes.size()) +
           ",\"uri\":\"data:application/octet-stream;base64," + base64 + "\"}],\"bufferViews\":[" + views +
           "],\"accessors\":[" + accessors + "]}";
}
