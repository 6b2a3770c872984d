// Reading numbers that arrived from a server.
#include "game/match/wire_value.h"

#include "engine/core/log.h"
#include "engine/core/string_utils.h"
#include "engine/core/warning_limiter.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace game {

namespace {

// Converts network values of uncertain type to int or double, checking the range before any
// narrowing cast. The read functions only classify a value as usable, absent, wrong kind or bad;
// the two fallback functions build on them and warn about everything except absence. wire_field
// yields nil for a missing key, so a field that was not sent takes its fallback silently. Both int
// limits below are exact as doubles, so comparisons at the edges do not round.
constexpr double INT_MIN_REAL = static_cast<double>(std::numeric_limits<int>::min());
constexpr double INT_MAX_REAL = static_cast<double>(std::numeric_limits<int>::max());

/// Longest part of a bad value's text a warning shows.
constexpr size_t MAX_VALUE_SHOWN = 64;

void warn_unusable(const engine::Variant& value, std::string_view owner, std::string_view field,
                   const std::string& fallback)
{
    // A server can send thousands of bad values per second (a scoreboard of 25,000 bad rows): one line per
    // owner and field per interval, the rest counted.
    const std::string key = std::string(owner) + "|" + std::string(field);
    // The key leaves out the value, so differing bad values share one limit. Control points and
    // hills also share "ModeInfo|r", as both pass the same owner and field.
    engine::WarningLimiter::warn_shared_with(key, [&] {
        const std::string text = value.to_text();
        std::string shown(engine::utf8_truncate(text, MAX_VALUE_SHOWN));
        // A shorter result means the text was cut, and only then are the dots added.
        if (shown.size() < text.size())
        {
            shown += "...";
        }
        return std::string(owner) + ": ungültiger Wert für '" + std::string(field) + "' (" + shown +
               "), es gilt " + fallback;
    });
}

}  // namespace

const engine::Variant& wire_field(const engine::Dictionary& record, std::string_view key)
{
    // Static, so the returned reference stays valid after the call. A reference to a found value
    // lives only as long as the record does.
    static const engine::Variant NIL;
    const engine::Variant* v = record.find(engine::Variant(std::string(key)));
    return v != nullptr ? *v : NIL;
}

WireInt read_wire_int(const engine::Variant& value)
{
    // Tested first so that nil is not classed as NOT_A_NUMBER, which would cause a warning for
    // each optional field left out.
    if (value.is_nil())
    {
        return {WireNumber::ABSENT, 0};
    }
    if (const int64_t* i = value.get_if<int64_t>())
    {
        if (*i < std::numeric_limits<int>::min() || *i > std::numeric_limits<int>::max())
        {
            return {WireNumber::BAD, 0};
        }
        return {WireNumber::OK, static_cast<int>(*i)};
    }
    if (const double* d = value.get_if<double>())
    {
        // Cut toward zero; anything whose whole part does not fit is refused before the conversion.
        const double whole = std::trunc(*d);
        // The range test uses the cut value, so 2147483647.9 still passes as 2147483647, while
        // 2147483648.0 is refused.
        if (!std::isfinite(*d) || whole < INT_MIN_REAL || whole > INT_MAX_REAL)
        {
            return {WireNumber::BAD, 0};
        }
        return {WireNumber::OK, static_cast<int>(whole)};
    }
    if (const bool* b = value.get_if<bool>())
    {
        return {WireNumber::OK, *b ? 1 : 0};
    }
    return {WireNumber::NOT_A_NUMBER, 0};
}

WireReal read_wire_real(const engine::Variant& value)
{
    if (value.is_nil())
    {
        return {WireNumber::ABSENT, 0.0};
    }
    if (const double* d = value.get_if<double>())
    {
        return std::isfinite(*d) ? WireReal{WireNumber::OK, *d} : WireReal{WireNumber::BAD, 0.0};
    }
    if (const int64_t* i = value.get_if<int64_t>())
    {
        // Integers beyond 2^53 in magnitude may be rounded to a nearby double; they still count as
        // OK.
        return {WireNumber::OK, static_cast<double>(*i)};
    }
    if (const bool* b = value.get_if<bool>())
    {
        return {WireNumber::OK, *b ? 1.0 : 0.0};
    }
    return {WireNumber::NOT_A_NUMBER, 0.0};
}

int wire_int_or(const engine::Variant& value, int fallback, std::string_view owner, std::string_view field)
{
    const WireInt r = read_wire_int(value);
    if (r.kind == WireNumber::OK)
    {
        return r.value;
    }
    // Absence is normal and stays quiet; a wrong kind or bad number is reported along with the
    // fallback that replaces it.
    if (r.kind != WireNumber::ABSENT)
    {
        warn_unusable(value, owner, field, std::to_string(fallback));
    }
    return fallback;
}

double wire_real_or(const engine::Variant& value, double fallback, std::string_view owner,
                    std::string_view field)
{
    const WireReal r = read_wire_real(value);
    if (r.kind == WireNumber::OK)
    {
        return r.value;
    }
    if (r.kind != WireNumber::ABSENT)
    {
        warn_unusable(value, owner, field, engine::real_to_text(fallback));
    }
    return fallback;
}

}  // namespace game
