#pragma once
// DArray<T,f>: a growable array on the heap (MemoryAlloc/MemoryFree). Fields in order: capacity
// (signed 32-bit), count (signed 32-bit), pointer to the elements. Capacity -1 denotes foreign
// storage (not owned: never freed, replaced by owned storage on the first growth); 0 means no
// storage. f = 1 for element types that need construction and destruction.
// Growth rule of every growable list: when count >= capacity the capacity becomes 2 * capacity + 1.

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "core/system/fatal.h"
#include "core/system/memory.h"
#include "core/system/templates/utility.h"

template <class T, int f = 0>
class DArray
{
public:
    int32_t capacity;
    int32_t count;
    T* data;

    constexpr DArray() : capacity(0), count(0), data(nullptr) {}
    ~DArray() { Clear(); }

    DArray(const DArray& other) : capacity(0), count(0), data(nullptr) { Copy(other); }
    DArray& operator=(const DArray& other)
    {
        if (this != &other)
            Copy(other);
        return *this;
    }
    DArray(DArray&& other) noexcept : capacity(other.capacity), count(other.count), data(other.data)
    {
        other.capacity = 0;
        other.count = 0;
        other.data = nullptr;
    }
    DArray& operator=(DArray&& other) noexcept
    {
        if (this != &other)
        {
            Clear();
            capacity = other.capacity;
            count = other.count;
            data = other.data;
            other.capacity = 0;
            other.count = 0;
            other.data = nullptr;
        }
        return *this;
    }

    int GetCount() const { return count; }
    int GetCapacity() const { return capacity; }
    bool IsForeign() const { return capacity < 0; }
    T* GetData() { return data; }
    const T* GetData() const { return data; }
    T& operator[](int i) { return data[i]; }
    const T& operator[](int i) const { return data[i]; }
    T* begin() { return data; }
    T* end() { return data + count; }
    const T* begin() const { return data; }
    const T* end() const { return data + count; }

    // Nothing when n equals the capacity; else new storage of exactly n elements (none for n = 0),
    // the first min(count, n) elements copied, the old storage freed only when the old capacity was
    // above 0, count = min(count, n), capacity = n.
    void _Resize(int n) { _ResizeFill(n, 0); }
    // As _Resize; with fill set the new storage is filled with the byte 0xCD first.
    void _ResizeFill(int n, int fill)
    {
        if (n == capacity || n < 0)
            return;
        int keep = count < n ? count : n;
        T* fresh = nullptr;
        if (n > 0)
        {
            // Storage that cannot be had leaves the array as it was (same elements and capacity).
            if (static_cast<uint64_t>(sizeof(T)) * static_cast<uint64_t>(n) > 0xFFFFFFF0u)
                return;
            fresh = static_cast<T*>(MemoryAlloc(sizeof(T) * static_cast<size_t>(n)));
            if (!fresh)
                return;
        }
        if (fill && fresh)
            memset(static_cast<void*>(fresh), 0xCD, sizeof(T) * n);
        if constexpr (f != 0)
        {
            for (int i = 0; i < keep; ++i)
                ::new (&fresh[i]) T(data[i]);
            if (capacity > 0)
                for (int i = 0; i < count; ++i)
                    data[i].~T();
        }
        else if (keep > 0 && fresh)
            memcpy(static_cast<void*>(fresh), static_cast<const void*>(data), sizeof(T) * keep);
        if (capacity > 0)
            MemoryFree(data);
        data = fresh;
        count = keep;
        capacity = n;
    }
    // Makes room for n elements (exactly n when growing; never shrinks). Foreign storage is
    // replaced when n exceeds its count.
    void Reserve(int n)
    {
        if (n > (capacity < 0 ? count : capacity))
            _Resize(n);
    }

