#pragma once

// Handing documents to the running program over the session bus, with nothing but the C and
// C++ libraries and libdbus: the launch a user starts runs this before anything of the
// program (or of Qt) is loaded, and its loading is most of what such a launch costs.

#include <string>
#include <vector>

namespace kelvara {

// The well-known name the running program owns, and the path of its
// org.freedesktop.Application object.
inline constexpr const char* kServiceName = "org.kelvara.Kelvara";
std::string serviceObjectPath(const std::string& service);

// Local paths of the documents named on a command line: plain paths and file: URIs of this
// machine, made absolute against `workingFolder` (a relative "file:a.jpg" included), cleaned,
// links left as they are. Other URIs are refused, each with one line on stderr.
std::vector<std::string> commandLineDocuments(const std::vector<std::string>& arguments,
                                              const std::string& workingFolder);

// The file: URI of an absolute local path, as the running program reads it back.
std::string fileUri(const std::string& path);

enum class HandOverOutcome {
    NoOwner,     // no session bus, or nobody owns the name: this launch becomes the program
    Taken,       // the owner took the documents
    NotAnswered, // no answer came in the time given, or the owner answered with an error
};

// As long as D-Bus itself waits for an answer (DBUS_TIMEOUT_USE_DEFAULT, 25 seconds).
inline constexpr int kBusAnswerWait = -1;

// Asks the owner of `service` on the session bus to open the absolute local `paths` (or,
// without any, to come to the front), and waits `answerWaitMs` for its answer. A running
// program answers from its event loop: one busy starting up, decoding or on a loaded machine
// answers late, and a launch that gave up early would leave the user guessing.
HandOverOutcome handOverTo(const std::string& service, const std::vector<std::string>& paths,
                           int answerWaitMs = kBusAnswerWait);

} // namespace kelvara
