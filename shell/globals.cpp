/*
 * Holds the program-wide settings, which are empty or false until loaded.
 */
#include "shell/globals.h"

namespace kelvara::globals {

QString defCreator;
QString topText;
bool preload = false;
QString mEditAppPath;
QString webEmailAdd;
QString webAuthor;
QString webText;
QString webTitle;
bool subdir = false;
std::array<QString, 10> markString;

} // namespace kelvara::globals
