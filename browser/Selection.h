#pragma once

#include <Qt>

#include <optional>

class QKeyEvent;

namespace kelvara::Selection {

// The cells' selection flags as the rules below see them, counted from 1. select() changes one
// cell and repaints its frame; the count is asked again after every change, since a load may
// add cells in between.
class Cells {
public:
    virtual ~Cells() = default;
    virtual int count() const = 0;
    virtual bool isSelected(int i) const = 0;
    virtual void select(int i, bool on) = 0;
};

// Deselects every cell but `keep`.
void deselectAllBut(Cells& cells, int keep);
int selectedCount(const Cells& cells);

// A click on cell k. Without Shift or Ctrl an unselected cell becomes the only selected one
// and a selected one leaves the selection alone; Ctrl reverses the cell; Shift selects it and
// fills towards it from the nearer selected neighbour (the lower one at equal distance).
void click(Cells& cells, int k, Qt::KeyboardModifiers modifiers);
// Where a Shift fill towards k starts: the nearer selected cell on either side, or 0.
int fillStart(const Cells& cells, int k);

// What a key in the grid does.
enum class KeyAction {
    None,
    MoveTo,          // move the current cell to `target`
    Rename,          // rename from the open field
    OpenRenameField, // over the current cell
    OpenSelected,
    DeleteSelected,
    Layout,
    CloseRenameField,
    DeselectAll,
    Mark, // give the selected pictures mark `target` (0 removes it)
};

struct KeyOutcome {
    KeyAction action = KeyAction::None;
    int target = 0;
    bool used = false; // the key was taken
    bool operator==(const KeyOutcome&) const = default;
};

// The grid's state that the keys depend on.
struct KeyState {
    int current = 0; // the current cell, 0 for none
    int cells = 0;
    int columns = 1;
    int selected = 0; // how many cells are selected
    bool renaming = false;
};

// The key table: Qt key, its text and modifiers to an action. Every key is taken while there
// is no current cell, so no key acts on a cell the user cannot see as current.
KeyOutcome keyDown(const KeyState& state, int key, const QString& text, Qt::KeyboardModifiers modifiers);

// The scroll value that brings a cell whose top is `cellTop` in the content into a grid
// `gridHeight` high shown from `value` down; none when its frame is in view already.
std::optional<int> scrollToShow(int cellTop, int value, int gridHeight);

} // namespace kelvara::Selection
