#pragma once

#include <cstdint>
#include <string>

struct xcb_connection_t;

// A plain top-level X11 window standing for the editor's main window, whose id the test host hands to the
// plug-in as the host window. Needs a display (DISPLAY).
class HostWindow
{
public:
    HostWindow() = default;
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    // Opens the display and shows the window; false with error set when there is no display.
    bool Open(std::string& error);
    std::uint64_t Id() const { return id_; }

private:
    xcb_connection_t* connection_ = nullptr;
    std::uint32_t id_ = 0;
};
