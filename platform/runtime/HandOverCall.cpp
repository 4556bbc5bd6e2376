#include "platform/runtime/HandOverCall.h"

#include <dbus/dbus.h>

#include <cctype>
#include <cstdio>
#include <memory>

namespace kelvara {

namespace {

// A caller passing kBusAnswerWait as answerWaitMs thus gets libdbus's own default reply timeout.
static_assert(kBusAnswerWait == DBUS_TIMEOUT_USE_DEFAULT);

bool startsWithNoCase(const std::string& text, const char* prefix)
{
    // The prefix must be lower case: only the text's characters are lowered, so "FILE:/x" matches
    // "file:".
    for (std::size_t i = 0; prefix[i]; ++i) {
        if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    }
    return true;
}

// "scheme://..." and "file:..." are URIs; anything else is a path, "a:b.jpg" included.
bool isUri(const std::string& argument)
{
    if (startsWithNoCase(argument, "file:"))
        return true;
    if (argument.empty() || !std::isalpha(static_cast<unsigned char>(argument[0])))
        return false;
    std::size_t i = 1;
    while (i < argument.size() && (std::isalnum(static_cast<unsigned char>(argument[i])) || argument[i] == '+' ||
                                   argument[i] == '.' || argument[i] == '-'))
        ++i;
    return argument.compare(i, 3, "://") == 0;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = char(std::tolower(static_cast<unsigned char>(c)));
    // -1 marks a character that is not a hex digit, and percentDecoded() then keeps the '%'
    // literally.
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::string percentDecoded(const std::string& text)
{
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A '%' needs two more characters and both must be hex, so "a%20b" becomes "a b" but "%zz"
        // and a trailing "%4" are copied as they stand.
        const int high = text[i] == '%' && i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
        const int low = high >= 0 ? hexValue(text[i + 2]) : -1;
        if (low >= 0) {
            decoded += char(high * 16 + low);
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

// Absolute against `base`, without "." or ".." steps, doubled or trailing slashes; links
// are left as they are.
std::string cleanAbsolutePath(const std::string& path, const std::string& base)
{
    const std::string whole = !path.empty() && path[0] == '/' ? path : base + '/' + path;
    std::vector<std::string> steps;
    std::size_t from = 0;
    // The "<=" lets the last step after the final slash be read too; doubled slashes give empty
    // steps, which are skipped. With base "/home/u", "a/./b/../c" becomes "/home/u/a/c", and a
    // ".." at the root is dropped, so "/../x" gives "/x".
    while (from <= whole.size()) {
        std::size_t to = whole.find('/', from);
        if (to == std::string::npos)
            to = whole.size();
        const std::string step = whole.substr(from, to - from);
        if (step == "..") {
            if (!steps.empty())
                steps.pop_back();
        } else if (!step.empty() && step != ".") {
            steps.push_back(step);
        }
        from = to + 1;
    }
    std::string clean;
    for (const std::string& step : steps)
        clean += '/' + step;
    return clean.empty() ? "/" : clean;
}

// The local path a file: URI names, possibly relative ("file:pic.jpg"); false for a file of
// another machine or any other URI.
bool localPathOf(const std::string& uri, std::string& path)
{
    if (!startsWithNoCase(uri, "file:"))
        return false;
    std::string rest = uri.substr(5);
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.compare(0, 2, "//") == 0) {
        const std::size_t slash = rest.find('/', 2);
        std::string host = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
        for (char& c : host)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (!host.empty() && host != "localhost")
            return false;
        rest = slash == std::string::npos ? std::string() : rest.substr(slash);
    }
    // Query and fragment were cut off before decoding, so an encoded "%3F" still ends up as a '?'
    // inside the file name.
    path = percentDecoded(rest);
    return true;
}

struct ConnectionClose {
    void operator()(DBusConnection* connection) const
    {
        // A private connection is closed before its last reference is dropped, as libdbus requires
        // of connections it does not share.
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
};
struct MessageUnref {
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionClose>;
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

class Error {
public:
    Error() { dbus_error_init(&error_); }
    ~Error() { dbus_error_free(&error_); }
    Error(const Error&) = delete;
    Error& operator=(const Error&) = delete;
    // Overloaded so that "&error" hands libdbus the DBusError it fills, while this wrapper frees
    // it when it goes.
    DBusError* operator&() { return &error_; }

private:
    DBusError error_;
};

// Open(as uris, a{sv} platform data), or Activate(a{sv}) without documents.
Message applicationCall(const std::string& service, const std::vector<std::string>& paths)
{
    const std::string object = serviceObjectPath(service);
    Message call(dbus_message_new_method_call(service.c_str(), object.c_str(), "org.freedesktop.Application",
                                              paths.empty() ? "Activate" : "Open"));
    if (!call)
        return call;
    // The program is started by its launch, never by the bus.
    dbus_message_set_auto_start(call.get(), false);
    DBusMessageIter arguments;
    dbus_message_iter_init_append(call.get(), &arguments);
    bool appended = true;
    if (!paths.empty()) {
        DBusMessageIter uris;
        appended = dbus_message_iter_open_container(&arguments, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING_AS_STRING, &uris);
        for (const std::string& path : paths) {
            const std::string uri = fileUri(path);
            const char* text = uri.c_str();
            appended = appended && dbus_message_iter_append_basic(&uris, DBUS_TYPE_STRING, &text);
        }
        // The array is closed even after a failed append, to keep the iterator balanced, and the
        // earlier result is kept by the "&& appended" after it.
        appended = dbus_message_iter_close_container(&arguments, &uris) && appended;
    }
    DBusMessageIter platformData;
    // Both methods end with an empty a{sv} platform-data dictionary.
    appended = appended && dbus_message_iter_open_container(&arguments, DBUS_TYPE_ARRAY, "{sv}", &platformData) &&
        dbus_message_iter_close_container(&arguments, &platformData);
    // A message that could not be fully built is discarded, and handOverTo() then reports
    // NotAnswered.
    if (!appended)
        call.reset();
    return call;
}

} // namespace

std::string serviceObjectPath(const std::string& service)
{
    // Each dot becomes a slash, so the service "a.b.Viewer" is served at "/a/b/Viewer".
    std::string path = '/' + service;
    for (char& c : path) {
        if (c == '.')
            c = '/';
    }
    return path;
}

std::vector<std::string> commandLineDocuments(const std::vector<std::string>& arguments,
                                              const std::string& workingFolder)
{
    std::vector<std::string> paths;
    for (const std::string& argument : arguments) {
        if (argument.empty())
            continue;
        std::string path = argument;
        // A plain path keeps its text as given, with no percent decoding; a file: URI of this
        // machine is replaced by its decoded path, and any other URI is logged and skipped.
        if (isUri(argument) && !localPathOf(argument, path)) {
            std::fprintf(stderr, "kelvara: only local files can be opened: %s\n", argument.c_str());
            continue;
        }
        // "file:pic.jpg" names a file of the launch's own folder.
        paths.push_back(cleanAbsolutePath(path, workingFolder));
    }
    return paths;
}

std::string fileUri(const std::string& path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            uri += c;
        } else {
            uri += '%';
            uri += hex[byte >> 4];
            uri += hex[byte & 15];
        }
    }
    return uri;
}

HandOverOutcome handOverTo(const std::string& service, const std::vector<std::string>& paths, int answerWaitMs)
{
    Error error;
    // A connection of its own: it is closed before this process becomes the program.
    const Connection bus(dbus_bus_get_private(DBUS_BUS_SESSION, &error));
    if (!bus)
        return HandOverOutcome::NoOwner;
    // A bus that goes away must end in this launch's own answer, not in an exit of libdbus.
    dbus_connection_set_exit_on_disconnect(bus.get(), false);
    // A failing ownership query also answers false here, so it too counts as NoOwner and the
    // launch goes on as the program.
    if (!dbus_bus_name_has_owner(bus.get(), service.c_str(), &error))
        return HandOverOutcome::NoOwner;
    const Message call = applicationCall(service, paths);
    if (!call)
        return HandOverOutcome::NotAnswered;
    const Message reply(dbus_connection_send_with_reply_and_block(bus.get(), call.get(), answerWaitMs, &error));
    // An error reply, a timeout or a lost bus all give a null reply, so only an actual method
    // return counts as Taken.
    return reply ? HandOverOutcome::Taken : HandOverOutcome::NotAnswered;
}

} // namespace kelvara
