/*
 * Opens a connection to the X server, shows one 640 by 480 window on the default screen, and keeps
 * both until destruction. Open has to succeed before the id is of use.
 */
#include "HostWindow.h"

#include <xcb/xcb.h>

#include <cstring>

HostWindow::~HostWindow()
{
    if (connection_ != nullptr)
    {
        // The id stays 0 when Open failed before creating a window.
        if (id_ != 0)
        {
            xcb_destroy_window(connection_, id_);
            xcb_flush(connection_);
        }
        xcb_disconnect(connection_);
    }
}

bool HostWindow::Open(std::string& error)
{
    int screenNumber = 0;
    connection_ = xcb_connect(nullptr, &screenNumber);
    // xcb_connect reports failure through an error state on the connection object, which still has
    // to be disconnected; the destructor does that.
    if (connection_ == nullptr || xcb_connection_has_error(connection_) != 0)
    {
        error = "cannot open the display for the host window";
        return false;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    // Screens can only be reached by stepping through the list.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
    {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0)
    {
        error = "the display has no screen";
        return false;
    }
    const xcb_screen_t* screen = screens.data;
    id_ = xcb_generate_id(connection_);
    const std::uint32_t values[] = {screen->white_pixel};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, id_, screen->root, 0, 0, 640, 480, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
    const char title[] = "Stand-in editor";
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, id_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        std::uint32_t(std::strlen(title)), title);
    xcb_map_window(connection_, id_);
    // Requests are buffered, so without this flush the window might not appear.
    xcb_flush(connection_);
    return true;
}
