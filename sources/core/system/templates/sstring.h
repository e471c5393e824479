#pragma once
// SString<N> and SUniString<N>: narrow (code page 1252) and UTF-16 strings held in an SArray of
// char or char16_t (flag 0); the count includes the terminator, at most N - 1 characters fit.

#include <cstdarg>

#include "core/system/format.h"
#include "core/system/templates/sarray.h"

template <int N>
class SString : public SArray<char, N, 0>
{
public:
    using Base = SArray<char, N, 0>;

    SString() = default;
    explicit SString(const char* text) { Set(text); }

    void Set(const char* text) { Base::Assign(text); }
    SString& operator=(const char* text)
    {
        Set(text);
        return *this;
    }
    operator const char*() const { return Base::GetString(); }
};

template <int N>
class SUniString : public SArray<char16_t, N, 0>
{
public:
    using Base = SArray<char16_t, N, 0>;

    SUniString() = default;
    explicit SUniString(const char16_t* text) { Set(text); }

    void Set(const char16_t* text) { Base::Assign(text); }
    // Widens each byte unchanged (no code-page conversion).
    void SetAnsi(const char* text) { Base::AssignAnsi(text); }
    operator const char16_t*() const { return Base::GetString(); }
    // Wide printf into the string, cut to N - 1 characters; returns the length.
    int Format(const char16_t* format, ...)
    {
        char16_t buffer[N];
        va_list args;
        va_start(args, format);
        const int n = __VFormatW(buffer, N, format, args);
        va_end(args);
        Set(buffer);
        return n;
    }
};
