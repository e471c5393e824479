// Terrain samples: the bit fields of the 16-byte sample, the edge fade and averaging.
#include <algorithm>
#include <cmath>

#include "farm/dynamicterrain/dynamicterrain.h"

namespace
{
int Clamp(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// The 14-bit value of a road-mapping real: ceil((r + 8) x 1000) masked to 14 bits.
uint32_t EncodeRoad(float r)
{
    // Higher bits are cut off, not clamped: 0 gives 8000, the top code 16383 stands for 8.383, and
    // inputs outside -8 to 8.383 wrap round.
    return uint32_t(int64_t(std::ceil((double(r) + 8.0) * 1000.0))) & 0x3FFF;
}
}  // namespace

uint16_t __EncodeTerrainHeight(float n)
{
    n = n < 0.0f ? 0.0f : n > 1.0f ? 1.0f : n;
    // Rounds up, so the middle height 0.5 (32767.5) becomes 32768.
    return uint16_t(std::ceil(n * 65535.0f));
}

float __DecodeTerrainHeight(uint16_t value)
{
    return float(value) * kTerrainMetresPerUnit - 50.0f;
}

int __TerrainEdgeDistance(int x, int y, int columns, int rows)
{
    int e = x;
    e = std::min(e, columns - x - 1);
    e = std::min(e, y);
    e = std::min(e, rows - y - 1);
    e = std::min(e, int(kTerrainEdgeFade));
    return e < 0 ? 0 : e;
}

float TFieldSample::GetHeight() const
{
    return __DecodeTerrainHeight(GetRawHeight());
}

void TFieldSample::SetHeightNormalized(float n)
{
    SetRawHeight(__EncodeTerrainHeight(n));
}

void TFieldSample::SetHeightFaded(float metres, int x, int y, int columnCount, int rowCount)
{
    const float base = 0.5f;
    const int e = __TerrainEdgeDistance(x, y, columnCount, rowCount);
    float n = (metres + 50.0f) / 100.0f;
    // Pulls the height towards 0.5 (0 m): a border cell gets exactly that, and the given height
    // holds in full from kTerrainEdgeFade cells inward. Clamping comes after the blend, so 70 m
    // (1.2) halfway through the fade still gives 0.85.
    n = base + (n - base) * float(e) / float(kTerrainEdgeFade);
    SetHeightNormalized(n);
}

void TFieldSample::SetHeight(float metres, int x, int y, const TDynamicTerrain* terrain)
{
    SetHeightFaded(metres, x, y, terrain->columns, terrain->rows);
}

void TFieldSample::SetDensity(int density)
{
    _ChangeByte2(0xF0, uint8_t(Clamp(density, 0, 15)));
}

int TFieldSample::GetRoadValue(int index) const
{
    switch (index)
    {
    case 0: return int(_Word(3) & 0x3FFF);
    case 1: return int((_Word(3) >> 14) & 0x3FFF);
    case 2: return int((_Word(6) >> 4) & 0x3FFF);
    default: return int((_Word(6) >> 18) & 0x3FFF);
    }
}

void TFieldSample::SetRoadMappingPair(int pair, float first, float second)
{
    const uint32_t a = EncodeRoad(first), b = EncodeRoad(second);
    // The words at bytes 3 and 6 share byte 6, so each pair must preserve the other's four bits
    // there.
    if (pair == 0)
        _SetWord(3, (_Word(3) & 0xF0000000u) | a | (b << 14));
    else
        _SetWord(6, (_Word(6) & 0x0000000Fu) | (a << 4) | (b << 18));
}

bool TFieldSample::IsRoadMappingEmpty() const
{
    // Empty means raw zero in all 56 bits. A stored 0.0 is 8000 and counts as filled.
    for (int i = 3; i < 10; ++i)
        if (bytes[i])
            return false;
    return true;
}

void TFieldSample::GetLayerWeights(float weights[5]) const
{
    for (int i = 0; i < 5; ++i)
        weights[i] = float(GetLayerValue(i)) / 31.0f;
}

void TFieldSample::SetLayerWeights(const float weights[5])
{
    uint32_t word = _Word(10) & 0xFE000000u;
    for (int i = 0; i < 5; ++i)
    {
        // Rounds up, so a weight just above zero still stores 1; 0.1 gives 3.1 and stores 4.
        const int v = Clamp(int(std::ceil(weights[i] * 31.0f)), 0, 31);
        word |= uint32_t(v) << (5 * i);
    }
    _SetWord(10, word);
}

void TFieldSample::SetColor(int r, int g, int b)
{
    // Bit 0 here is the top bit of the fifth layer weight, which ends in byte 13.
    const uint16_t keep = _Half(13) & 1;
    const uint16_t c = uint16_t(keep | (Clamp(r >> 3, 0, 31) << 1) | (Clamp(g >> 3, 0, 31) << 6) |
                                (Clamp(b >> 3, 0, 31) << 11));
    _SetHalf(13, c);
}

void TFieldSample::SetToolValue(int value)
{
    bytes[15] = uint8_t((bytes[15] & 0x80) | Clamp(value, 0, 127));
}

TFieldSample TFieldSample::Average(const TFieldSample& a, const TFieldSample& b)
{
    // Starts from a, so what is not averaged below, such as density and surface kind, is a's and
    // the order of the arguments matters.
    TFieldSample s = a;
    const float n = ((float(a.GetRawHeight()) + float(b.GetRawHeight())) * 0.5f) / 65535.0f;
    s.SetHeightNormalized(n);
    float wa[5], wb[5], w[5];
    a.GetLayerWeights(wa);
    b.GetLayerWeights(wb);
    for (int i = 0; i < 5; ++i)
        w[i] = (wa[i] + wb[i]) * 0.5f;
    s.SetLayerWeights(w);
    // The sum times 4 is the mean times 8, the scale SetColor shifts back down: 10 and 13 give 92,
    // stored as 11.
    s.SetColor((a.GetColorValue(0) + b.GetColorValue(0)) * 4, (a.GetColorValue(1) + b.GetColorValue(1)) * 4,
               (a.GetColorValue(2) + b.GetColorValue(2)) * 4);
    float r[4];
    for (int i = 0; i < 4; ++i)
        r[i] = (a.GetRoadMapping(i) + b.GetRoadMapping(i)) * 0.5f;
    s.SetRoadMappingPair(0, r[0], r[1]);
    s.SetRoadMappingPair(1, r[2], r[3]);
    return s;
}

TFieldSampleId TFieldSampleId::Empty()
{
    TFieldSampleId id;
    memset(&id, 0, sizeof(id));
    id.x = id.y = -1;
    id.radius = 2.0f;
    return id;
}

int __FilterRoadPoints(const TVector* points, int count, TVector* kept)
{
    int n = 0;
    // Measures from the last kept point, not from the previous input: of points at 0, 3 and 6 m
    // the first and third stay. kept needs room for count points.
    for (int i = 0; i < count; ++i)
        if (n == 0 || points[i].Distance(kept[n - 1]) > 5.0f)
            kept[n++] = points[i];
    return n;
}
