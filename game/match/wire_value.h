// Reading numbers that arrived from a server: whole numbers and reals that may be of the wrong kind, out of
// range or not finite.
#pragma once

#include "engine/core/variant.h"

#include <string_view>

namespace game {

/// How a value from the network reads as a number.
enum class WireNumber
{
    OK = 0,            ///< a number that fits (value is set)
    ABSENT = 1,        ///< nil: the field was not sent
    NOT_A_NUMBER = 2,  ///< a text, a record, ...
    BAD = 3,           ///< NaN, ±inf, or outside the range of the field
};

struct WireInt
{
    WireNumber kind = WireNumber::ABSENT;
    int value = 0;
};

struct WireReal
{
    WireNumber kind = WireNumber::ABSENT;
    double value = 0.0;
};

/// A whole number of 32 bits: an INT in range as is, a finite FLOAT in range cut toward zero, a bool as 0/1.
/// Converting a non-finite or out-of-range real to int is undefined, so those are BAD, never converted.
[[nodiscard]] WireInt read_wire_int(const engine::Variant& value);
/// A finite real: FLOAT as is, INT converted, a bool as 0/1; NaN and ±inf are BAD.
[[nodiscard]] WireReal read_wire_real(const engine::Variant& value);

/// The value under `key` in a record from the wire, or nil when it is absent.
[[nodiscard]] const engine::Variant& wire_field(const engine::Dictionary& record, std::string_view key);

/// `read_wire_int` of `value`, or `fallback` when it is absent or not usable; an unusable value (not a
/// number, non-finite, out of range) is reported as "<owner>: ungültiger Wert für '<field>' (<value>), es
/// gilt <fallback>" (the value's text cut after 64 characters), at most once per owner and field every
/// WarningLimiter interval; the next line says how many were suppressed.
[[nodiscard]] int wire_int_or(const engine::Variant& value, int fallback, std::string_view owner,
                              std::string_view field);
/// The same for reals.
[[nodiscard]] double wire_real_or(const engine::Variant& value, double fallback, std::string_view owner,
                                  std::string_view field);

}  // namespace game
