#pragma once
// MArray<T,f,N>: an array of pointers to individually allocated elements. Fields in order:
// capacity, count, pointer to the array of element pointers, owned-from index (-1 = no element
// allocated by the array). Elements at indices at or above the owned-from index were allocated and
// constructed by the array and are destroyed and freed by it; elements below it belong to foreign
// storage (a loaded cluster block) and are never freed. Such an array cannot shrink.

#include <cstdint>
#include <cstring>
#include <new>

#include "core/system/format.h"
#include "core/system/memory.h"
#include "core/system/templates/utility.h"

template <class T, int f = 1, int N = 1024>
class MArray
{
public:
    int32_t capacity;
    int32_t count;
    T** items;
    int32_t ownedFrom;

    constexpr MArray() : capacity(0), count(0), items(nullptr), ownedFrom(-1) {}
    ~MArray() { DeleteAndFree(); }
    MArray(const MArray&) = delete;
    MArray& operator=(const MArray&) = delete;

    int GetCount() const { return count; }
    int GetCapacity() const { return capacity; }
    T* operator[](int i) const { return items[i]; }
    T*& At(int i) { return items[i]; }
    T** GetData() const { return items; }
    T** begin() const { return items; }
    T** end() const { return items + count; }

    // n = 0 clears; n equal to the count does nothing. Growing: the capacity is raised to n when
    // smaller, the count becomes n, an owned-from index still at -1 becomes the old count, and each
    // new slot receives a newly allocated, constructed element. Shrinking an array whose owned-from
    // index is not 0 is the fatal error "unable to shrink foreign array"; otherwise the elements
    // beyond n are destroyed and freed and the capacity becomes n.
    void SetCount(int n)
    {
        if (n == 0)
        {
            DeleteAndFree();
            return;
        }
        if (n == count)
            return;
        if (n > count)
        {
            int old = count;
            if (ownedFrom == -1)
                ownedFrom = old;
            if (capacity < n)
                _Resize(n);
            for (int i = old; i < n; ++i)
                items[i] = _NewElement();
            count = n;
            return;
        }
        if (ownedFrom != 0)
            __ContainerAbort(GetMethodName("SetCount"), __FILE__, 159, "unable to shrink foreign array");
        for (int i = n; i < count; ++i)
            _DeleteElement(items[i]);
        count = n;
        _Resize(n);
    }

    // Nothing when equal; n = 0 clears; growing records the owned-from index (when -1) and
    // reallocates; shrinking destroys and frees the elements at n and above, then reallocates.
    void _SetCapacity(int n)
    {
        if (n == capacity)
            return;
        if (n == 0)
        {
            DeleteAndFree();
            return;
        }
        if (n > capacity)
        {
            if (ownedFrom == -1)
                ownedFrom = count;
            _Resize(n);
            return;
        }
        for (int i = n; i < count; ++i)
            if (ownedFrom >= 0 && i >= ownedFrom)
                _DeleteElement(items[i]);
        if (count > n)
            count = n;
        _Resize(n);
    }

    // Raises the capacity exactly when needed, sets the count (new slots are null), and on a
    // decrease reallocates to n only when asked.
    void _SetCount(int n, int shrink)
    {
        if (n > capacity)
            _SetCapacity(n);
        for (int i = count; i < n; ++i)
            items[i] = nullptr;
        int old = count;
        count = n;
        if (n < old && shrink)
            _Resize(n);
    }

    // As DArray's _Resize, on the pointer array.
    void _Resize(int n)
    {
        if (n == capacity)
            return;
        int keep = count < n ? count : n;
        T** fresh = n > 0 ? static_cast<T**>(MemoryAlloc(sizeof(T*) * static_cast<size_t>(n))) : nullptr;
        if (keep > 0)
            memcpy(fresh, items, sizeof(T*) * keep);
        if (capacity > 0)
            MemoryFree(items);
        items = fresh;
        count = keep;
        capacity = n;
    }

    // Appends a newly allocated, constructed element; returns it.
    T* Add()
    {
        if (ownedFrom == -1)
            ownedFrom = count;
        if (count >= capacity)
            _Resize(capacity + N);
        T* element = _NewElement();
        items[count++] = element;
        return element;
    }

    // Destroys and frees the elements from the owned-from index to the end (none when it is -1),
    // empties the array, releases the pointer storage and sets the owned-from index to -1.
    void DeleteAndFree()
    {
        if (ownedFrom >= 0)
            for (int i = ownedFrom; i < count; ++i)
                _DeleteElement(items[i]);
        if (capacity > 0)
            MemoryFree(items);
        items = nullptr;
        count = 0;
        capacity = 0;
        ownedFrom = -1;
    }

    static const char* GetMethodName(const char* method)
    {
        return __FormatTemp("MArray<%s,%d,%d>::%s", OndaTypeName<T>(), f, N, method);
    }

private:
    static T* _NewElement()
    {
        void* memory = MemoryAlloc(sizeof(T));
        return memory ? ::new (memory) T() : nullptr;
    }
    static void _DeleteElement(T* element) { Delete(element); }
};
static_assert(sizeof(MArray<int>) == 16 || sizeof(void*) != 4);
