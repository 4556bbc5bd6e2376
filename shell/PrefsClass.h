#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <iterator>

// The enciphered preferences store: a flat list of (name, value) entries kept in memory
// and, on disk, the file "Kelvara Prefs" in the user's configuration folder. The file is
// read once at start-up and written once at quit.
namespace kelvara::PrefsClass {

// Entry names and values, parallel; element 0 is unused so that entry i sits at index i.
// Kept as the file's bytes (UTF-8 for what the program writes), so entries the program
// does not know travel through a read and a write unchanged.
extern QList<QByteArray> prefNames;
extern QList<QByteArray> prefItems;
// The preferences file, set by InitPrefFile once the file has been read or created; empty
// otherwise, and then WritePrefsFile writes nothing.
extern QString prefFile;

// The keys the program keeps its own settings under. However many other entries a file
// holds, these always have room: other entries give way to them.
constexpr const char* kProgramKeys[] = {"defCreator", "topText", "preload", "EditAppPath", "webemailAdd",
                                        "webauthor",  "webtext", "webtitle", "subdir",     "mark1",
                                        "mark2",      "mark3",   "mark4",   "mark5",       "mark6",
                                        "mark7",      "mark8",   "mark9"};

// What the store keeps, shared by its reader and its writer so that every file it writes is
// one it reads back: a longer name or value is cut between two characters, and of more
// entries than kMaxEntries the last ones that are not the program's settings are dropped (the
// first entry under each program key is its setting). The largest file these allow is within
// what the reader takes.
constexpr qsizetype kMaxFileSize = 1024 * 1024;
constexpr qsizetype kMaxEntries = 32;
constexpr qsizetype kMaxNameBytes = 64;
constexpr qsizetype kMaxValueBytes = 32000;
static_assert(kMaxEntries * (kMaxNameBytes + 1 + kMaxValueBytes + 1) <= kMaxFileSize);
static_assert(std::size(kProgramKeys) <= kMaxEntries);

// Why the file could not be read at start-up; empty when it was read or made.
extern QString readError;

// Back to the state at program start: both lists hold only element 0, no file.
void reset();

// The folder that holds the preferences file ($XDG_CONFIG_HOME, else ~/.config).
QString preferencesFolder();

// Sets prefFile to `name` in the preferences folder; creates it empty (mode 0600, folder
// 0700 when made) when it is missing, otherwise deciphers it and appends its entries.
// Only a regular file of at most kMaxFileSize bytes is read; anything else in its place is
// never opened. Entries are kept within the bounds above.
// Answers false, with a reason in `error`, when the folder or the file cannot be made or
// read; the lists then keep what they held and prefFile stays empty, so nothing is written.
bool InitPrefFile(const QString& name, QString* error = nullptr);

// The text of a stored name or value: UTF-8, or Latin-1 where the bytes are not UTF-8 (an
// older file's single-byte text).
QString decodeText(const QByteArray& bytes);

// The value of the first entry named key (letter case ignored), else def.
QString GetPrefString(const QString& key, const QString& def);
// True exactly when the value found (or the default) is "true", letter case ignored.
bool GetPrefBoolean(const QString& key, bool def);
// Replaces the value of the first entry named key, or appends the entry; a value whose text
// is unchanged keeps its stored bytes. The separator byte 0x01 cannot be escaped in the
// file, so it is dropped from key and value. Key and value are cut to their bounds. When the
// store is full, a new program key takes the place of the last entry that is not a program
// setting; any other new entry is dropped.
void SetPrefString(const QString& key, const QString& value);
void SetPrefBoolean(const QString& key, bool value);

// Rewrites prefFile from the lists through a temporary file: a failed write leaves the old
// file as it was. The file keeps its mode (a new one gets 0600). A file its owner made
// read-only is the owner's word that it stays as it is: it is not rewritten, and when the
// lists differ from what it holds the answer is false. Answers false, with a reason in
// `error`, on failure; for a file that could not be read at start-up, the reason says why.
bool WritePrefsFile(QString* error = nullptr);

// The cipher: RC4 with one running keystream, restarted by RC4init only.
void RC4init(const QByteArray& key);
// Combines text with the next bytes of the keystream (enciphers and deciphers alike).
QByteArray crypt(const QByteArray& text);
// One block of at most 255 bytes of crypt.
QByteArray blockcrypt(const QByteArray& block);

// The file's plain text: name 1, 0x01, value 1, 0x01, name 2, ... (no separator at the end).
QByteArray joinEntries(const QList<QByteArray>& names, const QList<QByteArray>& items);
// Splits a plain text into entries (names at odd fields); an odd field count leaves the last
// name with an empty value; an empty text holds no entry.
void splitEntries(const QByteArray& plain, QList<QByteArray>& names, QList<QByteArray>& items);

// The key that enciphers the file, fixed when the program is built.
QByteArray cipherKey();

} // namespace kelvara::PrefsClass
