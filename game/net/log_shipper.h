// LogShipper: copies every engine log line into a bounded buffer and ships it to the master in batches.
#pragma once

#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/object.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace game {

class MasterClient;

/// A global service, created with the others before the first scene and before the XR, audio and render
/// back-ends start, so that their lines are caught. From its construction on, its log sink copies every line
/// of the engine log (messages, warnings, errors; from any thread) into a buffer of at most BUFFER_MAX_LINES
/// stamped lines, oldest first. In the tree it adds a health line every HEALTH_INTERVAL_S and ships the
/// buffer through whatever master client (group `master_client`) is alive and has said hello, at most
/// BATCH_MAX_LINES every BATCH_INTERVAL_S; a refused batch goes back in front of the buffer.
///
/// Line forms before the stamp: "[I] <message>" ("[E]" for a message logged at an error level), "[E] SCRIPT
/// ERROR <file>:<line> (<function>) - <explanation or code>" for a warning or error report, "[health]
/// fps=<n> hz=<x.x> mem_mb=<n>". Each is cut to LINE_MAX_CHARS characters and stamped with the UTC time
/// "YYYY-MM-DDTHH:MM:SS ". Empty lines are not stored.
///
/// Threads: the sink runs on the logging thread under the log's lock; one mutex guards the buffer, is never
/// held while a batch is sent, and nothing logs while holding it. Discovery, health lines and sending run on
/// the main thread; intervals count on the tree's clock from program start. The sink is removed when the
/// shipper leaves the tree and at the latest by its destructor, so a shipper freed outside a tree leaves
/// none behind.
class LogShipper : public engine::Node
{
public:
    static constexpr std::string_view NODE_NAME = "LogShipper";
    static constexpr size_t BUFFER_MAX_LINES = 200;
    static constexpr size_t BATCH_MAX_LINES = 20;
    static constexpr double BATCH_INTERVAL_S = 2.0;
    static constexpr double HEALTH_INTERVAL_S = 10.0;
    static constexpr size_t LINE_MAX_CHARS = 500;
    static constexpr double DISCOVER_INTERVAL_S = 0.5;
    /// Delay of the first health line after the shipper entered the tree.
    static constexpr double FIRST_HEALTH_S = 0.25;

    LogShipper();
    ~LogShipper() override;

    /// False stops discovery, health lines and sending; capturing goes on.
    bool enabled = true;

    /// Stores a log message line ("[I]" or "[E]"); any thread.
    void capture(std::string_view message, bool error);
    /// Stores an error report line; any thread.
    void capture_error(std::string_view function, std::string_view file, int line, std::string_view code,
                       std::string_view rationale);

    /// A copy of the buffered lines, oldest first.
    [[nodiscard]] std::vector<std::string> buffered_lines() const;
    [[nodiscard]] size_t buffered_count() const;
    /// The master client batches go through, or null.
    [[nodiscard]] MasterClient* master() const;
    [[nodiscard]] bool has_sink() const { return _sink != 0; }

    /// "[health] fps=%d hz=%.1f mem_mb=%d" for this tree now.
    [[nodiscard]] std::string health_line() const;

protected:
    void _enter_tree() override;
    void _exit_tree() override;
    void _process(double delta) override;

private:
    void _push_line(std::string_view line);
    void _discover();
    void _try_send();
    void _remove_sink();
    [[nodiscard]] int64_t _now_ms() const;

    mutable std::mutex _mutex;
    std::deque<std::string> _buffer;  ///< guarded by _mutex
    std::string _stamp;               ///< the last stamp made, guarded by _mutex
    int64_t _stamp_second = 0;        ///< the second it names, guarded by _mutex
    std::atomic<bool> _muted{false};
    engine::LogSinkId _sink = 0;
    engine::ObjectRef<MasterClient> _master;
    int64_t _last_send_ms = 0;
    int64_t _last_health_ms = 0;
    int64_t _last_discovery_ms = 0;
};

}  // namespace game
