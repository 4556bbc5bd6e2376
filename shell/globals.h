#pragma once

#include <QString>

#include <array>

// The program-wide functions and settings shared by every window.
namespace kelvara::globals {

// Settings read from the preferences file at start-up and written back at quit.
extern QString defCreator;   // "defCreator": only kept
extern QString topText;      // "topText": the index sheet's last top text
extern bool preload;         // "preload": make thumbnails while a folder loads
extern QString mEditAppPath; // "EditAppPath": the editor application of "Open with"
extern QString webEmailAdd;  // "webemailAdd"
extern QString webAuthor;    // "webauthor"
extern QString webText;      // "webtext"
extern QString webTitle;     // "webtitle"
extern bool subdir;          // "subdir": load sub-folders into the grid

// The nine mark names, elements 1 to 9 ("mark1" to "mark9"); element 0 is unused.
extern std::array<QString, 10> markString;

} // namespace kelvara::globals
