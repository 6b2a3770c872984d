// libFuzzer target: the wire decoder on arbitrary bytes, as values and as call packets.
#include "engine/net/wire_codec.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);

    engine::WireDecodeResult result;
    const engine::Variant value = engine::wire_decode_variant(bytes, result);
    if (result.ok)
    {
        // Whatever decodes must encode and decode again to the same value.
        std::vector<uint8_t> again;
        engine::wire_encode_variant(value, again);
        engine::WireDecodeResult second;
        const engine::Variant back = engine::wire_decode_variant(again, second);
        if (!second.ok || !(back == value))
        {
            __builtin_trap();
        }
    }

    engine::WireCall call;
    if (engine::wire_decode_call(bytes, call).ok)
    {
        std::vector<uint8_t> again;
        engine::wire_encode_call(call.mode, call.sequence, call.path, call.method, call.args, again);
        engine::WireCall back;
        if (!engine::wire_decode_call(again, back).ok || back.path != call.path ||
            back.method != call.method || back.args.size() != call.args.size())
        {
            __builtin_trap();
        }
    }
    return 0;
}
