#pragma once
// Reads a record from JSON in either of its two forms: an object whose members
// are its fields by key, or an array whose elements are its fields by position.
// A record is described once, as a table of fields, and both forms follow it.

#include <algorithm>
#include <span>
#include <string_view>
#include <vector>

#include "framework/base/json_read.hpp"
#include "framework/base/result.hpp"

namespace fw::json_read {

enum class Presence {
    Required,            // An object must have it; an array must reach it.
    Optional,            // Absent or null is none; an array must still reach it.
    OptionalToArrayEnd,  // Also none when an array ends before it.
    Defaulted,           // Absent keeps the record's initial value; null goes to the reader.
};

constexpr bool null_means_none(Presence presence) {
    return presence == Presence::Optional || presence == Presence::OptionalToArrayEnd;
}

template <class Record>
struct Field {
    std::string_view key;
    Presence presence;
    Status (*read)(const Json& value, Record& record);  // Never given null for an optional field.
};

template <class Record>
struct RecordLayout {
    std::string_view expected;           // For a value that is neither object nor array.
    std::string_view expected_elements;  // For an array that ends before a field.
    std::string_view expected_excess;    // For an array with more elements than fields.
    std::span<const Field<Record>> fields;  // In declaration order.
};

namespace detail {

template <class Pointer>
struct MemberPointer;
template <class Record, class Value>
struct MemberPointer<Value Record::*> {
    using record = Record;
};

template <auto Member, auto Reader>
Status read_member(const Json& value, typename MemberPointer<decltype(Member)>::record& record) {
    auto read = Reader(value);
    if (!read)
        return std::move(read).take_failure();
    record.*Member = std::move(read).value();
    return ok();
}

}  // namespace detail

// A field stored in the member `Member`, read by `Reader` (a function of the JSON
// value that gives a Result).
template <auto Member, auto Reader>
constexpr Field<typename detail::MemberPointer<decltype(Member)>::record> field(
    std::string_view key, Presence presence = Presence::Required) {
    return {key, presence, &detail::read_member<Member, Reader>};
}

// Object form. Members come in ascending key order and the first one that fails
// ends the reading; members the record does not declare are skipped. Only after
// the last member are required fields found missing, in declaration order.
template <class Record>
Result<Record> read_record_members(const Json::object_t& members, const RecordLayout<Record>& layout) {
    Record record{};
    std::vector<bool> present(layout.fields.size(), false);
    for (const auto& [key, value] : members) {
        const auto found = std::ranges::find(layout.fields, std::string_view(key), &Field<Record>::key);
        if (found == layout.fields.end())
            continue;
        present[static_cast<std::size_t>(found - layout.fields.begin())] = true;
        if (null_means_none(found->presence) && value.is_null())
            continue;
        FW_TRY(found->read(value, record));
    }
    for (std::size_t index = 0; index < layout.fields.size(); ++index)
        if (layout.fields[index].presence == Presence::Required && !present[index])
            return fail(missing_field(layout.fields[index].key));
    return record;
}

// Array form: element i is field i. Surplus elements fail only once every field
// has been read.
template <class Record>
Result<Record> read_record_elements(std::span<const Json> elements, const RecordLayout<Record>& layout) {
    Record record{};
    for (std::size_t position = 0; position < layout.fields.size(); ++position) {
        const Field<Record>& field = layout.fields[position];
        if (position >= elements.size()) {
            if (field.presence == Presence::OptionalToArrayEnd)
                continue;
            return fail(invalid_length(position, layout.expected_elements));
        }
        const Json& value = elements[position];
        if (null_means_none(field.presence) && value.is_null())
            continue;
        FW_TRY(field.read(value, record));
    }
    if (elements.size() > layout.fields.size())
        return fail(invalid_length(elements.size(), layout.expected_excess));
    return record;
}

template <class Record>
Result<Record> read_record(const Json& value, const RecordLayout<Record>& layout) {
    if (value.is_object())
        return read_record_members(value.get_ref<const Json::object_t&>(), layout);
    if (value.is_array())
        return read_record_elements(std::span<const Json>(value.get_ref<const Json::array_t&>()), layout);
    return fail(invalid_type(value, layout.expected));
}

}  // namespace fw::json_read
