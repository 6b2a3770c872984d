// JSON <-> Variant: integers stay INT and reals FLOAT, object order is kept, parsing is bounded.
#pragma once

#include "engine/core/variant.h"

#include <string>
#include <string_view>

namespace engine {

/// Deepest nesting of arrays and objects parse_json accepts.
inline constexpr int JSON_MAX_DEPTH = 256;

struct JsonParseResult
{
    bool ok = false;
    std::string message;  ///< names line, column and byte position of the fault, when not ok
    Variant value;        ///< nil when not ok
};

/// Parses one JSON document (RFC 8259; strings must be valid UTF-8). Numbers without fraction or exponent
/// become INT (beyond the int64 range: FLOAT), others FLOAT, so "30" and "30.0" stay apart. Objects become
/// Dictionaries in document order; a repeated key keeps the last value at its first place. Nesting deeper
/// than JSON_MAX_DEPTH is an error. Never throws.
[[nodiscard]] JsonParseResult parse_json(std::string_view text);

/// Whether `text` nests arrays and objects deeper than JSON_MAX_DEPTH (brackets inside strings do not
/// count). A cheap scan without parsing, for texts handed to parsers that recurse per level.
[[nodiscard]] bool json_too_deep(std::string_view text);

/// Writes value as JSON. indent -1 is compact ({"a":1,"b":[1,2]}); indent >= 0 puts every item on its own
/// line indented by that many spaces per level. FLOAT always has a point or exponent ("30.0", "1e-07");
/// non-finite reals and values with no JSON form are null. Math types become arrays of their components in
/// the text-form order (Vector3 -> [x, y, z], Transform3D -> 9 basis numbers then the origin), packed arrays
/// become arrays (vector and colour items as nested arrays), dictionary keys that are not strings are written
/// as their stringify() text. Bytes that are not valid UTF-8 are written as U+FFFD.
[[nodiscard]] std::string to_json(const Variant& value, int indent = -1);

}  // namespace engine