    // Appends an element (growing 2 * capacity + 1); returns it.
    T& Add(const T& item)
    {
        if (count >= capacity)
        {
            T copy(item);  // the item may live in this array
            _Grow();
            return _Place(copy);
        }
        return _Place(item);
    }
    // Appends a default element.
    T& Add()
    {
        if (count >= capacity)
            _Grow();
        ::new (&data[count]) T();
        return data[count++];
    }
    // Inserts at index (later elements move up by one).
    void Insert(int index, const T& item)
    {
        T copy(item);
        Add(copy);
        for (int i = count - 1; i > index; --i)
            data[i] = data[i - 1];
        data[index] = copy;
    }
    // Removes the element at index, later elements move down by one.
    void Remove(int index)
    {
        _MakeOwned();
        for (int i = index; i + 1 < count; ++i)
            data[i] = data[i + 1];
        --count;
        if constexpr (f != 0)
            data[count].~T();
    }
    // Removes the element at index; the last element takes its place.
    void RemoveSwap(int index)
    {
        _MakeOwned();
        if (index != count - 1)
            data[index] = data[count - 1];
        --count;
        if constexpr (f != 0)
            data[count].~T();
    }
    int IndexOf(const T& item) const
    {
        for (int i = 0; i < count; ++i)
            if (data[i] == item)
                return i;
        return -1;
    }

    // Sets the count, growing the storage exactly when needed (new elements constructed for f = 1,
    // zero-filled for f = 0).
    void SetCount(int n)
    {
        if (n > count && (n > capacity || capacity < 0))
            _Resize(n);
        if constexpr (f != 0)
        {
            for (int i = count; i < n; ++i)
                ::new (&data[i]) T();
            if (capacity >= 0)
                for (int i = n; i < count; ++i)
                    data[i].~T();
        }
        else if (n > count)
            memset(static_cast<void*>(data + count), 0, sizeof(T) * (n - count));
        count = n;
    }

    // Count 0 and storage released (foreign storage is only forgotten).
    void Clear()
    {
        if (capacity > 0)
        {
            if constexpr (f != 0)
                for (int i = 0; i < count; ++i)
                    data[i].~T();
            MemoryFree(data);
        }
        data = nullptr;
        count = 0;
        capacity = 0;
    }
    // Count 0, storage kept.
    void Empty()
    {
        if constexpr (f != 0)
            if (capacity > 0)
                for (int i = 0; i < count; ++i)
                    data[i].~T();
        count = 0;
    }

    // Wraps foreign memory of n elements (capacity -1, count n); owned storage is released first.
    void Attach(T* memory, int n)
    {
        Clear();
        data = memory;
        count = n;
        capacity = memory ? -1 : 0;
    }

    // Deep copy into owned storage.
    void Copy(const DArray& other)
    {
        Clear();
        if (other.count > 0)
        {
            _Resize(other.count);
            for (int i = 0; i < other.count; ++i)
                _Place(other.data[i]);
        }
    }

    // ---- character strings ----

    // count = length + 1, storage grown to exactly length + 1 when smaller (never shrunk); a null
    // text gives count 1 and the empty string.
    void SetString(const T* text) requires(std::is_same_v<T, char> || std::is_same_v<T, char16_t>)
    {
        size_t n = 0;
        if (text)
            while (text[n])
                ++n;
        int need = static_cast<int>(n + 1);
        if (capacity < need)
        {
            count = 0;
            _Resize(need);
        }
        if (n)
            memmove(data, text, n * sizeof(T));
        data[n] = 0;
        count = need;
    }
    // count n + 1, terminator at n, growing exactly.
    void SetStringLength(int n) requires(std::is_same_v<T, char> || std::is_same_v<T, char16_t>)
    {
        if (capacity < n + 1)
            _Resize(n + 1);
        data[n] = 0;
        count = n + 1;
    }
    // The characters, or the empty string when the count is 0.
    const T* GetString() const requires(std::is_same_v<T, char> || std::is_same_v<T, char16_t>)
    {
        static const T empty[1] = {0};
        return count > 0 ? data : empty;
    }
    T GetItem(int i) const { return data[i]; }

private:
    void _Grow()
    {
        int base = capacity < 0 ? count : capacity;
        _Resize(2 * base + 1);
        if (count >= capacity)
            __Abort("DArray::_Grow", __FILE__, __LINE__, "out of memory (%d elements of %d bytes)", 2 * base + 1,
                    static_cast<int>(sizeof(T)));
    }
    T& _Place(const T& item)
    {
        ::new (&data[count]) T(item);
        return data[count++];
    }
    void _MakeOwned()
    {
        if (capacity < 0)
            _Resize(count);
    }
};
static_assert(sizeof(DArray<char>) == 12 || sizeof(void*) != 4);
