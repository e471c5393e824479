#pragma once
// SSet<T,N,K,f>: a sorted SArray keyed by K with a bisection search. Fields in order: a 32-bit flag
// word (1 while a find-or-add inserts, 0 otherwise), the count, N entries sorted by ascending key,
// keys unique. Integer and TName keys compare as signed 32-bit values, 64-bit keys as unsigned
// 64-bit values. TMapKey<K,V> is the (key, value) entry; only its key takes part in comparisons.

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "core/system/name.h"
#include "core/system/templates/sarray.h"

template <class K, class V>
struct TMapKey
{
    K key;
    V value;

    static bool IsEqual(const TMapKey& a, const TMapKey& b);
    static bool IsLess(const TMapKey& a, const TMapKey& b);
};

namespace onda_detail
{
template <class K>
struct TKeyCompare
{
    static bool Equal(const K& a, const K& b) { return a == b; }
    static bool Less(const K& a, const K& b) { return a < b; }
};
template <>
struct TKeyCompare<TName>
{
    static bool Equal(TName a, TName b) { return a.value == b.value; }
    static bool Less(TName a, TName b) { return a.value < b.value; }
};
template <class K>
    requires(std::is_integral_v<K> && sizeof(K) <= 4)
struct TKeyCompare<K>
{
    static bool Equal(K a, K b) { return static_cast<int32_t>(a) == static_cast<int32_t>(b); }
    static bool Less(K a, K b) { return static_cast<int32_t>(a) < static_cast<int32_t>(b); }
};
template <class K>
    requires(std::is_integral_v<K> && sizeof(K) == 8)
struct TKeyCompare<K>
{
    static bool Equal(K a, K b) { return static_cast<uint64_t>(a) == static_cast<uint64_t>(b); }
    static bool Less(K a, K b) { return static_cast<uint64_t>(a) < static_cast<uint64_t>(b); }
};

template <class T>
concept HasKeyMember = requires(const T& t) { t.key; };
}  // namespace onda_detail

template <class K, class V>
bool TMapKey<K, V>::IsEqual(const TMapKey& a, const TMapKey& b)
{
    return onda_detail::TKeyCompare<K>::Equal(a.key, b.key);
}
template <class K, class V>
bool TMapKey<K, V>::IsLess(const TMapKey& a, const TMapKey& b)
{
    return onda_detail::TKeyCompare<K>::Less(a.key, b.key);
}

template <class T, int N, class K = T, int f = 0>
class SSet
{
public:
    int32_t flag;
    SArray<T, N, f> items;

    constexpr SSet() : flag(0) {}

    using Compare = onda_detail::TKeyCompare<K>;

    static const K& KeyOf(const T& entry)
    {
        if constexpr (onda_detail::HasKeyMember<T>)
            return entry.key;
        else
            return entry;
    }

    int GetCount() const { return items.count; }
    static constexpr int GetCapacity() { return N; }
    T& operator[](int i) { return items.items[i]; }
    const T& operator[](int i) const { return items.items[i]; }
    T* GetData() { return items.items; }
    const T* GetData() const { return items.items; }
    T* begin() { return items.begin(); }
    T* end() { return items.end(); }
    const T* begin() const { return items.begin(); }
    const T* end() const { return items.end(); }

    // Bisection on float midpoints. Returns the index of the key when present. Otherwise, with
    // insert set: -(p + 10) when the key belongs before the entry at p, -1 when it belongs after the
    // last entry (or the set is empty); without insert: -1.
    int _Search(const K& key, bool insert) const
    {
        int n = items.count;
        if (n <= 0)
            return -1;
        float lo = 0.0f;
        float hi = static_cast<float>(n);
        float mid = hi / 2.0f;
        for (;;)
        {
            int i = static_cast<int>(mid);
            const K& k = KeyOf(items.items[i]);
            if (Compare::Equal(key, k))
                return i;
            if (Compare::Less(key, k))
            {
                hi = mid;
                if (insert)
                {
                    if (i == 0)
                        return -10;
                    if (Compare::Less(KeyOf(items.items[i - 1]), key))
                        return -(i + 10);
                }
            }
            else
                lo = mid;
            mid = (lo + hi) / 2.0f;
            if (hi - lo <= 0.5f)
                return -1;
        }
    }

    // The index of the key, or -1.
    int Find(const K& key) const { return _Search(key, false); }
    // The index of the key; -(p + 10) for a missing key that belongs before entry p; -1 after the last.
    int _FindInsert(const K& key) const { return _Search(key, true); }

    // Inserts the entry in sorted position: 0; a present key leaves the set unchanged: 1.
    int Insert(const T& entry)
    {
        int r = _FindInsert(KeyOf(entry));
        if (r >= 0)
            return 1;
        int p = (r == -1) ? items.count : -(r + 10);
        _CheckRoom(items.count + 1);
        items.Insert(p, entry);
        return 0;
    }

    // For TMapKey entries: the value of the key, added with a default value when missing.
    auto& FindOrAdd(const K& key) requires onda_detail::HasKeyMember<T>
    {
        int i = Find(key);
        if (i < 0)
        {
            flag = 1;
            T entry{};
            entry.key = key;
            Insert(entry);
            i = Find(key);
            flag = 0;
        }
        return items.items[i].value;
    }
    // The value of the key or null.
    auto* FindValue(const K& key) requires onda_detail::HasKeyMember<T>
    {
        int i = Find(key);
        return i < 0 ? nullptr : &items.items[i].value;
    }
    const auto* FindValue(const K& key) const requires onda_detail::HasKeyMember<T>
    {
        int i = Find(key);
        return i < 0 ? nullptr : &items.items[i].value;
    }

    // Removes the key; 0 when removed, 1 when absent.
    int Remove(const K& key)
    {
        int i = Find(key);
        if (i < 0)
            return 1;
        items.Remove(i);
        return 0;
    }
    void RemoveIndex(int i) { items.Remove(i); }
    void Clear() { _SetCount(0); }

    // Sets the count; above N is the fatal error "count too big".
    void _SetCount(int n)
    {
        _CheckRoom(n);
        items.SetCount(n);
    }

    static const char* GetMethodName(const char* method)
    {
        return __FormatTemp("SSet<%s,%d,%s,%d>::%s", OndaTypeName<T>(), N, OndaTypeName<K>(), f, method);
    }

private:
    static void _CheckRoom(int n)
    {
        if (n > N || n < 0)
            __ContainerAbort(GetMethodName("_SetCount"), __FILE__, 238, "count too big");
    }
};

// Stored layout: flag word, count, entries.
static_assert(sizeof(SSet<TMapKey<int32_t, int32_t>, 4, int32_t, 0>) == 8 + 4 * 8);
using TSArrayLayoutCheck = SArray<char, 8, 0>;
static_assert(offsetof(TSArrayLayoutCheck, items) == 4);
