// LogShipper: the sink, the bounded buffer, health lines and batches to the master.
#include "game/net/log_shipper.h"

#include "engine/core/memory_usage.h"
#include "engine/core/scene_tree.h"
#include "engine/core/string_utils.h"
#include "engine/core/text_format.h"
#include "engine/core/variant.h"
#include "engine/scene/display_info.h"
#include "engine/xr/xr_server.h"
#include "game/net/master_client.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace game {
namespace {

/// "YYYY-MM-DDTHH:MM:SS " of `when` in UTC.
std::string utc_stamp(std::time_t when)
{
    // gmtime_r fills the caller's own struct instead of a shared static one, so a stamp made here
    // can't be changed by a time conversion on another thread.
    std::tm parts{};
    gmtime_r(&when, &parts);
    char text[32];
    const size_t n = std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S ", &parts);
    // strftime returns the number of characters written, 20 for a four-digit year including the
    // trailing space, so the string is built without searching for a terminator.
    return std::string(text, n);
}

std::string_view base_name(std::string_view path)
{
    // "game/net/a.cpp" gives "a.cpp"; a path without a slash comes back whole, and one ending in a
    // slash gives an empty view. The result points into the caller's text and must not outlive it.
    const size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

int64_t to_ms(double seconds)
{
    // Rounds to the nearest millisecond instead of cutting off, so 0.25 becomes 250 even if the
    // product lands slightly below it.
    return static_cast<int64_t>(std::llround(seconds * 1000.0));
}

}  // namespace

LogShipper::LogShipper()
    : Node(NODE_NAME)
{
    // The sink captures `this`, so it has to be removed before the object dies. The constructor is
    // the one place that registers it: after _remove_sink, re-entering a tree does not bring
    // capturing back.
    _sink = engine::add_log_record_sink([this](const engine::LogRecord& record) {
        if (_muted.load(std::memory_order_relaxed))
        {
            return;
        }
        // A record with a report is rebuilt from its parts and its `line` is ignored; a record
        // without one is stored as a plain message.
        if (record.report != nullptr)
        {
            capture_error(record.report->function, record.report->file, record.report->line,
                          record.report->code, record.report->rationale);
        }
        else
        {
            capture(record.line, record.error);
        }
    });
}

LogShipper::~LogShipper()
{
    _remove_sink();
}

void LogShipper::_remove_sink()
{
    // Zero means no sink is registered. Resetting the id makes a second call do nothing, so both
    // _exit_tree and the destructor may call this.
    if (_sink != 0)
    {
        engine::remove_log_sink(_sink);
        _sink = 0;
    }
}

void LogShipper::capture(std::string_view message, bool error)
{
    // Stripped before the prefix goes on: once "[I] " is added, a message of blanks alone would no
    // longer look empty to _push_line.
    const std::string_view text = engine::strip_edges(message);
    if (text.empty())
    {
        return;
    }
    std::string line(error ? "[E] " : "[I] ");
    line += text;
    _push_line(line);
}

void LogShipper::capture_error(std::string_view function, std::string_view file, int line,
                               std::string_view code, std::string_view rationale)
{
    std::string text = "[E] SCRIPT ERROR ";
    // Just the file name is kept, which leaves more of the limited line length for the
    // explanation.
    text += base_name(file);
    text += ':';
    text += std::to_string(line);
    text += " (";
    text += function;
    text += ") - ";
    // The explanation wins over the failed code; the code is shown when no explanation was given.
    text += rationale.empty() ? code : rationale;
    _push_line(text);
}

void LogShipper::_push_line(std::string_view line)
{
    if (line.empty())
    {
        return;
    }
    // Cut before the lock; stamped under it, so stamps follow buffer order.
    const std::string_view cut = engine::utf8_truncate(line, LINE_MAX_CHARS);
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::lock_guard lock(_mutex);
    // `_stamp_second` starts at 0, so the test for an empty stamp makes sure the first line
    // formats one whatever the clock says.
    if (now != _stamp_second || _stamp.empty())
    {
        _stamp_second = now;
        _stamp = utc_stamp(now);  // one formatting per second, not per line
    }
    // The stamp is added after the cut, so a stored line can be longer than LINE_MAX_CHARS by the
    // length of the stamp.
    std::string stamped;
    stamped.reserve(_stamp.size() + cut.size());
    stamped += _stamp;
    stamped += cut;
    _buffer.push_back(std::move(stamped));
    // When full, the oldest line gives way to the new one, so a long time without a master costs
    // old lines, not memory.
    while (_buffer.size() > BUFFER_MAX_LINES)
    {
        _buffer.pop_front();
    }
}

std::vector<std::string> LogShipper::buffered_lines() const
{
    std::lock_guard lock(_mutex);
    // Copied while the lock is held, because other threads may push or drop lines as soon as it is
    // released.
    return {_buffer.begin(), _buffer.end()};
}

size_t LogShipper::buffered_count() const
{
    std::lock_guard lock(_mutex);
    return _buffer.size();
}

MasterClient* LogShipper::master() const
{
    return _master.get();
}

int64_t LogShipper::_now_ms() const
{
    // Outside a tree there is no clock to ask and the time counts as 0.
    return get_tree() != nullptr ? static_cast<int64_t>(get_tree()->clock().ticks_msec()) : 0;
}

void LogShipper::_enter_tree()
{
    // Backdates the last health line so the first one comes after FIRST_HEALTH_S. Entering at 3000
    // ms sets 3000 - 10000 + 250 = -6750, and the 10000 ms interval is then over at 3250.
    _last_health_ms = _now_ms() - to_ms(HEALTH_INTERVAL_S) + to_ms(FIRST_HEALTH_S);
    // Muted around the shipper's own announcement, which would otherwise come back through the
    // sink and take a place in the buffer.
    _muted.store(true);
    engine::log_info(
        engine::vformat("[LogShipper] aktiv (Puffer %d Zeilen, Batch=%d/%.0fs, Health alle %.0f s)",
                        static_cast<int64_t>(BUFFER_MAX_LINES), static_cast<int64_t>(BATCH_MAX_LINES),
                        BATCH_INTERVAL_S, HEALTH_INTERVAL_S));
    _muted.store(false);
    set_process(true);
}

void LogShipper::_exit_tree()
{
    // A node that is only being moved within the tree keeps its sink; removing it here would end
    // capturing for good.
    if (!is_moving())
    {
        _remove_sink();
    }
}

std::string LogShipper::health_line() const
{
    engine::SceneTree* tree = get_tree();
    int64_t fps = 0;
    double hz = 0.0;
    if (tree != nullptr)
    {
        fps = static_cast<int64_t>(engine::DisplayInfo::of(*tree).frames_per_second());
        const engine::XRServer& xr = engine::XRServer::of(*tree);
        // The first initialized interface with a positive refresh rate decides; without one, hz
        // stays 0.0 in the line.
        for (int i = 0; i < xr.get_interface_count(); ++i)
        {
            const engine::XRInterface* interface = xr.get_interface(i);
            if (interface != nullptr && interface->is_initialized() &&
                interface->get_display_refresh_rate() > 0.0)
            {
                hz = interface->get_display_refresh_rate();
                break;
            }
        }
    }
    const int64_t mem_mb = static_cast<int64_t>(engine::memory_in_use_bytes() / (1024u * 1024u));
    return engine::vformat("[health] fps=%d hz=%.1f mem_mb=%d", fps, hz, mem_mb);
}

void LogShipper::_process(double /*delta*/)
{
    if (!enabled)
    {
        return;
    }
    const int64_t now = _now_ms();
    MasterClient* master = _master.get();
    // Discovery runs only while no usable master is held, and at most once per interval, so a
    // missing master does not cost a group search every frame.
    if ((master == nullptr || !master->is_inside_tree()) &&
        now - _last_discovery_ms >= to_ms(DISCOVER_INTERVAL_S))
    {
        _last_discovery_ms = now;
        _discover();
    }
    if (now - _last_health_ms >= to_ms(HEALTH_INTERVAL_S))
    {
        _last_health_ms = now;
        // Pushed straight into the buffer instead of logged, so the health line reaches the master
        // without appearing in the engine log.
        _push_line(health_line());
    }
    if (now - _last_send_ms >= to_ms(BATCH_INTERVAL_S))
    {
        // Set before the attempt and whatever its outcome, so a refused batch waits a full
        // interval before it is tried again.
        _last_send_ms = now;
        _try_send();
    }
}

void LogShipper::_discover()
{
    // Cleared first, so a search without a hit leaves null and not a client that has left the
    // tree.
    _master = nullptr;
    for (engine::Node* node : get_tree()->get_nodes_in_group(MasterClient::GROUP))
    {
        auto* client = dynamic_cast<MasterClient*>(node);
        if (client != nullptr && client->is_inside_tree())
        {
            _master = client;
            return;
        }
    }
}

void LogShipper::_try_send()
{
    MasterClient* master = _master.get();
    engine::PackedStringArray batch;
    {
        std::lock_guard lock(_mutex);
        // Checked before anything is taken out: without a usable master the lines stay where they
        // are.
        if (_buffer.empty() || master == nullptr || !master->is_inside_tree())
        {
            return;
        }
        const size_t n = std::min(BATCH_MAX_LINES, _buffer.size());
        batch.reserve(n);
        for (size_t i = 0; i < n; ++i)
        {
            batch.push_back(std::move(_buffer.front()));
            _buffer.pop_front();
        }
    }
    // Sent without the lock: the send may log, and the sink takes the lock.
    if (master->send_log_batch(batch))
    {
        return;
    }
    std::lock_guard lock(_mutex);
    // Put back in front and in order, because lines pushed during the send are newer.
    _buffer.insert(_buffer.begin(), std::make_move_iterator(batch.begin()),
                   std::make_move_iterator(batch.end()));
    // Lines may have arrived during the send. With 200 buffered, 20 taken and 5 added, putting the
    // batch back makes 205, and the 5 oldest are dropped.
    while (_buffer.size() > BUFFER_MAX_LINES)
    {
        _buffer.pop_front();
    }
}

}  // namespace game
