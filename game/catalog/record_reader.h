// Typed reads of definition keys from a JSON object, noting every key whose value has the wrong type.
#pragma once

#include "engine/core/variant.h"
#include "engine/math/vector3.h"

#include <string>
#include <string_view>
#include <vector>

namespace game {

/// Reads the keys of one record. A key that is absent keeps the field's default; a key whose value has the
/// wrong type keeps it too and is noted in `wrong_keys` (the loader warns about each). Whole numbers accept
/// only integers (30, not 30.0); reals accept both; vectors are arrays of three numbers.
class RecordReader
{
public:
    RecordReader(const engine::Dictionary& data, std::string prefix = "")
        : _data(data)
        , _prefix(std::move(prefix))
    {
    }

    void text(std::string_view key, std::string& field);
    void real(std::string_view key, double& field);
    void whole(std::string_view key, int64_t& field);
    void flag(std::string_view key, bool& field);
    void vector(std::string_view key, engine::Vector3& field);

    /// The keys read with the wrong type, with the prefix given at construction ("reload.mag_size").
    [[nodiscard]] const std::vector<std::string>& wrong_keys() const { return _wrong_keys; }

private:
    const engine::Variant* _find(std::string_view key) const;
    void _wrong(std::string_view key);

    const engine::Dictionary& _data;
    std::string _prefix;
    std::vector<std::string> _wrong_keys;
};

}  // namespace game
