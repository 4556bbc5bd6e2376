/*
 * Reaches the browser window's controls by object name and type, one accessor per control, all
 * through one lookup that stops the run when a control is missing. A null browser gives null from
 * every accessor and does not stop the run.
 */
#pragma once

#include "browser/BrowserWin.h"
#include "browser/DragListBox.h"
#include "browser/GridCanvas.h"
#include "common/BusyArrows.h"
#include "common/Splitter.h"
#include "common/fartThread.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

// The browser's controls, found by their designer names as a user finds them on the screen:
// tests press, type and read them; the window's own state stays its own.
namespace kelvara::test {

template <typename T>
T* browserControl(QObject* browser, const char* name)
{
    // findChild searches all descendants, not only direct children, and both the name and the type
    // must match. A control renamed, or given another class in the designer, comes back null here.
    T* found = browser ? browser->findChild<T*>(QLatin1String(name)) : nullptr;
    // qFatal ends the process at once, so a lost control fails the run at this lookup, with its
    // name, instead of later as a null dereference inside a test.
    if (browser && !found)
        qFatal("the browser has no control %s", name);
    return found;
}

// Each accessor passes its designer name exactly as written, so the string must stay equal to the
// object name set on the control. The lookup runs again on every call; nothing is cached.
inline GridCanvas* Canvas1(QObject* b) { return browserControl<GridCanvas>(b, "Canvas1"); }
inline DragListBox* ListBox1(QObject* b) { return browserControl<DragListBox>(b, "ListBox1"); }
inline QLineEdit* nameField(QObject* b) { return browserControl<QLineEdit>(b, "nameField"); }
inline QScrollBar* ScrollBar1(QObject* b) { return browserControl<QScrollBar>(b, "ScrollBar1"); }
inline QComboBox* PopupMenu1(QObject* b) { return browserControl<QComboBox>(b, "PopupMenu1"); }
inline QLabel* infotext(QObject* b) { return browserControl<QLabel>(b, "infotext"); }
inline QFrame* Placard1(QObject* b) { return browserControl<QFrame>(b, "Placard1"); }
inline Splitter* Splitter1(QObject* b) { return browserControl<Splitter>(b, "Splitter1"); }
inline BusyArrows* ChasingArrows1(QObject* b) { return browserControl<BusyArrows>(b, "ChasingArrows1"); }
inline QToolButton* BevelButton1(QObject* b) { return browserControl<QToolButton>(b, "BevelButton1"); }
inline QToolButton* BevelButton2(QObject* b) { return browserControl<QToolButton>(b, "BevelButton2"); }
inline QToolButton* BevelButton3(QObject* b) { return browserControl<QToolButton>(b, "BevelButton3"); }
inline QToolButton* BevelButton4(QObject* b) { return browserControl<QToolButton>(b, "BevelButton4"); }
inline QToolButton* BevelButton6(QObject* b) { return browserControl<QToolButton>(b, "BevelButton6"); }
inline QToolButton* BevelButton7(QObject* b) { return browserControl<QToolButton>(b, "BevelButton7"); }
inline QMenu* ContextualMenu1(QObject* b) { return browserControl<QMenu>(b, "ContextualMenu1"); }
inline QMenu* ContextualMenu2(QObject* b) { return browserControl<QMenu>(b, "ContextualMenu2"); }
// Objects that are not widgets, such as these timers, are found the same way, because findChild
// walks QObject children of any kind.
inline QTimer* controlTimer(QObject* b) { return browserControl<QTimer>(b, "controlTimer"); }
inline QTimer* helpTimer(QObject* b) { return browserControl<QTimer>(b, "helpTimer"); }
inline fartThread* fartThread2(QObject* b) { return browserControl<fartThread>(b, "fartThread2"); }

// Waits until the browser's folder load has ended.
inline bool loaded(BrowserWin* browser) { return !browser->cells().loading(); }

} // namespace kelvara::test
