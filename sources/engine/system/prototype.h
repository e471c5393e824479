// Class prototypes.
//
// Records loaded from cluster data are never constructed: their bytes come from the file. A class
// with virtual operations therefore has one prototype, a default-constructed object that lives
// until process exit; the cluster loader copies the prototype's leading virtual-table words into
// every loaded record, and gives every "__vfptr" member (an object of another class embedded in a
// record) the first word of that class's prototype. Nothing else reads a prototype.
//
// Two forms build a prototype before any cluster data can be loaded:
//  - a getter (TCamera::GetPrototype and the like, ONDA_PROTOTYPE_GETTER): the first call sets a
//    guard bit, default-constructs the object in static storage and registers its destruction at
//    exit; it is called once, by the static initialiser that registers the class metadata;
//  - a static prototype: a static object of the class defined just before the class's
//    registration in the same unit (constructed first, destroyed at exit).
//
// Registration: TClusterClass<T, "Name"> is the class info of a class of the class table
// (prototypetable.h). Its static_asserts prove the record against the table: size, alignment of
// at most 4, and the leading virtual-table words.
//
// Leading words. A class with one word is a polymorphic class without virtual bases: its
// virtual-table pointer is at offset 0 (the Itanium ABI places the primary base, or the class's
// own pointer, there). A record that begins with two or three virtual-table words is not built
// from multiple inheritance (base offsets cannot be checked at compile time); it embeds its
// polymorphic parts as its first members, each a TLeadingPart at a declared offset, and lists
// their offsets in a TRecordLeadingParts specialisation with ONDA_LEADING_PART (which proves that
// each part lies at the offset it declares, so GetOwner is exact); the asserts then prove that
// part k lies at 4 x k.
//
//     class TVehicleRecord
//     {
//     public:
//         struct TSoundPart : TLeadingPart<TVehicleRecord, 0, TSoundMethods> { ... };
//         struct TInputPart : TLeadingPart<TVehicleRecord, 4, TInputMethods> { ... };
//         struct TNodePart : TLeadingPart<TVehicleRecord, 8, TNodeObject> { ... };
//         TSoundPart sound;
//         TInputPart input;
//         TNodePart node;
//         ...
//     };
//     template <>
//     struct TRecordLeadingParts<TVehicleRecord>
//     {
//         static constexpr size_t kOffsets[] = {ONDA_LEADING_PART(TVehicleRecord, sound),
//             ONDA_LEADING_PART(TVehicleRecord, input), ONDA_LEADING_PART(TVehicleRecord, node)};
//     };
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>

#include "core/cluster/cluster.h"
#include "core/system/fatal.h"
#include "engine/system/prototypetable.h"

// offsetof for records whose members are polymorphic (not standard-layout): supported by the
// compiler for classes without virtual bases, and used only inside static_asserts.
#define ONDA_RECORD_OFFSET(T, member)                                                  \
    ([]() constexpr {                                                                  \
        _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"") \
        return offsetof(T, member);                                                    \
        _Pragma("GCC diagnostic pop")                                                  \
    }())

