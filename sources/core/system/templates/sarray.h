#pragma once
// SArray<T,N,f>: fixed capacity N, stored inline: a signed 32-bit count followed by N elements.
// f = 1 for element types that need construction and destruction (raising the count constructs
// new elements in place, lowering it destroys them), 0 for plain types.
// Arrays of char and char16_t are strings: the count includes the terminating zero (a string of
// length L has count L + 1; at most N - 1 characters fit); an empty string has count 1 and a zero
// count also reads as empty.

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/system/format.h"
#include "core/system/templates/utility.h"

template <class T>
inline constexpr bool kIsCharType = std::is_same_v<T, char> || std::is_same_v<T, char16_t>;

template <class T>
inline size_t __TextLength(const T* text)
{
    size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

template <class T, int N, int f = 0>
class SArray
{
public:
    int32_t count;
    union
    {
        T items[N];
    };

    constexpr SArray() : count(0) {}
#if defined(__clang__) && __clang_major__ < 16
    // Older clang takes the first of several constrained destructors whatever the constraints.
    ~SArray()
    {
        if constexpr (f != 0)
            _Shrink(0);
    }
#else
    ~SArray() requires(f == 0) = default;
    ~SArray() requires(f != 0) { _Shrink(0); }
#endif

    SArray(const SArray& other) requires(f == 0) = default;
    SArray(const SArray& other) requires(f != 0) : count(0)
    {
        for (int i = 0; i < other.count; ++i)
            ::new (&items[i]) T(other.items[i]);
        count = other.count;
    }
    SArray& operator=(const SArray& other) requires(f == 0) = default;
    SArray& operator=(const SArray& other) requires(f != 0)
    {
        if (this != &other)
        {
            _Shrink(0);
            for (int i = 0; i < other.count; ++i)
                ::new (&items[i]) T(other.items[i]);
            count = other.count;
        }
        return *this;
    }

    static constexpr int kCapacity = N;

    int GetCount() const { return count; }
    static constexpr int GetCapacity() { return N; }
    bool IsFull() const { return count >= N; }
    T* GetData() { return items; }
    const T* GetData() const { return items; }
    T& operator[](int i) { return items[i]; }
    const T& operator[](int i) const { return items[i]; }
    T* begin() { return items; }
    T* end() { return items + count; }
    const T* begin() const { return items; }
    const T* end() const { return items + count; }

    // n > N is the fatal error "count too big". For strings the terminator goes to n - 1.
    void SetCount(int n)
    {
        if (n > N || n < 0)
            _CountTooBig();
        if constexpr (f != 0)
        {
            if (n < count)
                _Shrink(n);
            else
                for (int i = count > 0 ? count : 0; i < n; ++i)
                    ::new (&items[i]) T();
        }
        count = n;
        if constexpr (kIsCharType<T>)
            if (n > 0)
                items[n - 1] = 0;
    }

    // Appends an element (fatal when full); returns it.
    T& Add(const T& item)
    {
        if (count + 1 > N)
            _CountTooBig();
        if constexpr (f != 0)
            ::new (&items[count]) T(item);
        else
            items[count] = item;
        return items[count++];
    }
    // Appends a default element (constructed for f = 1; unchanged memory for f = 0).
    T& Add()
    {
        if (count + 1 > N)
            _CountTooBig();
        if constexpr (f != 0)
            ::new (&items[count]) T();
        return items[count++];
    }
    // Inserts at index (later elements move up by one).
    T& Insert(int index, const T& item)
    {
        if (count + 1 > N)
            _CountTooBig();
        if constexpr (f != 0)
        {
            ::new (&items[count]) T();
            for (int i = count; i > index; --i)
                items[i] = items[i - 1];
        }
        else
            memmove(static_cast<void*>(&items[index + 1]), static_cast<const void*>(&items[index]),
                    sizeof(T) * (count - index));
        ++count;
        items[index] = item;
        return items[index];
    }
    // Removes the element at index, later elements move down by one.
    void Remove(int index)
    {
        for (int i = index; i + 1 < count; ++i)
            items[i] = items[i + 1];
        --count;
        if constexpr (f != 0)
            items[count].~T();
    }
    // Removes the element at index; the last element takes its place.
    void RemoveSwap(int index)
    {
        if (index != count - 1)
            items[index] = items[count - 1];
        --count;
        if constexpr (f != 0)
            items[count].~T();
    }
    int IndexOf(const T& item) const
    {
        for (int i = 0; i < count; ++i)
            if (items[i] == item)
                return i;
        return -1;
    }
    void Clear() { SetCount(0); }

    // ---- string operations (char and char16_t arrays) ----

    // The text; "" when the count is 0.
    const T* GetString() const requires kIsCharType<T> { return count > 0 ? items : GetEmpty(); }
    const T* c_str() const requires kIsCharType<T> { return GetString(); }
    int GetLength() const requires kIsCharType<T> { return count > 0 ? count - 1 : 0; }
    bool IsEmpty() const requires kIsCharType<T> { return count <= 1; }

    // Null gives the empty string (count 1); else count = length + 1 and the text is copied.
    void Assign(const T* text) requires kIsCharType<T>
    {
        if (!text)
        {
            SetCount(1);
            return;
        }
        size_t n = __TextLength(text);
        if (static_cast<int64_t>(n) + 1 > N)
            _CountTooBig();
        memmove(items, text, (n + 1) * sizeof(T));
        count = static_cast<int32_t>(n + 1);
    }
    // Widens each byte unchanged (no code-page conversion).
    void AssignAnsi(const char* text) requires std::is_same_v<T, char16_t>
    {
        if (!text)
        {
            SetCount(1);
            return;
        }
        size_t n = strlen(text);
        SetCount(static_cast<int>(n + 1));
        for (size_t i = 0; i < n; ++i)
            items[i] = static_cast<unsigned char>(text[i]);
    }
    // The text goes at max(count - 1, 0); new count = that position + its length + 1.
    void Append(const T* text) requires kIsCharType<T>
    {
        if (!text)
            text = GetEmpty();
        int pos = count > 0 ? count - 1 : 0;
        size_t n = __TextLength(text);
        if (pos + static_cast<int64_t>(n) + 1 > N)
            _CountTooBig();
        memmove(&items[pos], text, (n + 1) * sizeof(T));
        count = static_cast<int32_t>(pos + n + 1);
    }
    // Wide append with optional clip: with the clip flag set the text is shortened so that the
    // string holds at most 255 characters, and nothing is appended when it holds more than 254.
    void Append(const T* text, int clip) requires std::is_same_v<T, char16_t>
    {
        if (!clip)
        {
            Append(text);
            return;
        }
        if (!text)
            return;
        int length = GetLength();
        if (length > 254)
            return;
        size_t n = __TextLength(text);
        if (length + n > 255)
            n = 255 - length;
        int pos = count > 0 ? count - 1 : 0;
        if (pos + static_cast<int64_t>(n) + 1 > N)
            _CountTooBig();
        memmove(&items[pos], text, n * sizeof(T));
        items[pos + n] = 0;
        count = static_cast<int32_t>(pos + n + 1);
    }
    // Sets the length n: count n + 1, terminator at n.
    void SetLength(int n) requires kIsCharType<T> { SetCount(n + 1); }

    // Formats into the array (cut at N - 1 characters); returns the length.
    int VFormat(const T* format, va_list args) requires kIsCharType<T>
    {
        int n;
        if constexpr (std::is_same_v<T, char>)
            n = __VFormat(items, N, format, args);
        else
            n = __VFormatW(items, N, format, args);
        count = n + 1;
        return n;
    }
    int Format(const T* format, ...) requires kIsCharType<T>
    {
        va_list args;
        va_start(args, format);
        int n = VFormat(format, args);
        va_end(args);
        return n;
    }

    // The method name of fatal messages, e.g. "SArray<char,256,0>::SetCount".
    static const char* GetMethodName(const char* method)
    {
        return __FormatTemp("SArray<%s,%d,%d>::%s", OndaTypeName<T>(), N, f, method);
    }

    [[noreturn]] static void _CountTooBig()
    {
        __ContainerAbort(GetMethodName("SetCount"), __FILE__, 88, "count too big");
    }

private:
    static const T* GetEmpty()
    {
        static const T empty[1] = {0};
        return empty;
    }
    void _Shrink(int n)
    {
        if constexpr (f != 0)
            while (count > n)
                items[--count].~T();
        else
            count = n;
    }
};
