#pragma once
// SString<N> and SUniString<N>: narrow (code page 1252) and UTF-16 strings held in an SArray of
// char or char16_t (flag 0); the count includes the terminator, at most N - 1 characters fit.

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
};