// The offset of a leading part (a TLeadingPart member) of a record, proven equal to the offset the
// part declares.
#define ONDA_LEADING_PART(T, member)                                                                   \
    ([]() constexpr {                                                                                  \
        static_assert(decltype(T::member)::kOffset == ONDA_RECORD_OFFSET(T, member),                   \
                      "leading part '" #member "' does not lie at the offset it declares");             \
        return ONDA_RECORD_OFFSET(T, member);                                                          \
    }())

// ---------------------------------------------------------------------------
// Prototype getter

template <class T>
class TPrototypeHolder
{
public:
    // The prototype: constructed on the first call (guard bit), destroyed at exit.
    static T* Get()
    {
        if (!(guard & 1))
        {
            guard |= 1;
            ::new (static_cast<void*>(storage)) T();
            atexit(&Destroy);
        }
        return std::launder(reinterpret_cast<T*>(storage));
    }
    static bool IsBuilt() { return (guard & 1) != 0; }

private:
    static void Destroy() { std::launder(reinterpret_cast<T*>(storage))->~T(); }

    alignas(T) static inline unsigned char storage[sizeof(T)];
    static inline uint32_t guard = 0;
};

// Declares T::GetPrototype in the class body.
#define ONDA_PROTOTYPE_GETTER(T) \
    static T* GetPrototype() { return TPrototypeHolder<T>::Get(); }

// ---------------------------------------------------------------------------
// Leading parts of records with several virtual-table words

// A polymorphic part embedded at byte offset Offset of its owner record; Interface must consist of
// its virtual-table word alone or begin with it.
template <class Owner, size_t Offset, class Interface>
class TLeadingPart : public Interface
{
public:
    static_assert(std::is_polymorphic_v<Interface>, "a leading part has a virtual table");
    static_assert(Offset % 4 == 0, "leading words are 32-bit words");
    static constexpr size_t kOffset = Offset;

    Owner* GetOwner() { return reinterpret_cast<Owner*>(reinterpret_cast<char*>(this) - Offset); }
    const Owner* GetOwner() const { return reinterpret_cast<const Owner*>(reinterpret_cast<const char*>(this) - Offset); }
};

// Offsets of the leading parts of a record class (none unless specialised, see above).
template <class T>
struct TRecordLeadingParts
{
};

namespace onda_detail
{
template <class T>
concept HasLeadingParts = requires { TRecordLeadingParts<T>::kOffsets; };

template <class T>
consteval int LeadingWordCount()
{
    if constexpr (HasLeadingParts<T>)
        return int(sizeof(TRecordLeadingParts<T>::kOffsets) / sizeof(TRecordLeadingParts<T>::kOffsets[0]));
    else if constexpr (std::is_polymorphic_v<T>)
        return 1;
    else
        return 0;
}

// Part k must lie at 4 × k: the leading words are the parts' virtual-table words, in order.
template <class T>
consteval bool LeadingPartsInPlace()
{
    if constexpr (HasLeadingParts<T>)
    {
        constexpr auto& offsets = TRecordLeadingParts<T>::kOffsets;
        for (size_t k = 0; k < sizeof(offsets) / sizeof(offsets[0]); ++k)
            if (offsets[k] != 4 * k)
                return false;
        return !std::is_polymorphic_v<T>;
    }
    return true;
}

template <size_t N>
struct TClassName
{
    char text[N];
    constexpr TClassName(const char (&name)[N])
    {
        for (size_t i = 0; i < N; ++i)
            text[i] = name[i];
    }
};
}  // namespace onda_detail

// ---------------------------------------------------------------------------
// Registration

// The class info of class T registered under the table entry Name, with its prototype (null for
// classes without prototype words).
template <class T, onda_detail::TClassName Name>
class TClusterClass : public TClassInfo
{
public:
    static constexpr int kIndex = FindClusterClassIndex(Name.text);
    static_assert(kIndex >= 0, "class missing from the cluster class table");
    static constexpr TClusterClassEntry kEntry = kClusterClasses[kIndex >= 0 ? kIndex : 0];
    static_assert(sizeof(T) == size_t(kEntry.size), "record size differs from the cluster class table");
    static_assert(alignof(T) <= 4, "records sit at any 4-byte offset of cluster data");
    static_assert(onda_detail::LeadingWordCount<T>() == kEntry.words,
                  "leading virtual-table words differ from the cluster class table");
    static_assert(onda_detail::LeadingPartsInPlace<T>(),
                  "leading parts must be the record's first members, one 32-bit word apart, in a non-polymorphic record");

    // A class with leading words needs its prototype: without one, loaded records would keep the
    // stored (meaningless) virtual-table words.
    explicit TClusterClass(void* prototype)
        : TClassInfo(kEntry.name, kEntry.id, kEntry.size, kEntry.words ? prototype : nullptr, kEntry.words)
    {
        if (kEntry.words && !GetPrototype())
            ONDA_ABORT("TClusterClass::TClusterClass", "'%s': class without prototype", kEntry.name);
    }
};
