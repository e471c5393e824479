// Helpers of the cluster tests: cluster data images written byte by byte, and a fresh root cluster.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/cluster/cluster.h"
#include "core/system/memory.h"

// A fresh root cluster while it lives; the process's own cluster is put back afterwards.
class TScopedRootCluster
{
public:
    TScopedRootCluster() : saved(gCluster), cluster(New<TCluster>()) { gCluster = cluster; }
    ~TScopedRootCluster()
    {
        gCluster = saved;
        Delete(cluster);
    }
    TScopedRootCluster(const TScopedRootCluster&) = delete;
    TScopedRootCluster& operator=(const TScopedRootCluster&) = delete;

    TCluster* const saved;
    TCluster* const cluster;
};

// Cluster data written field by field, little-endian, from the format's table.
class ByteImage
{
public:
    ByteImage& U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    ByteImage& Bytes(const char* text, size_t n)
    {
        bytes.insert(bytes.end(), text, text + n);
        return *this;
    }
    // Header: "OCMH", 1.0f, payload size, N, M.
    ByteImage& Header(uint32_t payload, uint32_t blocks, uint32_t groups)
    {
        bytes.push_back('O');
        bytes.push_back('C');
        bytes.push_back('M');
        bytes.push_back('H');
        return U32(0x3F800000u).U32(payload).U32(blocks).U32(groups);
    }
    size_t Size() const { return bytes.size(); }
    uint32_t At(size_t offset) const
    {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | bytes[offset + i];
        return v;
    }
    void Patch(size_t offset, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes[offset + i] = uint8_t(v >> (8 * i));
    }
    // Sets the header's payload size from what has been written (the block table is at 20).
    void FixPayload() { Patch(8, uint32_t(bytes.size() - 20 - 8 * At(12))); }

    // A 4-byte aligned copy that stays alive with the image.
    uint8_t* Aligned()
    {
        words.assign((bytes.size() + 3) / 4, 0);
        memcpy(words.data(), bytes.data(), bytes.size());
        return reinterpret_cast<uint8_t*>(words.data());
    }

    std::vector<uint8_t> bytes;
    std::vector<uint32_t> words;
};
