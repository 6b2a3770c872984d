// Typed reads of definition keys from a JSON object, noting every key whose value has the wrong type.
#include "game/catalog/record_reader.h"

namespace game {

using engine::Variant;

// A JSON null counts as absent: the field keeps its default and no wrong key is noted. The result
// points into the caller's dictionary, which the reader holds only by reference, so that
// dictionary must outlive the reader.
const Variant* RecordReader::_find(std::string_view key) const
{
    const Variant* value = _data.find(Variant(key));
    return value != nullptr && !value->is_nil() ? value : nullptr;
}

void RecordReader::_wrong(std::string_view key)
{
    // The prefix is joined without a separator, so it must bring its own dot: "reload." and
    // "mag_size" give "reload.mag_size".
    _wrong_keys.push_back(_prefix + std::string(key));
}

void RecordReader::text(std::string_view key, std::string& field)
{
    if (const Variant* v = _find(key))
    {
        if (const std::string* s = v->get_if<std::string>())
        {
            field = *s;
            return;
        }
        _wrong(key);
    }
}

void RecordReader::real(std::string_view key, double& field)
{
    if (const Variant* v = _find(key))
    {
        if (v->type() == Variant::Type::INT || v->type() == Variant::Type::FLOAT)
        {
            // An integer is widened here, so 30 in the file arrives as 30.0.
            field = v->as_float(field);
            return;
        }
        _wrong(key);
    }
}

void RecordReader::whole(std::string_view key, int64_t& field)
{
    if (const Variant* v = _find(key))
    {
        if (v->type() == Variant::Type::INT)
        {
            field = v->as_int(field);
            return;
        }
        _wrong(key);
    }
}

void RecordReader::flag(std::string_view key, bool& field)
{
    if (const Variant* v = _find(key))
    {
        if (v->type() == Variant::Type::BOOL)
        {
            field = v->as_bool(field);
            return;
        }
        _wrong(key);
    }
}

void RecordReader::vector(std::string_view key, engine::Vector3& field)
{
    if (const Variant* v = _find(key))
    {
        if (const engine::Array* a = v->get_if<engine::Array>(); a != nullptr && a->size() == 3)
        {
            // All three elements are checked before the field is written, so [1, "x", 3] leaves
            // the whole vector at its default instead of changing one component.
            bool numbers = true;
            for (const Variant& item : *a)
            {
                numbers =
                    numbers && (item.type() == Variant::Type::INT || item.type() == Variant::Type::FLOAT);
            }
            if (numbers)
            {
                field = {a->get(0).as_float(), a->get(1).as_float(), a->get(2).as_float()};
                return;
            }
        }
        // Reached for a non-array, a wrong length or a non-numeric element; the key is noted once,
        // whichever it was.
        _wrong(key);
    }
}

}  // namespace game
