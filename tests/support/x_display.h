// XDisplay: an X display for tests that open a real window.
#pragma once

#include <memory>
#include <string>

namespace engine::test {

/// The display named by DISPLAY, or, where DISPLAY is unset, a virtual X server (Xvfb) started for the test
/// on a free display number and named in DISPLAY until this object goes. The server is stopped and waited
/// for on destruction. Where DBUS_SESSION_BUS_ADDRESS is unset, it names a bus that does not exist until
/// then, so no window opened on the display starts a session bus for it.
class XDisplay
{
public:
    struct OpenResult
    {
        std::unique_ptr<XDisplay> display;  ///< empty when there is none
        std::string why_not;                ///< the reason, when there is none
    };

    /// DISPLAY when set; otherwise Xvfb from PATH, waited for (bounded) until it accepts clients.
    static OpenResult open();
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    /// The display's name as in DISPLAY (":3").
    [[nodiscard]] const std::string& name() const { return _name; }
    /// True when this object started the server (rather than finding DISPLAY set).
    [[nodiscard]] bool started_server() const { return _server_pid > 0; }

private:
    XDisplay(std::string name, int server_pid);
    void name_no_session_bus();
    std::string _name;
    int _server_pid = 0;
    bool _named_no_bus = false;
};

}  // namespace engine::test
