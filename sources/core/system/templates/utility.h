#pragma once
// Small helpers shared by the container templates and the engine.

#include <cstdint>
#include <new>
#include <string_view>
#include <type_traits>

template <class T>
inline int __IsNonZero(const T& v)
{
    return v != T() ? 1 : 0;
}

inline int __MinInt(int a, int b) { return a < b ? a : b; }
inline int MaxInt(int a, int b) { return a > b ? a : b; }
inline float __MinFloat(float a, float b) { return a < b ? a : b; }
inline float MaxFloat(float a, float b) { return a > b ? a : b; }
// The value when it lies within both bounds, else the minimum when below it, else the maximum.
inline float ClampFloat(float v, float minimum, float maximum)
{
    return v < minimum ? minimum : (v > maximum ? maximum : v);
}
inline int ClampInt(int v, int minimum, int maximum)
{
    return v < minimum ? minimum : (v > maximum ? maximum : v);
}
// A number clamped to the range of a 32-bit int and truncated (NaN gives 0).
inline int __ClampToIntRange(double v)
{
    if (!(v >= -2147483648.0))
        return v != v ? 0 : INT32_MIN;
    if (v >= 2147483647.0)
        return INT32_MAX;
    return static_cast<int>(v);
}

struct TFlags
{
    uint32_t value;
    uint32_t Test(uint32_t mask) const { return value & mask; }
};

template <class T>
inline T* __PlacementNew(void* memory)
{
    return ::new (memory) T();
}
template <class T>
inline T* PlacementCopy(void* memory, const T& source)
{
    return ::new (memory) T(source);
}
template <class T>
inline void DestructElement(T* element)
{
    if constexpr (!std::is_trivially_destructible_v<T>)
        element->~T();
}
// Calls constructor on count elements of the given stride starting at memory.
inline void __VectorConstruct(void* memory, int stride, int count, void (*constructor)(void*))
{
    char* p = static_cast<char*>(memory);
    for (int i = 0; i < count; ++i)
        constructor(p + i * stride);
}

namespace onda_detail
{
template <class T>
constexpr std::string_view RawTypeName()
{
    std::string_view s = __PRETTY_FUNCTION__;
    size_t start = s.find("T = ");
    if (start == std::string_view::npos)
        return "?";
    start += 4;
    size_t end = s.find_first_of(";]", start);
    return s.substr(start, end - start);
}

// Appends text to name (size 160, at length n), leaving room for the terminator.
inline void AppendTypeText(char* name, size_t& n, std::string_view text)
{
    for (size_t i = 0; i < text.size() && n < 159; ++i)
        name[n++] = text[i];
    name[n] = 0;
}

template <class T>
struct TTemplateName
{
    static void Append(char* name, size_t& n);
};
}  // namespace onda_detail

// The type's name as fatal messages print it: "char", "wchar_t" for UTF-16 characters, "int",
// "class TName", "class TMapKey<class TName,float>" (every class named with "class ", template
// arguments separated by a bare comma), "class TPluginData *". Returns a static, terminated text.
template <class T>
const char* OndaTypeName()
{
    if constexpr (std::is_same_v<T, char>)
        return "char";
    else if constexpr (std::is_same_v<T, char16_t>)
        return "wchar_t";
    else if constexpr (std::is_same_v<T, unsigned char>)
        return "unsigned char";
    else if constexpr (std::is_same_v<T, short>)
        return "short";
    else if constexpr (std::is_same_v<T, unsigned short>)
        return "unsigned short";
    else if constexpr (std::is_same_v<T, int> || std::is_same_v<T, int32_t>)
        return "int";
    else if constexpr (std::is_same_v<T, unsigned int> || std::is_same_v<T, uint32_t>)
        return "unsigned int";
    else if constexpr (std::is_same_v<T, int64_t>)
        return "__int64";
    else if constexpr (std::is_same_v<T, uint64_t>)
        return "unsigned __int64";
    else if constexpr (std::is_same_v<T, float>)
        return "float";
    else if constexpr (std::is_same_v<T, double>)
        return "double";
    else
    {
        struct TText
        {
            char text[160];
        };
        static const TText name = [] {
            TText t{};
            size_t n = 0;
            onda_detail::TTemplateName<T>::Append(t.text, n);
            return t;
        }();
        return name.text;
    }
}

namespace onda_detail
{
// Any other type: "class " for classes, then the compiler's spelling without blanks after commas.
template <class T>
void TTemplateName<T>::Append(char* name, size_t& n)
{
    if constexpr (std::is_pointer_v<T>)
    {
        AppendTypeText(name, n, OndaTypeName<std::remove_pointer_t<T>>());
        AppendTypeText(name, n, " *");
        return;
    }
    else
    {
        if constexpr (std::is_class_v<T>)
            AppendTypeText(name, n, "class ");
        else if constexpr (std::is_enum_v<T>)
            AppendTypeText(name, n, "enum ");
        std::string_view raw = RawTypeName<T>();
        for (size_t i = 0; i < raw.size(); ++i)
            if (!(raw[i] == ' ' && i > 0 && raw[i - 1] == ','))
                AppendTypeText(name, n, raw.substr(i, 1));
    }
}

// A class template over types only: its arguments are named by the same rules.
template <template <class...> class Tmpl, class... A>
struct TTemplateName<Tmpl<A...>>
{
    static void Append(char* name, size_t& n)
    {
        std::string_view raw = RawTypeName<Tmpl<A...>>();
        AppendTypeText(name, n, "class ");
        AppendTypeText(name, n, raw.substr(0, raw.find('<')));
        AppendTypeText(name, n, "<");
        const char* separator = "";
        ((AppendTypeText(name, n, separator), AppendTypeText(name, n, OndaTypeName<A>()), separator = ","), ...);
        AppendTypeText(name, n, ">");
    }
};
}  // namespace onda_detail

// Cold path of the containers: ends the program with "count too big" and similar.
[[noreturn]] void __ContainerAbort(const char* method, const char* file, int line, const char* message);
