#pragma once

// The pointer as a user moves it, for the checks on a real X display.
#include <QPoint>

#include <cstdlib>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace kelvara::test {

// The pointer as a user moves it: input made by the X server itself, which every program on
// the display sees as from the mouse. Each call returns once the server has taken it in.
class XPointer {
public:
    XPointer() : connection_(xcb_connect(nullptr, nullptr))
    {
        if (!xcb_connection_has_error(connection_))
            root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    ~XPointer() { xcb_disconnect(connection_); }
    XPointer(const XPointer&) = delete;
    XPointer& operator=(const XPointer&) = delete;

    bool usable() const { return root_ != XCB_NONE; }

    void moveTo(QPoint at)
    {
        xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, qint16(at.x()), qint16(at.y()),
                            0);
        sync();
    }
    void press() { button(XCB_BUTTON_PRESS); }
    void release() { button(XCB_BUTTON_RELEASE); }

private:
    void button(uint8_t type)
    {
        xcb_test_fake_input(connection_, type, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync();
    }
    void sync() { free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

    xcb_connection_t* connection_;
    xcb_window_t root_ = XCB_NONE;
};

} // namespace kelvara::test
