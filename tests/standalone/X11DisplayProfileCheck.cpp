// Reads the display profile from a real X server: puts known bytes into the root window's _ICC_PROFILE
// property, then checks that the display colour correction finds exactly them, and nothing once the
// property is gone. Run under Xvfb by ctest; exits 0 when every check holds.

#include "standalone/DisplayColorCorrection.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication application(argc, argv);
    auto* x11 = application.nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr)
    {
        std::printf("no X11 connection\n");
        return 1;
    }
    xcb_connection_t* connection = x11->connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    static const char name[] = "_ICC_PROFILE";
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof(name) - 1, name), nullptr),
        &std::free);
    if (!atom)
    {
        std::printf("no atom\n");
        return 1;
    }

    int failures = 0;
    if (!DisplayColorCorrection::X11DisplayProfile().isEmpty())
    {
        std::printf("a profile before one was set\n");
        ++failures;
    }
    QByteArray bytes(3000, '\0');
    for (int i = 0; i < bytes.size(); ++i)
    {
        bytes[i] = char(i * 7);
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, screen->root, atom->atom, XCB_ATOM_CARDINAL, 8,
                        std::uint32_t(bytes.size()), bytes.constData());
    xcb_flush(connection);
    if (DisplayColorCorrection::X11DisplayProfile() != bytes)
    {
        std::printf("the profile read differs from the one set\n");
        ++failures;
    }
    xcb_delete_property(connection, screen->root, atom->atom);
    xcb_flush(connection);
    if (!DisplayColorCorrection::X11DisplayProfile().isEmpty())
    {
        std::printf("a profile after it was removed\n");
        ++failures;
    }
    std::printf("%s\n", failures == 0 ? "display profile read as set" : "display profile checks failed");
    return failures == 0 ? 0 : 1;
}
