// One declaration per class: its factory, its class record and its Get_Class_Info.
//
// In the class body, where the record is public:
//
//     ZPX_CLASS_RECORD;       // or ZPX_LABEL_CLASS_RECORD; for a labelled record (processors, viewers)
//
// declares the static record `Class_Info` and the override of Get_Class_Info. In the .cpp, at namespace
// scope outside any unnamed namespace, one line defines the record with everything it says, and
// Get_Class_Info returning it:
//
//     ZPX_CLASS(STRIP_BUILDER, zpx_tools_id::STPB, zpx_tools_id::SCEP, Fields);           // made by new T()
//     ZPX_LABEL_CLASS(STRIP_BUILDER, zpx_tools_id::STPB, zpx_tools_id::SCEP, Fields, "Strip builder");
//     ZPX_ABSTRACT_CLASS(ZPX_SOMETHING, id, parent, ZPX_NO_FIELDS);                       // no factory
//
// The record's name is the class's own name; the field count is the size of the field table (an array of
// ZPX_FIELD_INFO, or ZPX_NO_FIELDS); the factory makes the object with `new (std::nothrow) T()` and returns
// null when memory runs out. A class whose record needs another name or factory uses ZPX_CLASS_WITH, which
// spells each out.
#pragma once

#include "zpx/records.h"

#include <cstddef>
#include <cstdint>
#include <new>

namespace zpx_class_detail
{
template <class T> ZPX_REFERENCE* Create()
{
    return new (std::nothrow) T();
}

template <std::size_t N> constexpr int32_t Field_Count(const ZPX_FIELD_INFO (&)[N])
{
    return static_cast<int32_t>(N);
}
constexpr int32_t Field_Count(std::nullptr_t)
{
    return 0;
}
template <std::size_t N> constexpr const ZPX_FIELD_INFO* Field_Table(const ZPX_FIELD_INFO (&fields)[N])
{
    return fields;
}
constexpr const ZPX_FIELD_INFO* Field_Table(std::nullptr_t)
{
    return nullptr;
}
} // namespace zpx_class_detail

/// The field table of a class that adds no field.
#define ZPX_NO_FIELDS nullptr

/// In the class body: the static record and Get_Class_Info (defined with the record).
#define ZPX_CLASS_RECORD                                                                                               \
    static ZPX_CLASS_INFO Class_Info;                                                                                  \
    const ZPX_CLASS_INFO* Get_Class_Info() const override

/// In the class body of a class with a labelled record.
#define ZPX_LABEL_CLASS_RECORD                                                                                         \
    static ZPX_LABEL_CLASS_INFO Class_Info;                                                                            \
    const ZPX_CLASS_INFO* Get_Class_Info() const override

/// The record of T, with the name, factory and fields given.
#define ZPX_CLASS_WITH(T, NAME, ID, PARENT_ID, FIELDS, CREATE)                                                         \
    const ZPX_CLASS_INFO* T::Get_Class_Info() const                                                                    \
    {                                                                                                                  \
        return &Class_Info;                                                                                            \
    }                                                                                                                  \
    ZPX_CLASS_INFO T::Class_Info = {(ID),                                                                              \
                                    nullptr,                                                                           \
                                    (CREATE),                                                                          \
                                    (NAME),                                                                            \
                                    zpx_class_detail::Field_Count(FIELDS),                                             \
                                    zpx_class_detail::Field_Table(FIELDS),                                             \
                                    nullptr,                                                                           \
                                    (PARENT_ID),                                                                       \
                                    0}

/// The labelled record of T, with the name, factory, fields and label given.
#define ZPX_LABEL_CLASS_WITH(T, NAME, ID, PARENT_ID, FIELDS, CREATE, LABEL)                                            \
    const ZPX_CLASS_INFO* T::Get_Class_Info() const                                                                    \
    {                                                                                                                  \
        return &Class_Info;                                                                                            \
    }                                                                                                                  \
    ZPX_LABEL_CLASS_INFO T::Class_Info = {{(ID), nullptr, (CREATE), (NAME), zpx_class_detail::Field_Count(FIELDS),     \
                                           zpx_class_detail::Field_Table(FIELDS), nullptr, (PARENT_ID), 0},            \
                                          (LABEL)}

/// The record of T: named after T, made by new T().
#define ZPX_CLASS(T, ID, PARENT_ID, FIELDS) ZPX_CLASS_WITH(T, #T, ID, PARENT_ID, FIELDS, &zpx_class_detail::Create<T>)

/// The record of T, which the kernel does not make (an abstract base).
#define ZPX_ABSTRACT_CLASS(T, ID, PARENT_ID, FIELDS) ZPX_CLASS_WITH(T, #T, ID, PARENT_ID, FIELDS, nullptr)

/// The labelled record of T: named after T, made by new T().
#define ZPX_LABEL_CLASS(T, ID, PARENT_ID, FIELDS, LABEL)                                                               \
    ZPX_LABEL_CLASS_WITH(T, #T, ID, PARENT_ID, FIELDS, &zpx_class_detail::Create<T>, LABEL)
