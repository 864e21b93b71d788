// Files through the C library's descriptors and streams, alike on Linux and
// Windows: a descriptor is never inherited by a child process, bytes go
// through as they are (Windows would otherwise turn \n into \r\n and end a
// file at Ctrl+Z), and a path keeps every character it has (Windows'
// narrow functions would read it in the ANSI code page). Each failure sets
// errno, so messages come from systemErrorText(errno) everywhere.
#pragma once

#include <QString>
#include <QtGlobal>

class QFile;

#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>

namespace korvale {

// open(2) with its flags (O_RDONLY, O_WRONLY | O_CREAT | O_APPEND, ...) and
// the mode of a new file. Returns the descriptor, or -1 with errno set; a
// folder fails with EISDIR on every system.
int openFileDescriptor(const QString &path, int flags, int mode = 0644);

// Opening a named pipe waits for its writer unless given this flag; Windows
// has no such wait (and no such flag).
#ifdef O_NONBLOCK
inline constexpr int OpenWithoutWaiting = O_NONBLOCK;
#else
inline constexpr int OpenWithoutWaiting = 0;
#endif

// Takes OpenWithoutWaiting off an open descriptor, so reads wait again.
void waitOnReads(int fd);

// A binary stream for reading path, or nullptr with errno set.
FILE *openFileForReading(const QString &path);

// A descriptor of its own for standard input, in binary mode; -1 with errno.
int duplicateStandardInput();

// Standard input, output and error carry bytes as they are: a converter's
// pcap or text output, and its messages, are the same bytes on every system.
void useBinaryStandardStreams();

// stat(2) and access(2) for a path given as text.
int statPath(const QString &path, struct stat *st);
int accessPath(const QString &path, int mode);

// Whether a file's mode (st_mode) is a socket; Windows has no such files.
bool isSocketMode(unsigned mode);

// What tells two names of one file apart from names of two files: the
// device and inode, on Windows the volume and the file's index. Empty for
// what is not a regular file, or when it cannot be told.
struct FileIdentity
{
    quint64 device = 0;
    quint64 file = 0;
    bool operator==(const FileIdentity &) const = default;
};
std::optional<FileIdentity> regularFileIdentity(const QString &path);
std::optional<FileIdentity> regularFileIdentity(int fd);

// A new file, created and opened for writing, whose name is pathTemplate
// with its last six characters (XXXXXX) made unique; pathTemplate gets the
// name. -1 with errno set when none can be made.
int createUniqueFile(QString *pathTemplate);

// Gives an open file the permission bits of mode where the system has
// them (Windows leaves a new file the folder's permissions).
void setFileMode(int fd, unsigned mode);

// Opens file (by its name) for writing at its end, unbuffered, creating it
// when missing: every write lands at the end the file has at that moment,
// so two programs appending to one file interleave whole writes. POSIX's
// O_APPEND; Windows needs a handle for appending only, as Qt's own append
// mode writes where the end was when the file was opened.
bool openForAppending(QFile &file);

// Cuts a file opened by openForAppending() to length bytes (the handle of
// Windows cannot, another one does).
bool truncateAppended(QFile &file, qint64 length);

// rename(2): from takes the name to, replacing a file of that name on
// every system. 0, or -1 with errno set.
int replaceFile(const QString &from, const QString &to);
int removeFile(const QString &path);

// The file to remove when the program is interrupted (Ctrl+C, SIGTERM, a
// hang-up; on Windows also Ctrl+Break and the console's closing) before it
// has called this again with an empty path. The program then ends as it
// would have without it. A signal set to be ignored stays ignored.
void removeOnInterrupt(const QString &path);

} // namespace korvale
