#pragma once

#include "batch/batchSetting.h"

#include <QDate>
#include <QString>

namespace kelvara {

// The date part of output names: the ISO date without its "-" (20261214).
QString runDate(const QDate& date);

// The base name of a source file: its name up to the first "."; the whole name when that
// leaves nothing (a name beginning with ".").
QString baseName(const QString& file);

// The output file name for base name `name`, extension `ext` (no dot) and running number
// `serial`: three parts before the base name, each followed by "_" when the separator is on,
// and three after it. The result is always one name inside the destination: "/" and NUL
// become "_", and the parts up to the base name are shortened to what a folder takes.
QString setName(const QString& name, const QString& ext, int serial, const batchSetting& s, const QString& date);

// The example the window shows: the first picture of a run, "MyFile" written as JPEG.
QString exampleName(const batchSetting& s, const QString& date);

} // namespace kelvara
