#pragma once
// Texts of the session: an assignment that cuts a text to what a fixed string holds, and the check
// of a string taken from a received message (its count bounded, its terminator in place).

#include <type_traits>

#include "core/system/templates/sarray.h"

// The text, cut to the N - 1 characters the string holds (null gives the empty text); 8-bit
// characters going into a UTF-16 string are widened unchanged.
template <class T, int N, class C>
void __SetTextCut(SArray<T, N, 0>& string, const C* text)
{
    int n = 0;
    while (text && n < N - 1 && text[n])
    {
        string.items[n] = T(std::make_unsigned_t<C>(text[n]));
        ++n;
    }
    string.items[n] = 0;
    string.count = n + 1;
}

// A string as it arrived: the count bounded to 1..N and the last character it covers a terminator,
// so that no read of it leaves the string.
template <class T, int N>
void __ClampReceivedText(SArray<T, N, 0>& string)
{
    if (string.count < 1)
        string.count = 1;
    if (string.count > N)
        string.count = N;
    string.items[string.count - 1] = 0;
}
